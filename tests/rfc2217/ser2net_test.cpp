// Modems on a real serial server: orventup-modem on a pseudo-terminal behind Debian's ser2net on
// 127.0.0.1 (RFC 2217), and orventup reaching it by --com1=rfc2217://127.0.0.1:PORT, in
// wall-clock time. Full upgrades at the speeds the program offers end with the modem's flash
// equal to the image; no more than two characters reach the far end after its XOFF, on loopback
// and with a network's delay added each way (the program's line driver in this process); the server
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

#define SKIP_WITHOUT_SER2NET()                                                           \
    if (test_support::ser2net_binary().empty())                                          \
    GTEST_SKIP() << "ser2net is not installed (Debian package ser2net; scripts/test.sh " \
                    "installs it): the tests with a real serial server do not run"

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
};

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
    OrventupProcess run(dir.path(), {"--com1=" + server.url(), "--screen-log=screen.log",
                                     "noprompt", "0x3F8", "4", std::to_string(c.speed)});
    EXPECT_EQ(run.wait(RUN_SECONDS), 0) << dir.read("screen.log") << dir.read("orventup.err");
    const std::string log = dir.read("screen.log");
    EXPECT_NE(log.find(" Uploaded Firmware Successfully! "), std::string::npos) << log;
    EXPECT_EQ(dir.read("orventup.err").find("lost"), std::string::npos) << dir.read("orventup.err");
    test_support::expect_upgraded(modem.report(), dir.path(), c.kind.firmware, RECORDS);
}

std::vector<UpgradeCase> upgrade_cases() {
    std::vector<UpgradeCase> cases;
    for (const Kind& kind : KINDS) {
        for (int speed : SPEEDS)
            cases.push_back(UpgradeCase{kind, speed});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ser2net, Ser2netUpgrade, ::testing::ValuesIn(upgrade_cases()),
                         [](const ::testing::TestParamInfo<UpgradeCase>& info) {
                             return std::string(info.param.kind.name) + "At" +
                                    std::to_string(info.param.speed);
                         });

constexpr uint8_t XOFF = 0x13, XON = 0x11;
constexpr int LEAD = 20;    // characters the far end lets through before its XOFF
constexpr int ROUNDS = 30;  // XOFFs per case
constexpr uint64_t MS = 1000 * 1000;

uint64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000 * MS + uint64_t(t.tv_nsec);
}

// What the far end tells of each round: the characters after its XOFF, and how long the lead
// took from its first character to its last.
struct Round {
    uint32_t after;
    uint32_t lead_us;
};

// The modem's end of the server's pseudo-terminal, in a process of its own that reads as soon as
// anything arrives: rounds of a lead, XOFF, a count of what still comes, XON.
[[noreturn]] void far_end(int master, int results, uint64_t quiet_ns) {
    // A far end that a loaded host puts aside between its read and its XOFF would count what came
    // meanwhile: where it may, it takes the processor first (it blocks in ppoll, never spins).
    sched_param priority{};
    priority.sched_priority = sched_get_priority_min(SCHED_FIFO);
    sched_setscheduler(0, SCHED_FIFO, &priority);
    uint8_t buffer[256];
    auto read_within = [&](uint64_t wait_ns) -> ssize_t {
        pollfd p{master, POLLIN, 0};
        timespec t{static_cast<time_t>(wait_ns / (1000 * MS)),
                   static_cast<long>(wait_ns % (1000 * MS))};
        if (ppoll(&p, 1, &t, nullptr) <= 0) return 0;
        const ssize_t got = read(master, buffer, sizeof buffer);
        return got > 0 ? got : (p.revents & (POLLHUP | POLLERR)) ? -1 : 0;
    };
    for (;;) {
        int lead = 0;
        uint64_t first = 0;
        while (lead < LEAD) {
            const ssize_t got = read_within(1000 * MS);
            if (got < 0) _exit(0);
            if (got > 0 && lead == 0) first = monotonic_ns();
            lead += static_cast<int>(got);
        }
        Round round{0, static_cast<uint32_t>((monotonic_ns() - first) / 1000)};
        if (write(master, &XOFF, 1) != 1) _exit(1);
        for (uint64_t end = monotonic_ns() + quiet_ns, now = monotonic_ns(); now < end;
             now = monotonic_ns()) {
            const ssize_t got = read_within(end - now);
            if (got < 0) _exit(0);
            round.after += static_cast<uint32_t>(got);
        }
        if (write(results, &round, sizeof round) != ssize_t(sizeof round) ||
            write(master, &XON, 1) != 1)
            _exit(1);
    }
}

