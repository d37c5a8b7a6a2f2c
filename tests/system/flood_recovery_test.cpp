// A peer that floods the line in the middle of an upload, through the real binaries on a
// pseudo-terminal: the program's ring fills and it sends XOFF, which holds the modem. Whether the
// run ends by itself (the failure page) or is killed, no XOFF of ours is left standing for the
// modem: `orventup LOG` then finishes the upload with nothing done by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_harness.h"
#include "support/process_harness.h"
#include "support/unattended_harness.h"

namespace {

using test_support::ModemProcess;
using test_support::ModemReport;
using test_support::OrventupProcess;
using test_support::ScratchDirectory;

constexpr int RUN_SECONDS = 90;
constexpr int RECORDS = 40;

// The last byte the modem read from the line, from its trace ("r NANOS XX"); -1 for none.
int last_byte_read(const std::string& trace) {
    std::istringstream lines(trace);
    std::string line;
    int last = -1;
    while (std::getline(lines, line)) {
        if (line.rfind("r ", 0) == 0)
            last = std::stoi(line.substr(line.rfind(' ') + 1), nullptr, 16);
    }
    return last;
}

TEST(FloodMidUpload, LeavesNoXoffStandingAndLogRecovers) {
    for (const bool killed : {false, true}) {
        ScratchDirectory dir;
        ModemProcess modem(dir.path(), {"--erase=100", "--fwversion=V1.210-V34_DS",
                                        "--write-samples=.", "--sample-version=V1.220-V34_DS",
                                        "--sample-records=" + std::to_string(RECORDS),
                                        "--flood-after=20", "--trace=trace"});
        ASSERT_NE(modem.path(), "");
        const std::string com1 = "--com1=" + modem.path();
        {
            OrventupProcess first(dir.path(), {com1, "noprompt", "0x3F8", "4"}, false, true);
            if (killed) {
                // Well into the flood, with the program's XOFF out: the PC dies.
                ASSERT_EQ(modem
                              .report_until([](const ModemReport& r) { return r.records >= 20; },
                                            RUN_SECONDS)
                              .mode,
                          "bootstrap");
                std::this_thread::sleep_for(std::chrono::seconds(2));
                first.kill_dead();
            } else {
                EXPECT_EQ(first.wait(RUN_SECONDS), 1) << dir.read("orventup.err");
                EXPECT_NE(dir.read("orventup.err").find(" waits for its firmware: run  orventup"),
                          std::string::npos)
                    << dir.read("orventup.err");
                // The last byte the run sent was the XON it owed.
                EXPECT_EQ(last_byte_read(dir.read("trace")), 0x11);
            }
        }
        EXPECT_EQ(modem.report().mode, "bootstrap") << "the loader waits";
        OrventupProcess reload(dir.path(), {com1, "LOG"}, false, true);
        EXPECT_EQ(reload.wait(RUN_SECONDS), 0)
            << (killed ? "killed: " : "") << dir.read("orventup.err");
        test_support::expect_upgraded(modem.report(), dir.path(), "V1.220-V34_DS", RECORDS);
    }
}

}  // namespace
