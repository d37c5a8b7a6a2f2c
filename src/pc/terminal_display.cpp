// The terminal display with ncursesw. The text memory is the truth; the terminal mirrors it
// through a shadow copy of what was last drawn, and only the changed stretch of each row is drawn
// again. Redraws happen before the CPU halts (the idle hook), at most one every FRAME; a change
// that comes sooner gets a redraw event at the end of the frame, so the terminal never lags the
// text memory by more than FRAME even while the program keeps the CPU busy with short waits.
//
// When the terminal is taken over: at the first redraw after the program has changed its screen
// (a mode set, cursor, scroll, write or font call of the video BIOS, an attribute controller write,
// or a direct write that makes the text memory differ from what it held at start). Until then the
// terminal stays the shell's, so the messages the program prints before it sets up its screen
// (usage, refusals) appear as ordinary lines and stay there after it ends.
//
// Colours: with 16 colours the VGA colours map onto the terminal's 16 (VGA and ANSI order differ:
// VGA 1 is blue, ANSI 1 red); with 8, a bright foreground is drawn bold and a bright background as
// its dark colour. Without colours (a monochrome VGA) a background other than black shows in
// reverse video and a bright foreground bold. With blinking enabled (mode control bit 3) a cell
// with attribute bit 7 shows its plain background and does not blink. While the program blanks the
// display the terminal shows blank cells.
#include "pc/terminal_display.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "pc/cp437.h"
#include "pc/signals.h"
#include "pc/vga.h"

