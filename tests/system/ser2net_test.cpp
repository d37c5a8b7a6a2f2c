// Modems on a real serial server: orventup-modem on a pseudo-terminal behind Debian's ser2net on
// 127.0.0.1 (RFC 2217), and orventup reaching it by --com1=rfc2217://127.0.0.1:PORT, in
// wall-clock time. Full upgrades at the speeds the program offers end with the modem's flash
// equal to the image; the server
// killed in the middle of the upload leaves a LOG that `orventup --com1=URL LOG` finishes once the
// server is back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/rfc2217_line.h"
#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "pc/machine.h"
#include "support/host_harness.h"
#include "support/process_harness.h"
#include "support/ser2net_harness.h"
#include "virtual_modem/samples.h"

namespace {

using test_support::DelayProxy;
using test_support::ModemProcess;
using test_support::ModemReport;
using test_support::OrventupProcess;
using test_support::ScratchDirectory;
using test_support::Ser2netServer;

constexpr int RECORDS = 6;       // of the firmware file, the end record counted
constexpr int RUN_SECONDS = 90;  // a whole run at 2000 bit/s, with room on a loaded host

struct Kind {
    const char* name;
    const char* modem_version;
    const char* firmware;
};
const Kind KINDS[] = {{"Serial", "V1.210-V34_DS", "V1.220-V34_DS"},
                      {"Parallel", "V1.210-V34_DP", "V1.220-V34_DP"},
                      {"Resident", "V1.000-V34_DP", "V1.220-V34_DP"}};
const int SPEEDS[] = {2000, 7200, 38400, 57600};

struct UpgradeCase {
    Kind kind;
    int speed;
    const char* flow;
};

void PrintTo(const UpgradeCase& c, std::ostream* out) {
    *out << c.kind.name << " at " << c.speed;
}

class Ser2netUpgrade : public ::testing::TestWithParam<UpgradeCase> {};

// The upgrade through the server at the speed given: the firmware in flash equals the file, as
// a direct run leaves it.
TEST_P(Ser2netUpgrade, FlashEqualsTheImage) {
    SKIP_WITHOUT_SER2NET();
    const UpgradeCase& c = GetParam();
    ScratchDirectory dir;
    ModemProcess modem(dir.path(),
                       {"--erase=100", std::string("--fwversion=") + c.kind.modem_version,
                        "--write-samples=.", std::string("--sample-version=") + c.kind.firmware,
                        "--sample-records=" + std::to_string(RECORDS)});
    ASSERT_NE(modem.path(), "");
    Ser2netServer server(dir.path(), modem.path());
    ASSERT_TRUE(server.running()) << server.output();
    OrventupProcess run(dir.path(),
                        {"--com1=" + server.url() + ",flow=" + c.flow, "--screen-log=screen.log",
                         "noprompt", "0x3F8", "4", std::to_string(c.speed)});
    EXPECT_EQ(run.wait(RUN_SECONDS), 0) << dir.read("screen.log") << dir.read("orventup.err");
    const std::string log = dir.read("screen.log");
    EXPECT_NE(log.find(" Uploaded Firmware Successfully! "), std::string::npos) << log;
    EXPECT_EQ(dir.read("orventup.err").find("lost"), std::string::npos) << dir.read("orventup.err");
    EXPECT_EQ(log.find("flow control"), std::string::npos) << "the server took it: " << log;
    test_support::expect_upgraded(modem.report(), dir.path(), c.kind.firmware, RECORDS);
}

std::vector<UpgradeCase> upgrade_cases() {
    std::vector<UpgradeCase> cases;
    for (const char* flow : {"program", "server"}) {
        for (const Kind& kind : KINDS) {
            for (int speed : SPEEDS)
                cases.push_back(UpgradeCase{kind, speed, flow});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ser2net, Ser2netUpgrade, ::testing::ValuesIn(upgrade_cases()),
                         [](const ::testing::TestParamInfo<UpgradeCase>& info) {
                             std::string flow = info.param.flow;
                             flow[0] = static_cast<char>(std::toupper(flow[0]));
                             return "Flow" + flow + info.param.kind.name + "At" +
                                    std::to_string(info.param.speed);
                         });

// The server dies in the middle of the firmware: the run tells the lost connection and the
// recovery by its URL, the modem waits in its loader, and `orventup --com1=URL LOG` finishes
// the upgrade once the server is back.
TEST(Ser2netRecovery, ServerKilledMidUploadThenLogFinishesItOnceItIsBack) {
    SKIP_WITHOUT_SER2NET();
    ScratchDirectory dir;
    constexpr int records = 20;
    ModemProcess modem(dir.path(), {"--erase=100", "--fwversion=V1.210-V34_DS", "--write-samples=.",
                                    "--sample-version=V1.220-V34_DS",
                                    "--sample-records=" + std::to_string(records)});
    ASSERT_NE(modem.path(), "");
    Ser2netServer server(dir.path(), modem.path());
    ASSERT_TRUE(server.running()) << server.output();
    OrventupProcess first(
        dir.path(), {"--com1=" + server.url(), "--screen-log=first.log", "noprompt", "0x3F8", "4"});
    const ModemReport midway = modem.report_until(
        [](const ModemReport& r) { return r.mode == "bootstrap" && r.records >= 3; }, RUN_SECONDS);
    ASSERT_EQ(midway.mode, "bootstrap") << midway.text << dir.read("first.log");
    server.stop(true);
    EXPECT_EQ(first.wait(RUN_SECONDS), 1) << dir.read("first.log");
    const std::string told = dir.read("orventup.err") + dir.read("first.log");
    const std::string name = "127.0.0.1:" + std::to_string(server.port());
    EXPECT_NE(told.find(name + ": connection lost"), std::string::npos) << told;
    EXPECT_NE(told.find("--com1=" + server.url() + " LOG"), std::string::npos) << told;
    EXPECT_EQ(modem.report().mode, "bootstrap");

    // Nobody listens until the server is back: refused before the screen.
    OrventupProcess early(dir.path(), {"--com1=" + server.url(), "LOG"}, false, true);
    EXPECT_EQ(early.wait(RUN_SECONDS), 2);
    EXPECT_NE(dir.read("orventup.err").find(name + ": Connection refused"), std::string::npos)
        << dir.read("orventup.err");

    ASSERT_TRUE(server.start()) << server.output();
    OrventupProcess reload(dir.path(),
                           {"--com1=" + server.url(), "--screen-log=reload.log", "LOG"});
    EXPECT_TRUE(reload.file_shows("reload.log", "Press any Key To Exit", RUN_SECONDS))
        << dir.read("orventup.err");
    EXPECT_TRUE(reload.type("\r"));
    EXPECT_EQ(reload.wait(RUN_SECONDS), 0) << dir.read("reload.log") << dir.read("orventup.err");
    EXPECT_NE(dir.read("reload.log").find(" New Firmware Version: V1.220-V34_DS "),
              std::string::npos)
        << dir.read("reload.log");
    test_support::expect_upgraded(modem.report(), dir.path(), "V1.220-V34_DS", records);
}

// A flood from the modem's side in the middle of the firmware, through the server: the program's
// XOFF holds the modem, the upload fails, and the XON it owed goes out as the run ends, so that
// `orventup --com1=URL LOG` finishes the upgrade with nothing done by hand.
TEST(Ser2netRecovery, FloodMidUploadThenLogFinishesIt) {
    SKIP_WITHOUT_SER2NET();
    ScratchDirectory dir;
    constexpr int records = 40;
    ModemProcess modem(dir.path(),
                       {"--erase=100", "--fwversion=V1.210-V34_DS", "--write-samples=.",
                        "--sample-version=V1.220-V34_DS",
                        "--sample-records=" + std::to_string(records), "--flood-after=20"});
    ASSERT_NE(modem.path(), "");
    Ser2netServer server(dir.path(), modem.path());
    ASSERT_TRUE(server.running()) << server.output();
    OrventupProcess first(dir.path(), {"--com1=" + server.url(), "noprompt", "0x3F8", "4"}, false,
                          true);
    EXPECT_EQ(first.wait(RUN_SECONDS), 1) << dir.read("orventup.err");
    EXPECT_NE(dir.read("orventup.err").find("--com1=" + server.url() + " LOG"), std::string::npos)
        << dir.read("orventup.err");
    EXPECT_EQ(modem.report().mode, "bootstrap");
    OrventupProcess reload(dir.path(), {"--com1=" + server.url(), "LOG"}, false, true);
    EXPECT_EQ(reload.wait(RUN_SECONDS), 0) << dir.read("orventup.err");
    test_support::expect_upgraded(modem.report(), dir.path(), "V1.220-V34_DS", records);
}

// A server that speaks Telnet but not COM-PORT-OPTION (ser2net's plain telnet accepter) is
// refused before the screen with exit status 2.
TEST(Ser2netRefusal, TelnetWithoutComPortControlIsRefusedBeforeTheScreen) {
    SKIP_WITHOUT_SER2NET();
    ScratchDirectory dir;
    ModemProcess modem(dir.path(), {});
    ASSERT_NE(modem.path(), "");
    Ser2netServer server(dir.path(), modem.path());
    server.stop();
    std::string config = dir.read("ser2net.yaml");
    config.replace(config.find("telnet(rfc2217)"), 15, "telnet");
    dir.write("ser2net.yaml", config);
    ASSERT_TRUE(server.start()) << server.output();
    OrventupProcess run(dir.path(), {"--com1=" + server.url(), "noprompt", "0x3F8", "4"}, false,
                        true);
    EXPECT_EQ(run.wait(RUN_SECONDS), 2);
    EXPECT_EQ(dir.read("orventup.err"),
              "orventup: --com1: 127.0.0.1:" + std::to_string(server.port()) +
                  ": no RFC 2217 serial server\n");
}

}  // namespace
