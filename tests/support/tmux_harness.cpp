#include "support/tmux_harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/process_harness.h"

namespace test_support {

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool tmux_available() {
    return std::system("tmux -V > /dev/null 2>&1") == 0;
}

TmuxSession::TmuxSession() {
    static int sessions = 0;
    socket_ = "orv-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
}

TmuxSession::~TmuxSession() {
    tmux("kill-server");
}

int TmuxSession::tmux(const std::string& args, std::string* out) {
    const std::string command = "tmux -L " + socket_ + " -f /dev/null " + args;
    if (out == nullptr) return std::system((command + " > /dev/null 2>&1").c_str());
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    out->clear();
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out->append(buffer, n);
    return pclose(pipe);
}

bool TmuxSession::start(int width, int height, const std::string& command_line) {
    return tmux("new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) +
                " " + shell_quote("sh -c " + shell_quote(command_line))) == 0;
}

std::string TmuxSession::pane(bool colours) {
    std::string out;
    tmux(std::string("capture-pane -p") + (colours ? " -e" : ""), &out);
    return out;
}

bool TmuxSession::wait_for(const std::string& text, bool colours, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (pane(colours).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void TmuxSession::send_keys(const std::string& keys) {
    tmux("send-keys " + keys);
}

std::string orventup_shell_line(const std::string& directory, const std::string& arguments) {
    return "cd " + shell_quote(directory) +
           "; echo THE-SHELL-BEFORE; stty -a > stty.before; env TERM=tmux-256color " +
           shell_quote(ORVENTUP_BINARY) + " " + arguments +
           " 2> stderr; echo $? > code; stty -a > stty.after; echo SHELL-AGAIN; sleep 60";
}

void expect_terminal_given_back(TmuxSession& session, const ScratchDirectory& directory,
                                const std::string& exit_status) {
    ASSERT_TRUE(session.wait_for("SHELL-AGAIN")) << session.pane();
    EXPECT_EQ(directory.read("code"), exit_status + "\n") << directory.read("stderr");
    const std::string screen = session.pane();
    EXPECT_NE(screen.find("THE-SHELL-BEFORE"), std::string::npos) << "the shell's screen is back";
    EXPECT_EQ(screen.find("Modem Flash"), std::string::npos) << screen;
    EXPECT_EQ(directory.read("stty.after"), directory.read("stty.before"));
}

}  // namespace test_support