namespace pc {
namespace {

constexpr Time FRAME = NANOS_PER_SECOND / 60;
constexpr int VGA_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

enum class Colours { sixteen, eight, none };

struct Terminal {
    bool started = false;
    bool taken = false;
    unsigned generation = 0;  // idle hooks of an earlier start check this
    SCREEN* screen = nullptr;
    Colours colours = Colours::none;
    std::array<uint8_t, TEXT_CELLS * 2> at_start{};
    std::array<uint8_t, TEXT_CELLS * 2> drawn{};
    bool drawn_valid = false;
    bool drawn_blink = false, drawn_enabled = false;
    VgaCursor drawn_cursor{};
    int cursor_mode = -1;
    Time last_redraw = 0;
    EventId redraw_event = 0;
    bool redraw_set = false;
    std::array<std::array<short, 16>, 16> pairs{};
    int next_pair = 1;
    std::array<wchar_t, 256> glyphs{};
    int resize_fd = -1;
};
Terminal terminal;

bool same_cursor(const VgaCursor& a, const VgaCursor& b) {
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

void cell_draw(int row, int column, uint8_t c, uint8_t attribute) {
    int fg = attribute & 0x0F;
    int bg = attribute >> 4;
    if (terminal.drawn_blink) bg &= 7;
    if (!terminal.drawn_enabled) c = ' ', fg = 7, bg = 0;
    attr_t attrs = A_NORMAL;
    short pair = 0;
    switch (terminal.colours) {
        case Colours::sixteen:
            pair = pair_for(fg, bg);
            break;
        case Colours::eight:
            pair = pair_for(fg & 7, bg & 7);
            if (fg & 8) attrs |= A_BOLD;
            break;
        case Colours::none:
            if (bg != 0) {
                attrs |= A_REVERSE;
            } else if (fg & 8) {
                attrs |= A_BOLD;
            }
            break;
    }
    const wchar_t text[2] = {terminal.glyphs[c], L'\0'};
    cchar_t cell;
    setcchar(&cell, text, attrs, pair, nullptr);
    mvadd_wch(row, column, &cell);
}

void cursor_draw(const VgaCursor& cursor) {
    // A tall cursor (a block) shows as the terminal's very visible cursor.
    const int mode = !cursor.visible                                              ? 0
                     : (cursor.end_line & 0x1F) >= (cursor.start_line & 0x1F) + 6 ? 2
                                                                                  : 1;
    if (mode != terminal.cursor_mode) {
        curs_set(mode);
        terminal.cursor_mode = mode;
    }
    if (cursor.visible) move(cursor.row, cursor.column);
}

void redraw() {
    if (terminal.redraw_set) event_cancel(terminal.redraw_event);
    terminal.redraw_set = false;
    if (terminal.screen == nullptr) return;
    const uint8_t* text = vga_text();
    const bool blink = vga_blink_enabled(), enabled = vga_display_enabled();
    if (blink != terminal.drawn_blink || enabled != terminal.drawn_enabled)
        terminal.drawn_valid = false;
    terminal.drawn_blink = blink;
    terminal.drawn_enabled = enabled;
    for (int row = 0; row < TEXT_ROWS; ++row) {
        const int base = row * TEXT_COLUMNS * 2;
        int first = 0, last = TEXT_COLUMNS - 1;
        if (terminal.drawn_valid) {
            while (first <= last &&
                   std::memcmp(&text[base + first * 2], &terminal.drawn[base + first * 2], 2) == 0)
                ++first;
            while (last >= first &&
                   std::memcmp(&text[base + last * 2], &terminal.drawn[base + last * 2], 2) == 0)
                --last;
        }
        for (int column = first; column <= last; ++column)
            cell_draw(row, column, text[base + column * 2], text[base + column * 2 + 1]);
    }
    std::memcpy(terminal.drawn.data(), text, TEXT_CELLS * 2);
    terminal.drawn_valid = true;
    terminal.drawn_cursor = vga_cursor();
    cursor_draw(terminal.drawn_cursor);
    refresh();
    terminal.last_redraw = now();
}

bool redraw_needed() {
    return !terminal.drawn_valid ||
           std::memcmp(terminal.drawn.data(), vga_text(), TEXT_CELLS * 2) != 0 ||
           !same_cursor(terminal.drawn_cursor, vga_cursor()) ||
           terminal.drawn_blink != vga_blink_enabled() ||
           terminal.drawn_enabled != vga_display_enabled();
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

void resized() {
    resize_signal_drain();
    winsize size;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) resize_term(size.ws_row, size.ws_col);
    clearok(curscr, TRUE);
    terminal.drawn_valid = false;
    redraw();
}

void take_over() {
    terminal.taken = true;
    std::fflush(stdout);
    // The output side is what the terminal library sets up; keep its settings for every way out
    // (the input side, when it is this terminal too, was kept when its keys were first read).
    termios found;
    if (tcgetattr(STDOUT_FILENO, &found) == 0) terminal_guard_settings(STDOUT_FILENO, found);
    terminal.screen = newterm(nullptr, stdout, stdin);
    if (terminal.screen == nullptr) return;  // nothing to draw on: the program runs on unseen
    set_term(terminal.screen);
    raw();
    noecho();
    nonl();
    typeahead(-1);  // keys are ours to read; a waiting key must not cut a redraw short
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    if (has_colors() && start_color() == OK && COLORS >= 8) {
        terminal.colours = COLORS >= 16 ? Colours::sixteen : Colours::eight;
    }
    for (int c = 0; c < 256; ++c) {
        const wchar_t u = static_cast<wchar_t>(cp437_unicode(static_cast<uint8_t>(c)));
        terminal.glyphs[c] = wcwidth(u) == 1 ? u : L'?';
    }
    terminal_guard_escape(capability("sgr0") + capability("cnorm") + capability("rmcup"));
    terminal.resize_fd = resize_signal_fd();
    if (terminal.resize_fd >= 0)
        host_fd_watch(terminal.resize_fd, POLLIN, [](short) { resized(); });
    erase();
    terminal.drawn_valid = false;
}

void before_halt(unsigned generation) {
    if (!terminal.started || terminal.generation != generation) return;
    if (!terminal.taken) {
        if (!vga_screen_touched() &&
            std::memcmp(terminal.at_start.data(), vga_text(), TEXT_CELLS * 2) == 0)
            return;
        take_over();
    }
    if (terminal.screen == nullptr || !redraw_needed()) return;
    if (now() - terminal.last_redraw >= FRAME || !terminal.drawn_valid) {
        redraw();
    } else if (!terminal.redraw_set) {
        terminal.redraw_set = true;
        terminal.redraw_event = event_at(terminal.last_redraw + FRAME, [generation] {
            terminal.redraw_set = false;
            if (terminal.started && terminal.generation == generation) redraw();
        });
    }
}

}  // namespace

int terminal_prepare(Display* vga) {
    // Wide characters need a UTF-8 locale; the user's if it is one, else the C library's own.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        const char* type = std::getenv("TERM");
        std::fprintf(stderr, "ORVENTUP cannot drive the terminal type \"%s\".\n",
                     type != nullptr ? type : "");
        return 0;
    }
    // term.h defines the names columns and lines, hence width and height.
    int width = tigetnum("cols"), height = tigetnum("lines");
    winsize size;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        width = size.ws_col;
        height = size.ws_row;
    }
    const int colours = tigetnum("colors");
    del_curterm(cur_term);
    if (width < TEXT_COLUMNS || height < TEXT_ROWS) {
        std::fprintf(stderr,
                     "ORVENTUP needs a terminal of at least %d columns and %d rows; this one has "
                     "%d columns and %d rows.\n",
                     TEXT_COLUMNS, TEXT_ROWS, width, height);
        return 0;
    }
    *vga = colours >= 8 ? Display::colour_vga : Display::mono_vga;
    return 1;
}

void terminal_start() {
    terminal_stop();
    const unsigned generation = terminal.generation + 1;
    terminal = Terminal{};
    terminal.generation = generation;
    terminal.started = true;
    std::memcpy(terminal.at_start.data(), vga_text(), TEXT_CELLS * 2);
    idle_hook_add([generation] { before_halt(generation); });
}

void terminal_stop() {
    if (!terminal.started) return;
    terminal.started = false;
    if (terminal.redraw_set) event_cancel(terminal.redraw_event);
    terminal.redraw_set = false;
    if (terminal.resize_fd >= 0) host_fd_unwatch(terminal.resize_fd);
    if (terminal.screen != nullptr) {
        endwin();
        delscreen(terminal.screen);
        terminal.screen = nullptr;
        terminal_guard_escape("");
    }
}

}  // namespace pc
