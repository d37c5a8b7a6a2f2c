// The recovery as a user lives it, in a real terminal (a tmux pane): the upgrade with its prompts
// against the modem process, the PC dying in the middle of the firmware (orventup killed), then
// `orventup LOG` typed in the same directory, its result read off the screen and a key to end.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/host_harness.h"
#include "support/process_harness.h"
#include "support/tmux_harness.h"
#include "virtual_modem/samples.h"

namespace {

using test_support::ModemReport;
using test_support::shell_quote;

constexpr int SCREEN_SECONDS = 30;  // the longest a screen may take to come on a loaded host

void let_the_page_settle() {
    // A page drops what was typed before it stood (a few ticks); a user reads it first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

TEST(TerminalRecovery, UpgradeKilledInTheFirmwareThenOrventupLogWithItsPrompts) {
    if (!test_support::tmux_available()) GTEST_SKIP() << "no tmux";
    test_support::ScratchDirectory dir;
    test_support::ModemProcess modem(
        dir.path(), {"--erase=100", "--write-samples=.", "--sample-version=V1.220-V34_DS",
                     "--sample-records=20"});
    ASSERT_NE(modem.path(), "");
    const std::string orventup =
        "env TERM=tmux-256color " + shell_quote(ORVENTUP_BINARY) + " --com1=" + modem.path();
    // The first run records its process id, so that the test can kill it as a crash would; after
    // it the shell puts the terminal right (nothing else could) and waits for the user's LOG run.
    const std::string script = "cd " + shell_quote(dir.path()) + "; sh -c 'echo $$ > pid; exec " +
                               orventup + " 0x3F8 4'; stty sane; clear; echo FIRST-RUN-ENDED; " +
                               "while [ ! -f go ]; do sleep 0.1; done; " + orventup +
                               " LOG; echo $? > code; echo LOG-RUN-ENDED; sleep 30";
    test_support::TmuxSession session;
    ASSERT_TRUE(session.start(80, 25, script));

    ASSERT_TRUE(session.wait_for("T A R V E N I X   T E C H N O L O G I E S")) << session.pane();
    session.send_keys("x");
    ASSERT_TRUE(session.wait_for("Press <ENTER> To Continue")) << session.pane();
    let_the_page_settle();
    session.send_keys("Enter");
    ASSERT_TRUE(session.wait_for("Use Arrow keys to select choice and then press 'Enter'"))
        << session.pane();
    EXPECT_NE(session.pane().find("║ √ Automatic Detection of Modem   ║█"), std::string::npos);
    session.send_keys("Enter");
    ASSERT_TRUE(session.wait_for("Press 'Y' To Proceed, 'N' To Exit", false, SCREEN_SECONDS))
        << session.pane();
    std::string screen = session.pane();
    EXPECT_NE(screen.find("Serial Modem Found: Addr = 0x03F8, IRQ = 4"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("Present Firmware Version: V1.210-V34_DS"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Ready to Upload Firmware File V34122DS.S37 to Modem."),
              std::string::npos)
        << screen;
    session.send_keys("y");

    const ModemReport midway = modem.report_until(
        [](const ModemReport& r) { return r.mode == "bootstrap" && r.records >= 3; },
        SCREEN_SECONDS);
    ASSERT_EQ(midway.mode, "bootstrap") << midway.text << session.pane();
    EXPECT_NE(session.pane().find("Uploading Firmware at 38400 BPS, #Records: 20"),
              std::string::npos)
        << session.pane();
    ASSERT_EQ(::kill(std::stoi(dir.read("pid")), SIGKILL), 0);
    ASSERT_TRUE(session.wait_for("FIRST-RUN-ENDED")) << session.pane();
    EXPECT_EQ(modem.report().version, "V1.210-V34_DS") << "no new firmware in the modem yet";

    dir.write("go", "");
    ASSERT_TRUE(session.wait_for("Press any Key To Exit", false, SCREEN_SECONDS)) << session.pane();
    screen = session.pane();
    EXPECT_NE(screen.find("Reloading Firmware File: V34122DS.S37"), std::string::npos) << screen;
    EXPECT_NE(screen.find("New Firmware Version: V1.220-V34_DS"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("IMPORTANT INFORMATION"), std::string::npos) << "no start page";
    session.send_keys("Enter");
    ASSERT_TRUE(session.wait_for("LOG-RUN-ENDED")) << session.pane();
    EXPECT_EQ(dir.read("code"), "0\n");

    const ModemReport after = modem.report();
    EXPECT_EQ(after.version, "V1.220-V34_DS") << after.text;
    EXPECT_EQ(after.mode, "command") << after.text;
    EXPECT_EQ(after.hash, test_support::file_hash(dir.path() + "/V34122DS.S37")) << after.text;
}

}  // namespace
