// The real orventup binary in the terminals users have, as a table of terminal types and window
// sizes: what it draws (glyphs and renditions from capture-pane -e), what it refuses with which
// message, and where the shell's next line goes after the end. Every row runs at once, each in a
// tmux session of its own on one server, so the table takes about as long as its slowest row.
//
// Each row's shell line is: printf abc; orventup ...; printf X. After a run with the screen the
// shell's line is below what stood there ("abc", then "X" on the next line); on a terminal without
// an alternate screen the program's last screen is cleared first. With the output redirected the
// program's last line goes to the file, and the terminal's cursor is back at the start of the
// line the command was typed on: that row's shell line begins with "abc" and a newline, as
// after a prompt.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/process_harness.h"
#include "support/tmux_harness.h"

namespace {

using test_support::Pane;
using test_support::PaneCell;
using test_support::shell_quote;

// A cell's rendition: colours as ANSI numbers, -1 the terminal's own (which 8-colour terminals may
// name as white on black).
struct Look {
    int fg, bg;
    bool bold, reverse;
};
constexpr Look PLAIN{-1, -1, false, false}, BOLD{-1, -1, true, false}, REVERSE{-1, -1, false, true};
// The colour scheme in 16 colours: white on blue, a black shadow on blue, the highlight white on
// bright magenta, an item black on magenta.
constexpr Look FRAME_16{15, 4, false, false}, SHADOW_16{0, 4, false, false},
    HIGHLIGHT_16{15, 13, false, false}, ITEM_16{0, 5, false, false};

enum class Ends {
    screen_alternate,  // drawn on an alternate screen: the shell's screen comes back
    screen_cleared,    // drawn without one: the last screen is cleared
    refused,           // nothing drawn: exit 1 and the message on standard error
    message,           // a message before the screen, printed on the terminal
};

struct Row {
    const char* name;
    const char* term;
    int width, height;
    const char* arguments;
    Ends ends;
    const char* text;  // refused: standard error; message: a line of it; else the banner's
    int exit_code = 0;
    bool grows = false;       // the test honours the window-size request, as terminal windows do
    bool redirected = false;  // standard output to a file: the screen on /dev/tty
    Look frame{}, shadow{}, highlight{}, item{};
    const char* shadow_glyph = "█";
};

constexpr const char* SMALL_REFUSED =
    "ORVENTUP needs a terminal of at least 80 x 24; this one is 79 x 24.\n"
    "Make the window larger, or run without a screen: orventup --screen-log=FILE ...\n";
constexpr const char* BANNER = "T A R V E N I X   T E C H N O L O G I E S";

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"colour", "xterm-256color", 80, 25, "--com1=virtual", Ends::screen_alternate, BANNER, 0,
         false, false, FRAME_16, SHADOW_16, HIGHLIGHT_16, ITEM_16},
        {"large", "xterm-256color", 200, 60, "--com1=virtual", Ends::screen_alternate, BANNER, 0,
         false, false, FRAME_16, SHADOW_16, HIGHLIGHT_16, ITEM_16},
        // 8 colours: a colour VGA; the greys of the mono scheme read as on a mono monitor.
        {"eight_colours_mono", "screen", 80, 25, "--com1=virtual mono", Ends::screen_alternate,
         BANNER, 0, false, false, BOLD, PLAIN, REVERSE, PLAIN, " "},
        {"console_colour", "linux", 80, 25, "--com1=virtual", Ends::screen_cleared, BANNER, 0,
         false, false, Look{7, 4, true, false}, Look{0, 4, false, false}, Look{7, 5, true, false},
         Look{0, 5, false, false}},
        // No colours: a monochrome VGA and the mono scheme; a shadow shows nothing.
        {"vt100_mono", "vt100", 80, 25, "--com1=virtual", Ends::screen_cleared, BANNER, 0, false,
         false, BOLD, PLAIN, REVERSE, PLAIN, " "},
        // 80 x 23 asked to grow, and growing; the colour scheme forced on a monochrome terminal.
        {"mono_grows_colour", "xterm-mono", 80, 23, "--com1=virtual color", Ends::screen_alternate,
         BANNER, 0, true, false, BOLD, PLAIN, BOLD, REVERSE, " "},
        {"redirected", "xterm-256color", 80, 25, "--com1=virtual", Ends::screen_alternate, BANNER,
         0, false, true, FRAME_16, SHADOW_16, HIGHLIGHT_16, ITEM_16},
        // 80 x 24 shows the screen without one row; 79 columns are too few.
        {"window_24", "xterm-256color", 80, 24, "--com1=virtual", Ends::screen_alternate, BANNER, 0,
         false, false, FRAME_16, SHADOW_16, HIGHLIGHT_16, ITEM_16},
        {"small_refused", "xterm-256color", 79, 24, "--com1=virtual", Ends::refused, SMALL_REFUSED,
         1},
        {"dumb_refused", "dumb", 80, 25, "--com1=virtual", Ends::refused,
         "ORVENTUP cannot place the cursor on the terminal type \"dumb\".\n"
         "Use another terminal, or run without a screen: orventup --screen-log=FILE ...\n",
         1},
        {"unknown_refused", "no-such-terminal", 80, 25, "--com1=virtual", Ends::refused,
         "ORVENTUP cannot drive the terminal type \"no-such-terminal\".\n"
         "Use another terminal, or run without a screen: orventup --screen-log=FILE ...\n",
         1},
        {"help_small", "xterm-256color", 80, 24, "help", Ends::message,
         "Purpose: Upload Modem Firmware."},
        {"illegal_small", "dumb", 80, 24, "bogus", Ends::message,
         "ORVENTUP Illegal Parameter: 'bogus'", 1},
    };
    return table;
}

