// The terminal display with ncursesw. The text memory is the truth; the terminal mirrors it
// through a shadow copy of what was last drawn, and only the changed stretch of each row is drawn
// again. Redraws happen before the CPU halts (the idle hook), at most one every FRAME; a change
// that comes sooner gets a redraw event at the end of the frame, so the terminal never lags the
// text memory by more than FRAME even while the program keeps the CPU busy with short waits.
//
// When the terminal is taken over: when the program first changes its screen (a mode set, cursor,
// scroll, write or font call of the video BIOS, an attribute controller write), or at the first
// redraw after a direct write that makes the text memory differ from what it held at start. Until
// then the terminal stays the shell's and need not be able to show the screen at all, so the
// messages the program prints before it sets up its screen (usage, refusals) appear as ordinary
// lines in any terminal and stay there after it ends. At the take-over the terminal is checked:
// it must place the cursor and clear the screen, and hold 80 x 24 (a smaller one is asked to grow
// to 80 x 25 first); else the process ends with exit code 1 and a line that says what to do, or,
// with a screen log, runs on without a screen.
//
// Where the screen goes: a terminal of 25 rows or more shows all 25, centred both ways when it is
// larger; one of 24 rows shows 24 of them, leaving out the row that screen_view.h chooses at each
// redraw (a top border left out gives its title to the window title, where the terminal has
// one). A change of the window's size redraws the whole screen in its new place.
//
// The terminal drawn on is standard output's, or, when standard output goes elsewhere and the
// keys come from a terminal, the controlling terminal (/dev/tty). What the program writes on
// standard output while the screen is up is kept back and written after the terminal is given
// back: the shutdown's "\n\r" then starts the shell's line below what stood there before (and on
// a terminal without an alternate screen, the program's last screen is cleared first).
//
// Colours: with 16 colours the VGA colours map onto the terminal's 16 (VGA and ANSI order differ:
// VGA 1 is blue, ANSI 1 red); with 8, a bright foreground is drawn bold and a bright background as
// its dark colour, except that cells of greys only (the mono scheme's) are drawn as without
// colours, since 8 colours have no dark grey background. Without colours (a monochrome VGA) each
// cell reads as on a monochrome monitor (mono_cells.h). With blinking enabled (mode control bit 3)
// a cell with attribute bit 7 shows its plain background and does not blink. While the program
// blanks the display the terminal shows blank cells.
#include "host/terminal_display.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "host/cp437.h"
#include "host/mono_cells.h"
#include "host/screen_view.h"
#include "host/shown_text.h"
#include "host/signals.h"
#include "machine/platform.h"
#include "pc/dos.h"
#include "pc/vga.h"

