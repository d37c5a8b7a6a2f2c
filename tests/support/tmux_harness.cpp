#include "support/tmux_harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/process_harness.h"

namespace test_support {

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool tmux_available() {
    return std::system("tmux -V > /dev/null 2>&1") == 0;
}

TmuxSession::TmuxSession() {
    static int sessions = 0;
    // The process id keeps test processes running side by side apart, the counter the sessions
    // within one process.
    socket_ = "orv-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
}

TmuxSession::~TmuxSession() {
    tmux("kill-server");
}

int TmuxSession::tmux(const std::string& args, std::string* out) {
    // The panes draw in UTF-8 whatever locale the tests run in, as most users' terminals do (the
    // display draws in the locale's character set).
    const std::string command = "LC_ALL=C.UTF-8 tmux -L " + socket_ + " -f /dev/null " + args;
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
    // Quoted twice because two shells read it: the one behind std::system strips the outer layer,
    // the one tmux starts strips the inner, and command_line reaches sh -c as one argument.
    return tmux("new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) +
                " " + shell_quote("sh -c " + shell_quote(command_line))) == 0;
}

std::string TmuxSession::pane(bool colours) {
    std::string out;
    tmux(std::string("capture-pane -p") + (colours ? " -e" : ""), &out);
    return out;
}

bool TmuxSession::wait_for(const std::string& text, bool colours, int seconds) {
    // Twenty polls a second: five seconds are 100 polls, plus the time the tmux calls take.
    for (int i = 0; i < seconds * 20; ++i) {
        if (pane(colours).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void TmuxSession::send_keys(const std::string& keys) {
    tmux("send-keys " + keys);
}

const PaneCell& Pane::at(int x, int y) const {
    // Both cells are static so that the returned reference stays valid. The -2 colours differ from
    // the default's -1, so a place below the last row cannot pass for a plain blank.
    static const PaneCell none{"(none)", -2, -2};
    static const PaneCell blank{" "};
    if (y < 0 || y >= static_cast<int>(rows.size())) return none;
    if (x < 0 || x >= static_cast<int>(rows[y].size())) return blank;
    return rows[y][x];
}

std::string Pane::text(int y) const {
    std::string line;
    if (y < 0 || y >= static_cast<int>(rows.size())) return line;
    for (const PaneCell& cell : rows[y])
        line += cell.glyph;
    return line;
}

namespace {

// The colours and styles in force at one point of a capture; the start values are the terminal's
// defaults.
struct Sgr {
    int fg = -1, bg = -1;
    bool bold = false, reverse = false, dim = false;
};

// Changes only what params names, so earlier settings carry on: "1;33" gives bold and foreground
// 3, and "95" gives 95 - 90 + 8 = 13. Empty params count as 0, the full reset.
void sgr_apply(const std::string& params, Sgr& sgr) {
    int& fg = sgr.fg;
    int& bg = sgr.bg;
    std::vector<int> codes;
    std::istringstream in(params);
    std::string part;
    while (std::getline(in, part, ';'))
        codes.push_back(part.empty() ? 0 : std::stoi(part));
    if (codes.empty()) codes.push_back(0);
    for (size_t i = 0; i < codes.size(); ++i) {
        const int c = codes[i];
        if (c == 0) sgr = Sgr{};
        if (c == 1) sgr.bold = true;
        if (c == 2) sgr.dim = true;
        if (c == 22) sgr.bold = sgr.dim = false;
        if (c == 7) sgr.reverse = true;
        if (c == 27) sgr.reverse = false;
        if (c >= 30 && c <= 37) fg = c - 30;
        if (c >= 90 && c <= 97) fg = c - 90 + 8;
        if (c >= 40 && c <= 47) bg = c - 40;
        if (c >= 100 && c <= 107) bg = c - 100 + 8;
        if (c == 39) fg = -1;
        if (c == 49) bg = -1;
        // The 256-colour form: "38;5;208" sets foreground 208. Its last two numbers are skipped,
        // or the 1 of "38;5;1" would also turn on bold.
        if ((c == 38 || c == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
            (c == 38 ? fg : bg) = codes[i + 2];
            i += 2;
        }
    }
}

}  // namespace

Pane pane_parse(const std::string& text) {
    Pane pane;
    // The first row must exist before any glyph is added to rows.back(). A line feed at the end of
    // text leaves an empty last row.
    pane.rows.emplace_back();
    Sgr sgr;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            pane.rows.emplace_back();
            ++i;
        } else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
            // Only sequences ending in m change the state; others are skipped. One without an end
            // stops the parse with the cells read so far.
            const size_t end = text.find_first_of("ABCDEFGHJKSTfhlmnsu", i + 2);
            if (end == std::string::npos) break;
            if (text[end] == 'm') sgr_apply(text.substr(i + 2, end - i - 2), sgr);
            i = end + 1;
        } else {
            // The lead byte gives the UTF-8 length: E2h lies below F0h, so 3 bytes. Each character
            // becomes one cell, so columns hold for single-width glyphs.
            size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            pane.rows.back().push_back(
                {text.substr(i, length), sgr.fg, sgr.bg, sgr.bold, sgr.reverse, sgr.dim});
            i += length;
        }
    }
    return pane;
}

std::string orventup_shell_line(const std::string& directory, const std::string& arguments) {
    // The closing sleep keeps the pane alive for captures, since the session would end with its
    // command.
    return "cd " + shell_quote(directory) +
           "; echo THE-SHELL-BEFORE; stty -a > stty.before; env TERM=tmux-256color " +
           shell_quote(ORVENTUP_BINARY) + " " + arguments +
           " 2> stderr; echo $? > code; stty -a > stty.after; echo SHELL-AGAIN; sleep 60";
}

void expect_terminal_given_back(TmuxSession& session, const ScratchDirectory& directory,
                                const std::string& exit_status) {
    // SHELL-AGAIN is printed after code and stty.after are written, so the files are complete once
    // it shows. On a timeout the assertion leaves this function before they are read.
    ASSERT_TRUE(session.wait_for("SHELL-AGAIN")) << session.pane();
    EXPECT_EQ(directory.read("code"), exit_status + "\n") << directory.read("stderr");
    const std::string screen = session.pane();
    EXPECT_NE(screen.find("THE-SHELL-BEFORE"), std::string::npos) << "the shell's screen is back";
    EXPECT_EQ(screen.find("Modem Flash"), std::string::npos) << screen;
    EXPECT_EQ(directory.read("stty.after"), directory.read("stty.before"));
}

}  // namespace test_support