bool drawn(const Row& row) {
    return row.ends == Ends::screen_alternate || row.ends == Ends::screen_cleared;
}

class Terminals : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test_support::tmux_available()) GTEST_SKIP() << "no tmux";
    }

    std::string file(const Row& row, const std::string& what) {
        const std::string name = std::string(row.name) + "/" + row.name + "." + what;
        return dir_.exists(name) ? dir_.read(name) : std::string();
    }

    // Each row waits for its go file, so that the test can listen to its output first.
    void start(const Row& row) {
        const std::string name = row.name;
        const std::string before = row.redirected ? "'abc\\n'" : "abc";
        // A directory for each row: one directory serves one run at a time.
        const std::string home = dir_.path() + "/" + name;
        ASSERT_EQ(::mkdir(home.c_str(), 0755), 0) << home;
        const std::string line = "cd " + shell_quote(home) + "; while [ ! -e " + name +
                                 ".go ]; do sleep 0.01; done; printf " + before +
                                 "; env TERM=" + row.term + " " + shell_quote(ORVENTUP_BINARY) +
                                 " " + row.arguments + " 2> " + name + ".err" +
                                 (row.redirected ? " > " + name + ".out" : "") + "; echo $? > " +
                                 name + ".code; printf X; sleep 60";
        ASSERT_EQ(session_.tmux("new-session -d -s " + name + " -x " + std::to_string(row.width) +
                                " -y " + std::to_string(row.height) + " " +
                                shell_quote("sh -c " + shell_quote(line))),
                  0)
            << name;
        if (row.grows) {
            session_.tmux("pipe-pane -O -t " + name + " " +
                          shell_quote("cat > " + shell_quote(home + "/" + name + ".tty")));
        }
    }

    std::string pane(const Row& row, bool colours = false) {
        std::string out;
        session_.tmux(std::string("capture-pane -p ") + (colours ? "-e " : "") + "-t " + row.name,
                      &out);
        return out;
    }

    // Polls until every row that test selects shows its text (or its file exists): false when one
    // has not after about five seconds.
    template <typename Ready>
    bool wait_all(Ready ready) {
        for (int i = 0; i < 250; ++i) {
            bool all = true;
            for (const Row& row : rows())
                all = all && ready(row);
            if (all) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    test_support::TmuxSession session_;
    test_support::ScratchDirectory dir_;
};

void expect_look(const PaneCell& cell, const Look& look, const std::string& where) {
    const auto same = [](int actual, int expected, int plain) {
        return actual == expected || (expected == -1 && actual == plain);
    };
    EXPECT_TRUE(same(cell.fg, look.fg, 7)) << where << ": foreground " << cell.fg;
    EXPECT_TRUE(same(cell.bg, look.bg, 0)) << where << ": background " << cell.bg;
    EXPECT_EQ(cell.bold, look.bold) << where << ": bold";
    EXPECT_EQ(cell.reverse, look.reverse) << where << ": reverse";
}

// The cell of the first glyph of text in the pane, or "(none)".
const PaneCell& cell_of(const Pane& pane, const std::string& text) {
    for (int y = 0; y < static_cast<int>(pane.rows.size()); ++y) {
        std::string line;
        for (int x = 0; x < static_cast<int>(pane.rows[y].size()); ++x) {
            line += pane.rows[y][x].glyph;
            if (line.size() >= text.size() &&
                line.compare(line.size() - text.size(), text.size(), text) == 0)
                return pane.at(x - static_cast<int>(text.size()) + 1, y);  // ASCII text only
        }
    }
    return pane.at(0, -1);
}

TEST_F(Terminals, DrawnRefusedOrPrintedAndTheShellsLineAfterwards) {
    for (const Row& row : rows())
        start(row);
    for (const Row& row : rows())
        dir_.write(std::string(row.name) + "/" + row.name + ".go", "");

    // A terminal window that honours the request to grow (tmux itself does not).
    for (const Row& row : rows()) {
        if (!row.grows) continue;
        ASSERT_TRUE(wait_all([&](const Row& r) {
            return &r != &row || file(r, "tty").find("\x1b[8;25;80t") != std::string::npos;
        })) << row.name;
        session_.tmux(std::string("resize-window -t ") + row.name + " -x 80 -y 25");
    }

    // The first screen, the banner, and what the others printed.
    ASSERT_TRUE(wait_all([&](const Row& row) {
        return drawn(row) ? pane(row).find(row.text) != std::string::npos
                          : !file(row, "code").empty();
    }));
    for (const Row& row : rows()) {
        if (!drawn(row)) continue;
        const Pane screen = test_support::pane_parse(pane(row, true));
        // Where the screen stands: centred in a larger pane; in one of 24 rows without the
        // banner page's row 2 (a blank row inside the frame).
        const int left = std::max(0, (row.width - 80) / 2);
        const int top = std::max(0, (row.height - 25) / 2);
        const int shadow_row = top + (row.height == 24 ? 6 : 7);
        EXPECT_EQ(screen.at(left, top).glyph, "╔") << row.name;
        EXPECT_EQ(screen.at(left + 79, top).glyph, "╗") << row.name;
        EXPECT_EQ(screen.at(left + 80, top).glyph, " ") << row.name << ": the screen is 80 columns";
        if (left > 0) {
            EXPECT_EQ(screen.at(left - 1, top).glyph, " ") << row.name;
        }
        expect_look(screen.at(left, top), row.frame, std::string(row.name) + " frame");
        // The banner's shadow, right of its box.
        EXPECT_EQ(screen.at(left + 78, shadow_row).glyph, row.shadow_glyph)
            << row.name << "\n"
            << screen.text(shadow_row);
        expect_look(screen.at(left + 78, shadow_row), row.shadow,
                    std::string(row.name) + " shadow");
        session_.tmux(std::string("send-keys -t ") + row.name + " x");
    }

    // The main menu: its highlight stands out from its items.
    ASSERT_TRUE(wait_all([&](const Row& row) {
        return !drawn(row) || pane(row).find("Press <ENTER> To Continue") != std::string::npos;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the page settles first
    for (const Row& row : rows()) {
        if (drawn(row)) session_.tmux(std::string("send-keys -t ") + row.name + " Enter");
    }
    ASSERT_TRUE(wait_all([&](const Row& row) {
        return !drawn(row) || pane(row).find("Exit without upgrading") != std::string::npos;
    }));
    for (const Row& row : rows()) {
        if (!drawn(row)) continue;
        const Pane menu = test_support::pane_parse(pane(row, true));
        expect_look(cell_of(menu, "Automatic Detection"), row.highlight,
                    std::string(row.name) + " highlight");
        expect_look(cell_of(menu, "Exit without"), row.item, std::string(row.name) + " item");
        session_.tmux(std::string("send-keys -t ") + row.name + " Escape");
    }

    // The end.
    ASSERT_TRUE(wait_all([&](const Row& row) {
        return !file(row, "code").empty() && pane(row).find('X') != std::string::npos;
    }));
    for (const Row& row : rows()) {
        const std::string screen = pane(row);
        EXPECT_EQ(file(row, "code"), std::to_string(row.exit_code) + "\n") << row.name;
        const Pane after = test_support::pane_parse(screen);
        switch (row.ends) {
            case Ends::screen_alternate:
                EXPECT_EQ(after.text(0), "abc") << row.name << screen;
                EXPECT_EQ(after.text(1), "X") << row.name << screen;
                // The result line of a run left at its menu.
                EXPECT_EQ(file(row, "err"), "orventup: nothing sent\n") << row.name;
                break;
            case Ends::screen_cleared:
                EXPECT_EQ(screen.find("abc"), std::string::npos) << row.name << screen;
                EXPECT_EQ(after.text(1), "X") << row.name << screen;
                break;
            case Ends::refused:
                EXPECT_EQ(after.text(0), "abcX") << row.name << ": nothing drawn\n" << screen;
                EXPECT_EQ(file(row, "err"), row.text) << row.name;
                break;
            case Ends::message:
                EXPECT_NE(screen.find(row.text), std::string::npos) << row.name << screen;
                break;
        }
        if (row.redirected) {
            EXPECT_EQ(file(row, "out"), "\n\r") << "the shutdown's line";
        }
    }
}

}  // namespace