namespace host {
namespace {

constexpr pc::Time FRAME = pc::NANOS_PER_SECOND / 60;
constexpr int VGA_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// The fewest rows that show the screen: all but the one row left out.
constexpr int VIEW_ROWS_FEWEST = pc::TEXT_ROWS - 1;
// Keeps the window's title, and gives it back (the title stack of xterm and its kind).
constexpr const char* TITLE_PUSH = "\x1b[22;2t";
constexpr const char* TITLE_POP = "\x1b[23;2t";
// How long a terminal asked to grow to 80 x 25 has to do it; window managers answer in well
// under this, and a terminal that ignores the request costs only this wait before the refusal.
constexpr std::chrono::milliseconds GROW_WAIT{1000};
constexpr int REFUSED_EXIT = 1;
constexpr const char* HOW_TO_GROW =
    "Make the window larger, or run without a screen: orventup --screen-log=FILE ...\n";
constexpr const char* HOW_TO_TERM =
    "Use another terminal, or run without a screen: orventup --screen-log=FILE ...\n";

enum class Colours { sixteen, eight, none };

struct Terminal {
    bool started = false;
    bool taken = false;
    bool without_screen_allowed = false;  // a screen log shows the screens instead
    unsigned generation = 0;              // idle hooks of an earlier start check this
    SCREEN* screen = nullptr;
    Colours colours = Colours::none;
    std::array<uint8_t, pc::TEXT_CELLS * 2> at_start{};
    std::array<uint8_t, pc::TEXT_CELLS * 2> drawn{};
    bool drawn_valid = false;
    bool drawn_blink = false, drawn_enabled = false;
    pc::VgaCursor drawn_cursor{};
    int cursor_mode = -1;
    pc::Time last_redraw = 0;
    pc::EventId redraw_event = 0;
    bool redraw_set = false;
    std::array<std::array<short, 16>, 16> pairs{};
    int next_pair = 1;
    std::array<wchar_t, 256> glyphs{};
    // Where the locale is not UTF-8: the terminal's line drawing for a code (nullptr: glyphs).
    std::array<const cchar_t*, 256> line_glyphs{};
    bool dim = false;        // the terminal has a dim rendition
    std::string clear_text;  // written at the end when there is no alternate screen
    std::string leave_text;  // what takes the terminal out of the full screen, on any way out
    int resize_fd = -1;
    // Where the screen stands on the terminal: its first row and column, and how many of its
    // rows show (all 25, or one fewer on a terminal of 24 rows).
    int top = 0, left = 0, view_rows = pc::TEXT_ROWS;
    // The screen row that each row of the view showed when last drawn.
    std::array<int, pc::TEXT_ROWS> drawn_source{};
    // The window title: what sets it (empty: the terminal has none), what keeps the window's own
    // before the first and gives it back at the end, and the title last set.
    std::string title_start, title_end, title_keep, title_restore;
    std::string title_shown;
};
Terminal terminal;
// The user's locale is UTF-8 (else the screen is drawn with the terminal's own line drawing).
bool locale_utf8 = true;

// The terminal drawn on: standard output's, else the controlling terminal when the keys come from
// a terminal (output redirected, or through a pipe to a pager or a log); -1 for none. Keys piped
// in with the output redirected are a script, not a user: it runs headless.
struct Output {
    bool opened = false;
    int fd = -1;
    FILE* file = nullptr;
};
Output output;

int output_fd() {
    if (!output.opened) {
        output.opened = true;
        if (isatty(STDOUT_FILENO)) {
            output.fd = STDOUT_FILENO;
            output.file = stdout;
        } else if (isatty(STDIN_FILENO)) {
            output.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (output.fd >= 0) output.file = fdopen(output.fd, "r+");
            if (output.file == nullptr && output.fd >= 0) close(output.fd);
            if (output.file == nullptr) output.fd = -1;
        }
    }
    return output.fd;
}

bool same_cursor(const pc::VgaCursor& a, const pc::VgaCursor& b) {
    return a.visible == b.visible && a.column == b.column && a.row == b.row &&
           a.start_line == b.start_line && a.end_line == b.end_line;
}

short pair_for(int fg, int bg) {
    short& pair = terminal.pairs[fg][bg];
    if (pair != 0) return pair;
    if (terminal.next_pair >= COLOR_PAIRS) return (fg > 7 || bg > 7) ? pair_for(fg & 7, bg & 7) : 0;
    pair = static_cast<short>(terminal.next_pair++);
    const auto ansi = [](int vga) { return static_cast<short>(VGA_TO_ANSI[vga & 7] + (vga & 8)); };
    init_pair(pair, ansi(fg), ansi(bg));
    return pair;
}

// The rendition of a cell without colours; c becomes a blank where nothing is to show.
attr_t mono_attributes(uint8_t& c, uint8_t attribute) {
    const MonoLook look = mono_look(c, attribute);
    switch (look) {
        case MonoLook::blank:
            c = ' ';
            return A_NORMAL;
        case MonoLook::blank_reverse:
            c = ' ';
            return A_REVERSE;
        case MonoLook::dim:
            if (terminal.dim) return A_DIM;
            // Without dim, dim text shows plain and a dim block (a bar's empty cell) blank.
            if (mono_block_glyph(c)) c = ' ';
            return A_NORMAL;
        case MonoLook::normal:
            return A_NORMAL;
        case MonoLook::bold:
            return A_BOLD;
        case MonoLook::reverse:
            return A_REVERSE;
    }
    return A_NORMAL;
}

void cell_draw(int row, int column, uint8_t c, uint8_t attribute) {
    int fg = attribute & 0x0F;
    int bg = attribute >> 4;
    if (terminal.drawn_blink) bg &= 7;
    if (!terminal.drawn_enabled) c = ' ', fg = 7, bg = 0;
    attr_t attrs = A_NORMAL;
    short pair = 0;
    const auto grey = [](int colour) { return (colour & 7) == 0 || (colour & 7) == 7; };
    switch (terminal.colours) {
        case Colours::sixteen:
            pair = pair_for(fg, bg);
            break;
        case Colours::eight:
            if (!grey(fg) || !grey(bg)) {
                pair = pair_for(fg & 7, bg & 7);
                if (fg & 8) attrs |= A_BOLD;
                break;
            }
            [[fallthrough]];
        case Colours::none:
            attrs = mono_attributes(c, static_cast<uint8_t>(bg << 4 | fg));
            break;
    }
    wchar_t text[CCHARW_MAX + 1] = {terminal.glyphs[c], L'\0'};
    if (const cchar_t* line = terminal.line_glyphs[c]) {
        attr_t line_attrs = A_NORMAL;
        short line_pair = 0;
        if (getcchar(line, text, &line_attrs, &line_pair, nullptr) == OK)
            attrs |= line_attrs & A_ALTCHARSET;
    }
    cchar_t cell;
    setcchar(&cell, text, attrs, pair, nullptr);
    mvadd_wch(row, column, &cell);
}

// The cursor, on row view_row of the view (-1: its row is left out).
void cursor_draw(const pc::VgaCursor& cursor, int view_row) {
    const bool shown = cursor.visible && view_row >= 0;
    // A tall cursor (a block) shows as the terminal's very visible cursor.
    const int mode = !shown                                                       ? 0
                     : (cursor.end_line & 0x1F) >= (cursor.start_line & 0x1F) + 6 ? 2
                                                                                  : 1;
    if (mode != terminal.cursor_mode) {
        curs_set(mode);
        terminal.cursor_mode = mode;
    }
    if (shown) move(terminal.top + view_row, terminal.left + cursor.column);
}

// Shows title as the window title, once for each new one. The first time, the window's own title
// is kept, and giving it back joins what every way out writes.
void title_show(const std::string& title) {
    if (terminal.title_start.empty() || title.empty() || title == terminal.title_shown) return;
    const bool first = terminal.title_shown.empty();
    const std::string text = (first ? terminal.title_keep : std::string()) + terminal.title_start +
                             title + terminal.title_end;
    if (write(output.fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return;
    if (first) terminal_guard_escape(terminal.leave_text + terminal.title_restore, output.fd);
    terminal.title_shown = title;
}

void redraw() {
    if (terminal.redraw_set) pc::event_cancel(terminal.redraw_event);
    terminal.redraw_set = false;
    if (terminal.screen == nullptr) return;
    const uint8_t* text = pc::vga_text();
    const bool blink = pc::vga_blink_enabled(), enabled = pc::vga_display_enabled();
    if (blink != terminal.drawn_blink || enabled != terminal.drawn_enabled)
        terminal.drawn_valid = false;
    terminal.drawn_blink = blink;
    terminal.drawn_enabled = enabled;
    const pc::VgaCursor cursor = pc::vga_cursor();
    const int left_out = terminal.view_rows == pc::TEXT_ROWS
                             ? -1
                             : view_row_left_out(text, cursor.visible ? cursor.row : -1);
    int cursor_view_row = -1;
    for (int view_row = 0; view_row < terminal.view_rows; ++view_row) {
        const int row = left_out >= 0 && view_row >= left_out ? view_row + 1 : view_row;
        if (row == cursor.row) cursor_view_row = view_row;
        const int base = row * pc::TEXT_COLUMNS * 2;
        int first = 0, last = pc::TEXT_COLUMNS - 1;
        if (terminal.drawn_valid && terminal.drawn_source[view_row] == row) {
            while (first <= last &&
                   std::memcmp(&text[base + first * 2], &terminal.drawn[base + first * 2], 2) == 0)
                ++first;
            while (last >= first &&
                   std::memcmp(&text[base + last * 2], &terminal.drawn[base + last * 2], 2) == 0)
                --last;
        }
        for (int column = first; column <= last; ++column)
            cell_draw(terminal.top + view_row, terminal.left + column, text[base + column * 2],
                      text[base + column * 2 + 1]);
        terminal.drawn_source[view_row] = row;
    }
    std::memcpy(terminal.drawn.data(), text, pc::TEXT_CELLS * 2);
    terminal.drawn_valid = true;
    terminal.drawn_cursor = cursor;
    cursor_draw(cursor, cursor_view_row);
    refresh();
    if (left_out == 0) title_show(view_title(text));
    terminal.last_redraw = pc::now();
}

bool redraw_needed() {
    return !terminal.drawn_valid ||
           std::memcmp(terminal.drawn.data(), pc::vga_text(), pc::TEXT_CELLS * 2) != 0 ||
           !same_cursor(terminal.drawn_cursor, pc::vga_cursor()) ||
           terminal.drawn_blink != pc::vga_blink_enabled() ||
           terminal.drawn_enabled != pc::vga_display_enabled();
}

std::string capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
    std::string text;
    for (const char* p = value; *p != '\0'; ++p) {  // padding "$<5>" is for old terminals only
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        text += *p;
    }
    return text;
}

// Where the screen stands on a terminal of the size ncurses has now.
void place() {
    terminal.view_rows = LINES >= pc::TEXT_ROWS ? pc::TEXT_ROWS : VIEW_ROWS_FEWEST;
    terminal.top = std::max(0, (LINES - pc::TEXT_ROWS) / 2);
    terminal.left = std::max(0, (COLS - pc::TEXT_COLUMNS) / 2);
}

void resized() {
    resize_signal_drain();
    winsize size;
    if (ioctl(output.fd, TIOCGWINSZ, &size) == 0) resize_term(size.ws_row, size.ws_col);
    place();
    erase();  // the margins round the screen, wherever it stood before
    clearok(curscr, TRUE);
    terminal.drawn_valid = false;
    redraw();
}

// The terminal's size now: the window's, else what terminfo says (setupterm done).
void size_read(int& width, int& height) {
    // term.h defines the names columns and lines, hence width and height.
    width = tigetnum("cols");
    height = tigetnum("lines");
    winsize size;
    if (ioctl(output.fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        width = size.ws_col;
        height = size.ws_row;
    }
}

bool big_enough(int width, int height) {
    return width >= pc::TEXT_COLUMNS && height >= VIEW_ROWS_FEWEST;
}

// Asks the terminal to grow to at least 80 x 25, the whole screen (the window-size request most
// terminal emulators honour), and waits up to GROW_WAIT for a size that is enough (80 x 24).
void grow(int& width, int& height) {
    char request[32];
    const int length =
        std::snprintf(request, sizeof request, "\x1b[8;%d;%dt", std::max(height, pc::TEXT_ROWS),
                      std::max(width, pc::TEXT_COLUMNS));
    if (write(output.fd, request, static_cast<size_t>(length)) != length) return;
    const int resize_fd = resize_signal_fd();
    const auto deadline = std::chrono::steady_clock::now() + GROW_WAIT;
    while (!big_enough(width, height)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd resized_fd{resize_fd, POLLIN, 0};
        // A slice at a time: without the signal's pipe the size is read again after each.
        poll(&resized_fd, resize_fd >= 0 ? 1 : 0,
             static_cast<int>(std::min<long>(left.count(), 50)));
        if (resize_fd >= 0) resize_signal_drain();
        size_read(width, height);
    }
}

// Why this terminal cannot show the screen (a message of lines within 80 columns), or empty when
// it can.
std::string refusal() {
    int error = 0;
    const char* type = std::getenv("TERM");
    // Cut short, so that the line stays within 80 columns.
    const std::string type_text =
        shown_text(std::string(type != nullptr ? type : "").substr(0, 20));
    if (setupterm(nullptr, output.fd, &error) != OK)
        return "ORVENTUP cannot drive the terminal type \"" + type_text + "\".\n" + HOW_TO_TERM;
    std::string text;
    if (capability("cup").empty() || capability("clear").empty()) {
        text = "ORVENTUP cannot place the cursor on the terminal type \"" + type_text + "\".\n" +
               HOW_TO_TERM;
    } else {
        int width = 0, height = 0;
        size_read(width, height);
        if (!big_enough(width, height)) grow(width, height);
        if (!big_enough(width, height)) {
            char line[128];
            std::snprintf(line, sizeof line,
                          "ORVENTUP needs a terminal of at least %d x %d; this one is %d x %d.\n",
                          pc::TEXT_COLUMNS, VIEW_ROWS_FEWEST, width, height);
            text = std::string(line) + HOW_TO_GROW;
        }
    }
    del_curterm(cur_term);
    return text;
}

// The glyph where this terminal's line drawing has it, else the one it stands in for (the single
// line for a double one, the checker board for a block: most terminals have neither of the
// first).
const cchar_t* drawn_or(const cchar_t* glyph, const cchar_t* instead) {
    wchar_t text[CCHARW_MAX + 1] = {};
    attr_t attrs = A_NORMAL;
    short pair = 0;
    if (getcchar(glyph, text, &attrs, &pair, nullptr) != OK) return instead;
    // The terminal's line drawing is the pairs of its acsc: each letter that it draws, then the
    // character that draws it.
    const std::string pairs = capability("acsc");
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        if (static_cast<wchar_t>(static_cast<unsigned char>(pairs[i])) == text[0]) return glyph;
    }
    return instead;
}

// The terminal's line drawing (its alternate character set, through ncurses) that stands for a
// code page 437 character where the locale is not UTF-8: the frames, the blocks of shadows and
// bars, the menu's check mark (a diamond), a few symbols; nullptr for a character it has none for.
const cchar_t* line_drawing(uint8_t c) {
    switch (c) {
        case 0xB3:
            return WACS_VLINE;
        case 0xB4:
        case 0xB5:
            return WACS_RTEE;
        case 0xB6:
        case 0xB9:
            return drawn_or(WACS_D_RTEE, WACS_RTEE);
        case 0xB7:
        case 0xB8:
        case 0xBF:
            return WACS_URCORNER;
        case 0xBA:
            return drawn_or(WACS_D_VLINE, WACS_VLINE);
        case 0xBB:
            return drawn_or(WACS_D_URCORNER, WACS_URCORNER);
        case 0xBC:
            return drawn_or(WACS_D_LRCORNER, WACS_LRCORNER);
        case 0xBD:
        case 0xBE:
        case 0xD9:
            return WACS_LRCORNER;
        case 0xC0:
        case 0xD3:
        case 0xD4:
            return WACS_LLCORNER;
        case 0xC1:
        case 0xD0:
            return WACS_BTEE;
        case 0xC2:
        case 0xD2:
            return WACS_TTEE;
        case 0xC3:
        case 0xC6:
            return WACS_LTEE;
        case 0xC4:
            return WACS_HLINE;
        case 0xC5:
        case 0xD7:
        case 0xD8:
            return WACS_PLUS;
        case 0xC7:
        case 0xCC:
            return drawn_or(WACS_D_LTEE, WACS_LTEE);
        case 0xC8:
            return drawn_or(WACS_D_LLCORNER, WACS_LLCORNER);
        case 0xC9:
            return drawn_or(WACS_D_ULCORNER, WACS_ULCORNER);
        case 0xCA:
        case 0xCF:
            return drawn_or(WACS_D_BTEE, WACS_BTEE);
        case 0xCB:
        case 0xD1:
            return drawn_or(WACS_D_TTEE, WACS_TTEE);
        case 0xCD:
            return drawn_or(WACS_D_HLINE, WACS_HLINE);
        case 0xCE:
            return drawn_or(WACS_D_PLUS, WACS_PLUS);
        case 0xD5:
        case 0xD6:
        case 0xDA:
            return WACS_ULCORNER;
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF:
            return drawn_or(WACS_BLOCK, WACS_CKBOARD);
        case 0xB0:
            return WACS_BOARD;
        case 0xB1:
        case 0xB2:
            return WACS_CKBOARD;
        case 0x04:
        case 0xFB:
            return WACS_DIAMOND;
        case 0x07:
        case 0xF9:
        case 0xFA:
        case 0xFE:
            return WACS_BULLET;
        case 0xF8:
            return WACS_DEGREE;
        case 0xF1:
            return WACS_PLMINUS;
        case 0xF2:
            return WACS_GEQUAL;
        case 0xF3:
            return WACS_LEQUAL;
        case 0xE3:
            return WACS_PI;
        case 0x9C:
            return WACS_STERLING;
        case 0x18:
        case 0x1E:
            return WACS_UARROW;
        case 0x19:
        case 0x1F:
            return WACS_DARROW;
        case 0x1A:
        case 0x10:
            return WACS_RARROW;
        case 0x1B:
        case 0x11:
            return WACS_LARROW;
        default:
            return nullptr;
    }
}

// How this terminal sets its window title: its own status line where terminfo names one, else
// the title sequence of the terminal emulators that claim xterm (and of screen and tmux, which
// take it for a window's title); none on a console.
void title_way_find() {
    const char* type = std::getenv("TERM");
    const std::string name = type != nullptr ? type : "";
    bool xterm_kind = false;
    for (const char* kind : {"xterm", "rxvt", "screen", "tmux"})
        xterm_kind = xterm_kind || name.rfind(kind, 0) == 0;
    if (tigetflag("hs") > 0 && !capability("tsl").empty()) {
        terminal.title_start = capability("tsl");
        terminal.title_end = capability("fsl");
        terminal.title_restore = capability("dsl");
    } else if (xterm_kind) {
        // Made, then moved in: GCC 12 at -O3 takes the assignment of a literal for an
        // overlapping copy (-Wrestrict), which stops a Release build with warnings as errors.
        terminal.title_start = std::string("\x1b]2;");
        terminal.title_end = std::string("\x07");
    }
    // These keep a stack of titles: the window's own comes back as it was, not blank.
    if (xterm_kind && !terminal.title_start.empty()) {
        terminal.title_keep = std::string(TITLE_PUSH);
        terminal.title_restore = std::string(TITLE_POP);
    }
}

void take_over() {
    terminal.taken = true;
    std::fflush(stdout);
    const std::string refused = refusal();
    if (!refused.empty()) {
        std::fputs(refused.c_str(), stderr);
        if (terminal.without_screen_allowed) {
            std::fputs("ORVENTUP runs on without a screen; the screen log shows it.\n", stderr);
            return;
        }
        dos_exit(REFUSED_EXIT);
    }
    // The output side is what the terminal library sets up; keep its settings for every way out
    // (the input side, when it is this terminal too, was kept when its keys were first read).
    termios found;
    if (tcgetattr(output.fd, &found) == 0) terminal_guard_settings(output.fd, found);
    terminal.screen =
        newterm(nullptr, output.file, output.fd == STDOUT_FILENO ? stdin : output.file);
    if (terminal.screen == nullptr) return;  // nothing to draw on: the program runs on unseen
    set_term(terminal.screen);
    raw();
    noecho();
    nonl();
    typeahead(-1);  // keys are ours to read; a waiting key must not cut a redraw short
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    if (has_colors() && start_color() == OK && COLORS >= 8) {
        // The margins round the screen, on a terminal larger than it, in the terminal's own
        // colours (pair 0), not in black.
        use_default_colors();
        terminal.colours = COLORS >= 16 ? Colours::sixteen : Colours::eight;
    }
    terminal.dim = (termattrs() & A_DIM) != 0;
    // Each code as its Unicode character, where the locale can show it in one cell; where the
    // locale is not UTF-8, the frames and blocks in the terminal's line drawing instead.
    for (int c = 0; c < 256; ++c) {
        const wchar_t u = static_cast<wchar_t>(cp437_unicode(static_cast<uint8_t>(c)));
        terminal.glyphs[c] = wcwidth(u) == 1 ? u : L'?';
        if (!locale_utf8) terminal.line_glyphs[c] = line_drawing(static_cast<uint8_t>(c));
    }
    // Without an alternate screen the program's last screen would stay under the shell's lines.
    if (capability("rmcup").empty()) terminal.clear_text = capability("clear");
    terminal.leave_text =
        capability("sgr0") + capability("cnorm") + capability("rmcup") + terminal.clear_text;
    terminal_guard_escape(terminal.leave_text, output.fd);
    title_way_find();
    place();
    pc::console_echo_hold(true);
    terminal.resize_fd = resize_signal_fd();
    if (terminal.resize_fd >= 0)
        pc::host_fd_watch(terminal.resize_fd, POLLIN, [](short) { resized(); });
    erase();
    terminal.drawn_valid = false;
}

void before_halt(unsigned generation) {
    if (!terminal.started || terminal.generation != generation) return;
    if (!terminal.taken) {
        if (!pc::vga_screen_touched() &&
            std::memcmp(terminal.at_start.data(), pc::vga_text(), pc::TEXT_CELLS * 2) == 0)
            return;
        take_over();
    }
    if (terminal.screen == nullptr || !redraw_needed()) return;
    if (pc::now() - terminal.last_redraw >= FRAME || !terminal.drawn_valid) {
        redraw();
    } else if (!terminal.redraw_set) {
        terminal.redraw_set = true;
        terminal.redraw_event = pc::event_at(terminal.last_redraw + FRAME, [generation] {
            terminal.redraw_set = false;
            if (terminal.started && terminal.generation == generation) redraw();
        });
    }
}

}  // namespace

bool terminal_output_available() {
    return output_fd() >= 0;
}

void terminal_prepare(pc::Display* vga) {
    // The user's locale says what the terminal shows: UTF-8, or else a character set whose own
    // characters are shown and whose terminal draws lines with its alternate character set.
    std::setlocale(LC_CTYPE, "");
    locale_utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    int error = 0;
    if (output_fd() < 0 || setupterm(nullptr, output.fd, &error) != OK) return;
    const int colours = tigetnum("colors");
    del_curterm(cur_term);
    *vga = colours >= 8 ? pc::Display::colour_vga : pc::Display::mono_vga;
}

void terminal_start(bool without_screen_allowed) {
    terminal_stop();
    const unsigned generation = terminal.generation + 1;
    terminal = Terminal{};
    terminal.generation = generation;
    terminal.started = true;
    terminal.without_screen_allowed = without_screen_allowed;
    if (output_fd() < 0) return;
    std::memcpy(terminal.at_start.data(), pc::vga_text(), pc::TEXT_CELLS * 2);
    pc::vga_first_touch_hook([generation] {
        if (terminal.started && terminal.generation == generation && !terminal.taken) take_over();
    });
    pc::idle_hook_add([generation] { before_halt(generation); });
}

bool terminal_drawing() {
    return terminal.started && terminal.screen != nullptr;
}

void terminal_stop() {
    if (!terminal.started) return;
    terminal.started = false;
    if (terminal.redraw_set) pc::event_cancel(terminal.redraw_event);
    terminal.redraw_set = false;
    if (terminal.resize_fd >= 0) pc::host_fd_unwatch(terminal.resize_fd);
    if (terminal.screen != nullptr) {
        endwin();
        if (!terminal.title_shown.empty()) {
            ssize_t ignored =
                write(output.fd, terminal.title_restore.data(), terminal.title_restore.size());
            (void)ignored;
        }
        if (!terminal.clear_text.empty()) {
            ssize_t ignored =
                write(output.fd, terminal.clear_text.data(), terminal.clear_text.size());
            (void)ignored;
        }
        delscreen(terminal.screen);
        terminal.screen = nullptr;
        terminal_guard_escape("");
        pc::console_echo_hold(false);
    }
}

}  // namespace host
