// The real orventup binary in a real terminal (a tmux pane): its banner, the start page and the
// main menu as the user sees them, and the terminal handed back as it was after Escape.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/process_harness.h"
#include "support/tmux_harness.h"

namespace {

TEST(TerminalRun, BannerStartPageMainMenuThenEscapeGivesTheTerminalBack) {
    if (!test_support::tmux_available()) GTEST_SKIP() << "no tmux";
    test_support::ScratchDirectory dir;
    test_support::TmuxSession session;
    ASSERT_TRUE(
        session.start(80, 25, test_support::orventup_shell_line(dir.path(), "--com1=virtual")));

    ASSERT_TRUE(session.wait_for("T A R V E N I X   T E C H N O L O G I E S")) << session.pane();
    std::string screen = session.pane();
    EXPECT_NE(screen.find("╔════════════════════ Modem Flash Firmware Update Program ═════"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("═══ Version 1.00  4/26/95 ═══"), std::string::npos) << screen;
    EXPECT_NE(screen.find("║ ║   █████   ███   ████"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("THE-SHELL-BEFORE"), std::string::npos) << "under the full screen";

    // A letter ends the banner at once.
    session.send_keys("x");
    ASSERT_TRUE(session.wait_for("Press <ENTER> To Continue")) << session.pane();
    screen = session.pane();
    EXPECT_NE(screen.find("--- IMPORTANT INFORMATION ---"), std::string::npos) << screen;
    EXPECT_NE(screen.find("modems from Tarvenix Technologies."), std::string::npos) << screen;

    // The page throws away what was typed before it settled (about three ticks); a user reads it
    // first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    session.send_keys("Enter");
    ASSERT_TRUE(session.wait_for("Use Arrow keys to select choice and then press 'Enter'"))
        << session.pane();
    screen = session.pane();
    EXPECT_NE(screen.find("║ √ Automatic Detection of Modem   ║█"), std::string::npos) << screen;
    EXPECT_NE(screen.find("║   Exit without upgrading         ║█"), std::string::npos) << screen;
    EXPECT_NE(screen.find("║ If you are not sure of your Modem's Address and IRQ number, ║█"),
              std::string::npos)
        << screen;

    session.send_keys("Escape");
    test_support::expect_terminal_given_back(session, dir, "0");
}

}  // namespace
