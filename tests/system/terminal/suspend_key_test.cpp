// Ctrl-Z typed in the program's window suspends it as the shell's job control expects (the
// terminal given back to the shell, fg draws the screen again); Ctrl-C stays one of the
// program's keys. The real binary in a tmux pane under an interactive shell.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/process_harness.h"
#include "support/tmux_harness.h"

namespace {

using test_support::ScratchDirectory;
using test_support::shell_quote;
using test_support::TmuxSession;

TEST(TerminalRun, CtrlZSuspendsAndFgDrawsTheScreenAgain) {
    if (!test_support::tmux_available()) GTEST_SKIP() << "no tmux";
    ScratchDirectory dir;
    TmuxSession session;
    ASSERT_TRUE(session.start(80, 25, "env PS1='sh$ ' bash --norc --noprofile -i"));
    ASSERT_TRUE(session.wait_for("sh$")) << session.pane();
    session.send_keys(shell_quote("cd " + shell_quote(dir.path()) + " && " +
                                  shell_quote(ORVENTUP_BINARY) + " --com1=virtual") +
                      " Enter");
    ASSERT_TRUE(session.wait_for("Press", false, 15)) << session.pane();
    session.send_keys("C-z");
    ASSERT_TRUE(session.wait_for("Stopped", false, 10)) << session.pane();
    EXPECT_TRUE(session.wait_for("sh$")) << session.pane();
    session.send_keys("fg Enter");
    ASSERT_TRUE(session.wait_for("Press", false, 10)) << session.pane();
    EXPECT_EQ(session.pane().find("Stopped"), std::string::npos) << session.pane();
    // Ctrl-C is a key of the program, not a signal: the start page takes it as it takes any key
    // but Enter, and the run ends as chosen (a signal's end would be 130).
    ASSERT_TRUE(session.wait_for("Press <ENTER> To Continue", false, 15)) << session.pane();
    // Past the page's settling pause, which throws away keys typed ahead.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    session.send_keys("C-c");
    ASSERT_TRUE(session.wait_for("sh$", false, 15)) << session.pane();
    session.send_keys(shell_quote("echo rc=$?") + " Enter");
    EXPECT_TRUE(session.wait_for("rc=0")) << session.pane();
}

}  // namespace
