// The terminal display in a real terminal: this test binary runs itself in a tmux pane as a small
// program that draws a screen of the kind the program draws (a double frame, a shadow, a bright
// background, a highlighted item, a status line) and waits for keys; the test reads the pane with
// its colours, sends keys, and checks that the terminal is back to normal afterwards, also after
// SIGTERM, that cells read as on a monochrome monitor without colours, that a larger terminal
// shows the screen centred, and that a terminal smaller than 80 x 24 is refused when the screen is
// taken over.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/display.h"
#include "machine/platform.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "support/process_harness.h"
#include "support/tmux_harness.h"

namespace {

// ---- The program in the pane

void put(int x, int y, const std::string& cp437, uint8_t attribute) {
    uint8_t* cell = memory_at(0xB800, static_cast<uint16_t>((y * 80 + x) * 2));
    for (char c : cp437) {
        *cell++ = static_cast<uint8_t>(c);
        *cell++ = attribute;
    }
}

void draw_screen() {
    Regs r;
    r.ax = 0x0003;
    cpu_int(0x10, r);
    r = Regs{};
    r.ax = 0x0100;
    r.cx = 0x2607;  // cursor off
    cpu_int(0x10, r);
    // Bright backgrounds: attribute mode control bit 3 off.
    port_in(0x3DA);
    port_out(0x3C0, 0x10);
    const uint8_t mode = port_in(0x3C1);
    port_in(0x3DA);
    port_out(0x3C0, 0x00);
    port_in(0x3DA);
    port_out(0x3C0, 0x10);
    port_out(0x3C0, mode & 0xF7);
    port_in(0x3DA);
    port_out(0x3C0, 0x20);

    for (int y = 0; y < 25; ++y)
        put(0, y, std::string(80, ' '), 0x1F);
    put(10, 4, "\xC9" + std::string(39, '\xCD') + "\xBB", 0x4F);
    for (int y = 5; y < 12; ++y)
        put(10, y, "\xBA" + std::string(39, ' ') + "\xBA", 0x4F);
    put(10, 12, "\xC8" + std::string(39, '\xCD') + "\xBC", 0x4F);
    for (int y = 5; y <= 12; ++y)
        put(51, y, "\xDB", 0x10);  // shadow: black on the blue beneath
    put(11, 13, std::string(41, '\xDF'), 0x10);
    put(14, 6, " Auto Detect ", 0xDF);  // white on bright magenta
    put(14, 7, " Given Port  ", 0x50);
    put(29, 24, " Press any Key To Exit ", 0xF0);
    // The mono scheme's own cells: a shadow (00), a progress bar of full and half blocks in the bar
    // colour on the progress background (87) with its empty cells (08), the menu's highlight (8F)
    // and an item (07).
    put(10, 16, "\xDB", 0x00);
    put(12, 16, "\xDB\xDB\xDB\xDD", 0x87);
    put(16, 16, "\xDB\xDB\xDB", 0x08);
    put(20, 16, " Lit ", 0x8F);
    put(30, 16, " Item ", 0x07);
}

uint16_t read_key() {
    Regs r;
    r.ax = 0x1000;
    cpu_int(0x16, r);
    return r.ax;
}

int demo_main() {
    pc::MachineOptions options;
    options.virtual_time = false;
    const host::DisplayKind kind = host::display_kind_for_host();
    if (!host::display_prepare(kind, &options.display)) return 1;
    pc::machine_reset(options);
    pc::console_echo_set(true);
    if (!host::display_start(kind, std::getenv("ORV_DEMO_SCREEN_LOG"))) return 1;
    if (const char* pid_file = std::getenv("ORV_DEMO_PID_FILE")) {
        std::ofstream(pid_file) << getpid() << "\n";
    }
    const int code = pc::run_process([] {
        console_write("a line before the screen\n");
        draw_screen();
        Regs dcc;
        dcc.ax = 0x1A00;
        cpu_int(0x10, dcc);
        char text[16];
        std::snprintf(text, sizeof text, "DCC %02X", dcc.bl());
        put(10, 21, text, 0x0F);  // bright white on black
        std::snprintf(text, sizeof text, "KEY %04X", read_key());
        put(10, 20, text, 0x1E);
        read_key();
        // As the program's shutdown: the mode set that gives the screen back logs the last one.
        Regs mode;
        mode.ax = 0x0003;
        cpu_int(0x10, mode);
        dos_exit(3);
    });
    host::display_stop();
    return code;
}

// The pane runs this binary with ORV_TERMINAL_DEMO set: it is then the program, not the test. It
// starts from a test environment, once every static object of the machine is built.
class Demo : public ::testing::Environment {
  public:
    void SetUp() override {
        if (std::getenv("ORV_TERMINAL_DEMO") != nullptr) std::exit(demo_main());
    }
};
::testing::Environment* const demo = ::testing::AddGlobalTestEnvironment(new Demo);

// ---- The test

using test_support::shell_quote;

std::string self_path() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

using test_support::Pane;
using test_support::pane_parse;
using test_support::PaneCell;

class TerminalDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test_support::tmux_available()) GTEST_SKIP() << "no tmux";
    }

    int tmux(const std::string& args, std::string* out = nullptr) {
        return session_.tmux(args, out);
    }

    // Starts a pane of the given size running the program, then a shell line that records the
    // terminal settings and the exit code.
    // keys_piped, when given, is what a pipe feeds the program's standard input; locale, when
    // given, is the program's LC_ALL.
    void start(int width, int height, const std::string& term = "tmux-256color",
               const std::string& keys_piped = "", const std::string& locale = "") {
        const std::string dir = directory_.path();
        const std::string pipe =
            keys_piped.empty() ? "" : "printf " + shell_quote(keys_piped) + " | ";
        const std::string program =
            pipe + "env TERM=" + term + (locale.empty() ? "" : " LC_ALL=" + locale) +
            " ORV_TERMINAL_DEMO=1 ORV_DEMO_SCREEN_LOG=" + shell_quote(dir + "/screen.log") +
            " ORV_DEMO_PID_FILE=" + shell_quote(dir + "/pid") + " " + shell_quote(self_path()) +
            " 2>" + shell_quote(dir + "/stderr");
        const std::string script = "stty -a > " + shell_quote(dir + "/stty.before") + "; " +
                                   program + "; echo $? > " + shell_quote(dir + "/code") +
                                   "; stty -a > " + shell_quote(dir + "/stty.after") +
                                   "; echo SHELL-AGAIN; sleep 30";
        ASSERT_TRUE(session_.start(width, height, script));
    }

    std::string pane(bool colours) { return session_.pane(colours); }

    // Polls the pane (a real terminal: wall-clock time) until it shows text.
    Pane capture() { return pane_parse(pane(true)); }

    bool wait_for(const std::string& text, bool colours = false) {
        return session_.wait_for(text, colours);
    }

    bool wait_for_file(const std::string& name) {
        for (int i = 0; i < 100; ++i) {
            if (directory_.exists(name)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string file(const std::string& name) { return directory_.read(name); }

    test_support::TmuxSession session_;
    test_support::ScratchDirectory directory_;
};

// The settings that matter for the shell: line editing, echo, signal keys, CR to NL.
void expect_terminal_normal(const std::string& stty) {
    std::istringstream words(stty);
    std::string word, flags = " ";
    while (words >> word)
        flags += word + " ";
    for (const char* flag : {" icanon ", " echo ", " isig ", " icrnl ", " opost ", " ixon "})
        EXPECT_NE(flags.find(flag), std::string::npos) << flag << "missing in:\n" << stty;
}

TEST_F(TerminalDisplay, ShowsGlyphsAndColoursTakesKeysAndRestoresTheTerminal) {
    start(100, 30);
    ASSERT_TRUE(wait_for("Press any Key To Exit")) << pane(false);
    const std::string text = pane(false);
    EXPECT_NE(text.find("╔═══════════════════════════════════════╗"), std::string::npos) << text;
    EXPECT_NE(text.find("║    Auto Detect "), std::string::npos) << text;
    EXPECT_NE(text.find("╚═══════════════════════════════════════╝█"), std::string::npos) << text;
    EXPECT_NE(text.find(" ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀"), std::string::npos) << text;
    EXPECT_EQ(text.find("a line before the screen"), std::string::npos) << "under the full screen";

    // ANSI colour numbers (tmux reports 16-colour cells as 30-37, 90-97 and 40-47, 100-107). The
    // screen stands centred in the pane of 100 x 30: 10 columns left of it, 2 rows above.
    constexpr int LEFT = 10, TOP = 2;
    struct Case {
        int x, y;
        const char* glyph;
        int fg, bg;
    };
    const Case cases[] = {
        {0, 5, " ", 15, 4},    // the screen: white on blue
        {10, 4, "╔", 15, 1},   // the frame: white on red
        {15, 6, "A", 15, 13},  // the highlight: white on bright magenta
        {15, 7, "G", 0, 5},    // an item: black on magenta
        {51, 5, "█", 0, 4},    // the shadow: black glyph on the blue beneath
        {30, 13, "▀", 0, 4},   // the half-height shadow row
        {30, 24, "P", 0, 15},  // the status line: black on white
    };
    const Pane colours = capture();
    for (const Case& c : cases) {
        const PaneCell& cell = colours.at(LEFT + c.x, TOP + c.y);
        EXPECT_EQ(cell.glyph, c.glyph) << c.x << "," << c.y;
        EXPECT_EQ(cell.fg, c.fg) << c.x << "," << c.y;
        EXPECT_EQ(cell.bg, c.bg) << c.x << "," << c.y;
    }
    for (const auto& [x, y] : {std::pair{0, TOP + 5}, {LEFT - 1, TOP + 24}}) {
        const PaneCell& margin = colours.at(x, y);
        EXPECT_EQ(margin.glyph, " ") << x << "," << y << ": the margin round the screen";
        EXPECT_EQ(margin.bg, -1) << x << "," << y << ": in the terminal's own colours";
    }

    EXPECT_NE(text.find("DCC 08"), std::string::npos) << "a colour terminal is a colour VGA";
    tmux("send-keys Down");
    EXPECT_TRUE(wait_for("KEY 50E0")) << "the cursor block's Down arrow:\n" << pane(false);
    tmux("send-keys Escape");
    ASSERT_TRUE(wait_for("SHELL-AGAIN")) << pane(false);
    EXPECT_EQ(file("code"), "3\n");
    const std::string after = pane(false);
    EXPECT_NE(after.find("a line before the screen"), std::string::npos) << after;
    EXPECT_EQ(after.find("Auto Detect"), std::string::npos) << "the shell's screen is back";
    expect_terminal_normal(file("stty.after"));
}

// How each cell reads, as on a monochrome monitor: what shows light (normal or bold video, or a
// light background in reverse) and what shows nothing.
struct MonoCase {
    const char* what;
    int x, y;
    const char* glyph;
    bool reverse, bold, dim;
};

void expect_cells(const Pane& pane, const std::vector<MonoCase>& cases, const std::string& term) {
    for (const MonoCase& c : cases) {
        const PaneCell& cell = pane.at(c.x, c.y);
        const std::string where = term + ": " + c.what;
        EXPECT_EQ(cell.glyph, c.glyph) << where;
        EXPECT_EQ(cell.reverse, c.reverse) << where;
        EXPECT_EQ(cell.bold, c.bold) << where;
        EXPECT_EQ(cell.dim, c.dim) << where;
        // No colour but the terminal's own white on black, which 8 colours name.
        EXPECT_TRUE(cell.fg == -1 || cell.fg == 7) << where << ": foreground " << cell.fg;
        EXPECT_TRUE(cell.bg == -1 || cell.bg == 0) << where << ": background " << cell.bg;
    }
}

TEST_F(TerminalDisplay, TerminalWithoutColoursReadsAsAMonochromeMonitor) {
    start(80, 25, "xterm-mono");  // no colours and no dim rendition
    ASSERT_TRUE(wait_for("Press any Key To Exit")) << pane(false);
    EXPECT_NE(pane(false).find("DCC 07"), std::string::npos) << pane(false);
    expect_cells(capture(),
                 {
                     {"shadow 00 shows nothing", 10, 16, " ", false, false, false},
                     {"bar fill 87 light", 12, 16, "█", false, false, false},
                     {"bar half step 87 light", 15, 16, "▌", false, false, false},
                     {"empty bar 08 dark", 16, 16, " ", false, false, false},
                     {"mono highlight 8F a light bar", 21, 16, "L", true, false, false},
                     {"mono item 07", 31, 16, "I", false, false, false},
                     {"colour highlight DF bright", 15, 6, "A", false, true, false},
                     {"colour item 50 on a light bar", 15, 7, "G", true, false, false},
                     {"colour shadow 10 shows nothing", 51, 5, " ", false, false, false},
                     {"status F0", 30, 24, "P", true, false, false},
                     {"white on black 0F", 10, 21, "D", false, true, false},
                 },
                 "xterm-mono");
    tmux("send-keys Enter Enter");
    ASSERT_TRUE(wait_for("SHELL-AGAIN")) << pane(false);
    expect_terminal_normal(file("stty.after"));
}

TEST_F(TerminalDisplay, EightColoursShowTheGreysOfTheMonoSchemeAsAMonochromeMonitor) {
    start(80, 25, "screen");  // 8 colours and dim: a colour VGA still
    ASSERT_TRUE(wait_for("Press any Key To Exit")) << pane(false);
    EXPECT_NE(pane(false).find("DCC 08"), std::string::npos) << pane(false);
    const Pane cells = capture();
    expect_cells(cells,
                 {
                     {"shadow 00 shows nothing", 10, 16, " ", false, false, false},
                     {"bar fill 87 light", 12, 16, "█", false, false, false},
                     {"empty bar 08 dim", 16, 16, "█", false, false, true},
                     {"mono highlight 8F a light bar", 21, 16, "L", true, false, false},
                     {"mono item 07", 31, 16, "I", false, false, false},
                 },
                 "screen");
    EXPECT_EQ(cells.at(15, 7).fg, 0) << "a colour cell in the 8 colours: black";
    EXPECT_EQ(cells.at(15, 7).bg, 5) << "on magenta";
    tmux("send-keys Enter Enter");
    ASSERT_TRUE(wait_for("SHELL-AGAIN")) << pane(false);
    expect_terminal_normal(file("stty.after"));
}

// A locale that is not UTF-8 gets no byte it cannot show: the frames, the shadow and the bar in the
// terminal's line drawing (tmux shows its cells after SO), as single lines and the checker board
// where its line drawing has no double lines and no solid block (xterm's has neither).
TEST_F(TerminalDisplay, LocaleNotUtf8DrawsWithTheTerminalsLineDrawing) {
    start(80, 25, "xterm-256color", "", "C");
    ASSERT_TRUE(wait_for("Press any Key To Exit")) << pane(false);
    const std::string text = pane(true);
    for (unsigned char c : text)
        ASSERT_LT(c, 0x80) << "a byte the locale cannot show:\n" << text;
    EXPECT_NE(text.find("\x0El" + std::string(39, 'q') + "k"), std::string::npos) << text;
    EXPECT_NE(text.find("\x0E" + std::string(41, 'a')), std::string::npos) << "the shadow\n"
                                                                           << text;
    EXPECT_NE(text.find("Auto Detect"), std::string::npos) << text;
    tmux("send-keys Enter Enter");
    ASSERT_TRUE(wait_for("SHELL-AGAIN")) << pane(false);
    expect_terminal_normal(file("stty.after"));
}

TEST_F(TerminalDisplay, KeysFromAPipeWhileTheTerminalShowsTheScreen) {
    start(80, 25, "tmux-256color", "\\033[B\\033");
    ASSERT_TRUE(wait_for("SHELL-AGAIN")) << pane(false);
    EXPECT_EQ(file("code"), "3\n");
    EXPECT_NE(file("screen.log").find("KEY 50E0"), std::string::npos) << file("screen.log");
    EXPECT_EQ(pane(false).find("Auto Detect"), std::string::npos) << pane(false);
    expect_terminal_normal(file("stty.after"));
}

TEST_F(TerminalDisplay, SigtermRestoresTheTerminal) {
    start(80, 25);
    ASSERT_TRUE(wait_for("Press any Key To Exit")) << pane(false);
    ASSERT_TRUE(wait_for_file("pid"));
    const pid_t program = static_cast<pid_t>(std::stol(file("pid")));
    ASSERT_GT(program, 0);
    ASSERT_EQ(kill(program, SIGTERM), 0);
    ASSERT_TRUE(wait_for("SHELL-AGAIN")) << pane(false);
    EXPECT_EQ(file("code"), "143\n") << "ended by SIGTERM";
    EXPECT_EQ(pane(false).find("Auto Detect"), std::string::npos) << pane(false);
    expect_terminal_normal(file("stty.after"));
}

// The terminal is checked when the screen is taken over: what came before is printed, then the
// terminal, asked to grow and not growing (tmux does not honour the request), cannot show the
// screen. With a screen log the run goes on without the screen (refused without one: see
// tests/system/terminal/terminals_test.cpp).
TEST_F(TerminalDisplay, TooSmallTerminalWithAScreenLogRunsOnWithoutTheScreen) {
    start(79, 30);
    ASSERT_TRUE(wait_for_file("pid"));
    ASSERT_TRUE(wait_for("a line before the screen")) << pane(false);
    tmux("send-keys Enter Enter");
    ASSERT_TRUE(wait_for("SHELL-AGAIN")) << pane(false);
    EXPECT_EQ(file("code"), "3\n");
    EXPECT_EQ(file("stderr"),
              "ORVENTUP needs a terminal of at least 80 x 24; this one is 79 x 30.\n"
              "Make the window larger, or run without a screen: orventup --screen-log=FILE ...\n"
              "ORVENTUP runs on without a screen; the screen log shows it.\n");
    EXPECT_NE(file("screen.log").find("KEY 1C0D"), std::string::npos) << file("screen.log");
    EXPECT_EQ(pane(false).find("Auto Detect"), std::string::npos) << "nothing drawn";
    EXPECT_EQ(file("stty.after"), file("stty.before"));
}

}  // namespace

namespace {

// Standard output a file and keys from a pipe: nothing is drawn, the keys arrive one for each
// wait, and the screen log holds the screens.
TEST(HeadlessDisplay, KeysFromAPipeAndTheScreenLog) {
    test_support::ScratchDirectory directory;
    const std::string dir = directory.path();
    const std::string command =
        "printf '\\033[B\\033' | env ORV_TERMINAL_DEMO=1 ORV_DEMO_SCREEN_LOG=" +
        shell_quote(dir + "/screen.log") + " " + shell_quote(self_path()) + " > " +
        shell_quote(dir + "/out") + " 2>&1; echo $? > " + shell_quote(dir + "/code");
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(directory.read("code"), "3\n");
    const std::string out = directory.read("out");
    EXPECT_NE(out.find("a line before the screen\n"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "nothing drawn: " << out;
    const std::string log = directory.read("screen.log");
    EXPECT_EQ(log.rfind("--- screen at ", 0), 0u) << log;
    EXPECT_NE(log.find("          ╔═══════════════════════════════════════╗          "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("KEY 50E0"), std::string::npos) << "the Down arrow from the pipe:\n" << log;
}

}  // namespace