struct XoffCase {
    const char* name;
    uint32_t speed;
    uint64_t delay_ns;  // added each way
};

class Ser2netXoff : public ::testing::TestWithParam<XoffCase> {};

// The program's own line driver sends without a pause through ser2net to a far end that sends
// XOFF after a lead of characters: no more than two characters reach it after each XOFF, on
// loopback and with a network's delay each way. The figures, and the pace that the window
// allows, are printed for the performance notes.
TEST_P(Ser2netXoff, AtMostTwoCharactersFollowTheXoff) {
    SKIP_WITHOUT_SER2NET();
    const XoffCase& c = GetParam();
    ScratchDirectory dir;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    int results[2];
    ASSERT_TRUE(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 && pipe(results) == 0);
    // Long enough for all in flight to arrive, and for a sender that ignored the XOFF to show.
    const uint64_t quiet = 20 * MS + 4 * c.delay_ns + 20 * (10 * 1000 * MS / c.speed);
    const pid_t child = fork();
    if (child == 0) {
        close(results[0]);
        far_end(master, results[1], quiet);
    }
    close(results[1]);
    Ser2netServer server(dir.path(), ptsname(master));
    close(master);
    ASSERT_TRUE(server.running()) << server.output();
    std::unique_ptr<DelayProxy> proxy;
    pc::Rfc2217Address address{"127.0.0.1", std::to_string(server.port()), pc::RFC2217_WINDOW,
                               "server"};
    if (c.delay_ns > 0) {
        proxy = std::make_unique<DelayProxy>(server.port(), c.delay_ns);
        address.port = std::to_string(proxy->port());
    }
    pc::MachineOptions options;
    options.virtual_time = false;
    pc::machine_reset(options);
    std::string error;
    std::shared_ptr<pc::Rfc2217Line> line = pc::rfc2217_connect(address, error);
    ASSERT_TRUE(line) << error;
    line->attach(1);
    tick_timers_reset();
    serial_line_reset();
    line_address = 0x3F8;
    line_irq = 4;
    line_speed = c.speed;
    ASSERT_EQ(line_open(), 1);

    std::vector<Round> rounds;
    pc::host_fd_watch(results[0], POLLIN, [&](short) {
        Round round{};
        if (read(results[0], &round, sizeof round) == ssize_t(sizeof round))
            rounds.push_back(round);
    });
    uint8_t next = 'A';
    const uint64_t give_up = monotonic_ns() + 60 * 1000 * MS;
    while (rounds.size() < size_t(ROUNDS) && monotonic_ns() < give_up && !line->silent()) {
        if (line_send_byte(next) == 1) {
            next = next == 'Z' ? 'A' : next + 1;
        } else {
            cpu_idle();  // held by the far end's XOFF
        }
    }
    line_close();
    pc::host_fd_unwatch(results[0]);
    pc::machine_reset(pc::MachineOptions{});
    line.reset();
    close(results[0]);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);

    ASSERT_EQ(rounds.size(), size_t(ROUNDS));
    uint32_t most = 0;
    uint64_t lead_us = 0;
    std::string counts;
    for (const Round& round : rounds) {
        most = std::max(most, round.after);
        lead_us += round.lead_us;
        counts += std::to_string(round.after) + " ";
    }
    const double pace = double(LEAD - 1) * ROUNDS / (double(lead_us) / 1e6);
    std::printf(
        "XOFF through ser2net at %u bit/s, %s each way: at most %u characters after "
        "XOFF in %d rounds; %.0f characters a second (the line carries %u)\n",
        c.speed, c.name, most, ROUNDS, pace, c.speed / 10);
    EXPECT_LE(most, 2u) << "after each XOFF: " << counts;
}

INSTANTIATE_TEST_SUITE_P(
    Ser2net, Ser2netXoff,
    ::testing::Values(XoffCase{"loopback", 9600, 0}, XoffCase{"0.25 ms", 9600, 250 * 1000},
                      XoffCase{"2 ms", 9600, 2000 * 1000}, XoffCase{"loopback", 38400, 0},
                      XoffCase{"0.25 ms", 38400, 250 * 1000}, XoffCase{"2 ms", 38400, 2000 * 1000}),
    [](const ::testing::TestParamInfo<XoffCase>& info) {
        std::string name = info.param.name;
        name.erase(
            std::remove_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }),
            name.end());
        return name + "At" + std::to_string(info.param.speed);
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
