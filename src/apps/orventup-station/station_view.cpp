// What the station shows: a live table of the ports in a terminal (ncursesw), or one plain line per
// event when standard output is not a terminal.
#include "apps/orventup-station/station_view.h"

#include <curses.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "host/shown_text.h"

namespace station {
namespace {

constexpr int BAR_CELLS = 8;

// Every text from outside (a device path, a port's name, a modem's answer, a child's reason) is
// shown through this: no byte of it can command the terminal.
std::string shown(const std::string& text) {
    return host::shown_text(text);
}
// Above this width the table also shows each port's device and more of its result.
constexpr int WIDE_COLUMNS = 110;
constexpr short PAIR_TITLE = 1, PAIR_GOOD = 2, PAIR_BAD = 3, PAIR_SELECTED = 4;

bool table_started = false;

std::string cut(const std::string& text, size_t width) {
    std::string shown = text.size() > width ? text.substr(0, width) : text;
    shown.resize(width, ' ');
    return shown;
}

std::string clock_text(double seconds) {
    const long s = seconds < 0 ? 0 : seconds > 359999 ? 359999 : static_cast<long>(seconds);
    char text[48];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%02ld:%02ld", s / 60, s % 60);
    }
    return text;
}

// The port's words for the row: what runs, else its state, in the column's width.
std::string row_words(const Port& port, size_t width) {
    std::string words = port_short_words(port);
    if (words.size() > width) words = port_state_short(port.state);
    return words;
}

// The line above the table: the ports that need a hand, by what they need.
std::string attention_line(const Station& station, int& count) {
    std::string pull, recover;
    count = 0;
    for (const Port& port : station.ports) {
        if (port_state_to_pull(port.state)) {
            // Appended piece by piece: "literal" + a string made here is what GCC 12 at -O3 takes
            // for an overlapping copy (-Wrestrict), see short_name.
            pull.append(" ").append(shown(port.name)).append(" (");
            pull.append(port_state_short(port.state)).append(")");
            ++count;
        } else if (port_state_to_recover(port.state)) {
            recover.append(" ").append(shown(port.name));
            ++count;
        }
    }
    if (count == 0) return "";
    std::string line = " Attend to " + std::to_string(count) + ":";
    if (!pull.empty()) line += " pull" + pull;
    if (!pull.empty() && !recover.empty()) line += ";";
    if (!recover.empty()) line += " recover" + recover;
    return line;
}

int percent(const Port& port) {
    return port.records > 0 ? port.record * 100 / port.records : 0;
}

std::string bar(const Port& port) {
    const int filled = port.records > 0 ? port.record * BAR_CELLS / port.records : 0;
    return std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(BAR_CELLS - filled), '.');
}

short colour_of(const Port& port) {
    if (port.pid > 0 && port.child != ChildKind::probe) return 0;
    if (port_state_to_pull(port.state) || port_state_to_recover(port.state)) return PAIR_BAD;
    if (port.state == PortState::upgraded || port.state == PortState::recovered ||
        port.state == PortState::already_upgraded)
        return PAIR_GOOD;
    return 0;
}

// The part of a port's name that tells it apart in a narrow column: the adapter's serial part of
// a by-id name (usb-MAKER_PRODUCT_SERIAL-if00-port0), else the end of the name.
std::string short_name(const std::string& name, size_t width) {
    std::string shown = name;
    if (name.rfind("usb-", 0) == 0 && name.size() > width) {
        const size_t interface = name.rfind("-if");
        const size_t serial = name.rfind('_', interface);
        if (interface != std::string::npos && serial != std::string::npos && serial < interface) {
            shown = name.substr(serial + 1, interface - serial - 1);
            const std::string tail = name.substr(interface + 3);
            // A second interface of the same adapter: its number too.
            if (tail.rfind("00", 0) != 0) shown.append(":").append(tail, 0, tail.find('-'));
        }
    }
    // Appended rather than "~" + the end: GCC 12 at -O3 takes that insertion for an overlapping
    // copy (-Wrestrict), a false positive that stops a Release build with warnings as errors.
    if (shown.size() > width) {
        std::string end = "~";
        end.append(shown, shown.size() - (width - 1), std::string::npos);
        shown = end;
    }
    return shown;
}

// text on rows from row on, at most rows of them, cut where the screen ends; the rows used.
int put_wrapped(int row, int rows, const std::string& raw) {
    const std::string text = host::shown_text(raw);
    const size_t width = static_cast<size_t>(COLS > 1 ? COLS - 1 : 1);
    int used = 0;
    for (size_t at = 0; used < rows && (at < text.size() || used == 0); at += width) {
        mvaddnstr(row + used, 0, text.c_str() + std::min(at, text.size()), static_cast<int>(width));
        clrtoeol();
        ++used;
    }
    return used;
}

void put_row(int row, const std::string& text, short pair, bool bold) {
    if (pair != 0) attron(COLOR_PAIR(pair));
    if (bold) attron(A_BOLD);
    // The last cell of the last row is left alone: writing it would scroll the screen.
    mvaddnstr(row, 0, host::shown_text(text).c_str(), row == LINES - 1 ? COLS - 1 : COLS);
    clrtoeol();
    if (bold) attroff(A_BOLD);
    if (pair != 0) attroff(COLOR_PAIR(pair));
}

}  // namespace

bool view_table_start() {
    if (initscr() == nullptr) return false;
    table_started = true;
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    curs_set(0);
    if (has_colors()) {
        start_color();
        use_default_colors();
        init_pair(PAIR_TITLE, COLOR_BLACK, COLOR_CYAN);
        init_pair(PAIR_GOOD, COLOR_GREEN, -1);
        init_pair(PAIR_BAD, COLOR_RED, -1);
        init_pair(PAIR_SELECTED, COLOR_BLACK, COLOR_WHITE);
    }
    return true;
}

void view_table_stop() {
    if (!table_started) return;
    endwin();
    table_started = false;
}

int view_table_key() {
    return getch();
}

void view_table_bell(Station& station) {
    for (Port& port : station.ports) {
        const bool calls = port_state_to_pull(port.state) || port_state_to_recover(port.state);
        if (calls && !port.bell_rung && station.settings.bell) beep();
        port.bell_rung = calls;
    }
}

void view_table_draw(const Station& station, size_t selected, const std::string& prompt) {
    const bool wide = COLS >= WIDE_COLUMNS;
    const size_t stage_width = wide ? 40 : SHORT_WORDS;
    erase();
    const double now = monotonic();
    const double wall = now - station.started;
    int running = 0;
    for (const Port& port : station.ports)
        running += port.pid > 0 && port.child != ChildKind::probe ? 1 : 0;
    std::string title = " orventup-station: " + std::to_string(station.ports.size()) + " ports" +
                        ", " + std::to_string(running) + " running" +
                        (station.settings.loop ? ", loop" : "") +
                        (station.settings.auto_recover ? ", auto-recover" : "") +
                        (station.stopping ? ", stopping after the passes running" : "");
    const std::string clock = clock_text(wall) + " ";
    if (title.size() + clock.size() < static_cast<size_t>(COLS))
        title += std::string(static_cast<size_t>(COLS) - title.size() - clock.size(), ' ');
    put_row(0, title + clock, PAIR_TITLE, false);
    int attending = 0;
    const std::string attention = attention_line(station, attending);
    if (attending > 0) put_row(1, attention, PAIR_BAD, true);
    std::string head = cut("Port", 9) + " " + (wide ? cut("Device", 20) + " " : "") +
                       cut("Stage / result", stage_width) + " " + cut("Progress", 8) + " " +
                       (wide ? cut("   %", 4) + " " : "") + cut("Before", 13) + " " +
                       cut("After", 13) + " " + cut(" Time", 5) + " " + cut(" /h", 3) + " " +
                       cut("Ok/Fl", 5);
    put_row(2, head, 0, true);
    // The rows that fit, the selected one among them; below them the totals of every port and the
    // selected port's whole device and last result.
    constexpr int DETAIL_ROWS = 6;  // the blank, the totals, two of the device, two of the result
    const size_t visible = static_cast<size_t>(std::max(1, LINES - 3 - DETAIL_ROWS - 1));
    size_t first = 0;
    if (selected >= visible) first = selected - visible + 1;
    if (first + visible > station.ports.size())
        first = station.ports.size() > visible ? station.ports.size() - visible : 0;
    int row = 3;
    Tally total;
    for (size_t i = 0; i < station.ports.size(); ++i) {
        const Port& port = station.ports[i];
        total.upgraded += port.tally.upgraded;
        total.already_upgraded += port.tally.already_upgraded;
        total.recovered += port.tally.recovered;
        total.failed += port.tally.failed;
        total.waiting += port.tally.waiting;
        const bool passing = port.pid > 0 && port.child != ChildKind::probe;
        if (i < first || i >= first + visible) continue;
        char pct[16];
        std::snprintf(pct, sizeof pct, "%3d%%", percent(port));
        const double elapsed = passing ? now - port.pass_started : port.last_pass_seconds;
        const std::string ok_failed = std::to_string(port.tally.upgraded + port.tally.recovered) +
                                      "/" + std::to_string(port.tally.failed);
        const int per_hour =
            wall >= 1 ? std::min(999, static_cast<int>(port.run_passes * 3600.0 / wall)) : 0;
        char hourly[16];
        std::snprintf(hourly, sizeof hourly, "%3d", per_hour);
        const bool bar_shown = passing && port.records > 0;
        std::string text =
            cut(short_name(port.name, 9), 9) + " " + (wide ? cut(port.device, 20) + " " : "") +
            cut(wide ? port_words(port) : row_words(port, stage_width), stage_width) + " " +
            (bar_shown ? bar(port) : std::string(8, ' ')) + " " +
            (wide ? (bar_shown ? std::string(pct) : std::string(4, ' ')) + " " : std::string()) +
            cut(port.version_before, 13) + " " + cut(port.version_after, 13) + " " +
            cut(elapsed >= 0 ? clock_text(elapsed) : "", 5) + " " + cut(hourly, 3) + " " +
            cut(ok_failed, 5);
        put_row(row++, text, i == selected ? PAIR_SELECTED : colour_of(port), false);
    }
    row = 3 + static_cast<int>(visible) + 1;
    std::string totals = "Total: " + std::to_string(total.upgraded) + " upgraded, " +
                         std::to_string(total.already_upgraded) + " already, " +
                         std::to_string(total.recovered) + " recovered, " +
                         std::to_string(total.failed) + " failed, " +
                         std::to_string(total.waiting) + " waiting";
    if (station.ports.size() > visible)
        totals += "; rows " + std::to_string(first + 1) + "-" +
                  std::to_string(std::min(first + visible, station.ports.size())) + "/" +
                  std::to_string(station.ports.size());
    put_row(row++, totals, 0, true);
    if (selected < station.ports.size() && row < LINES - 1) {
        const Port& port = station.ports[selected];
        std::string device = "Device: " + port.device;
        if (!port.stable_name.empty() && port.stable_name != port.device)
            device += " (" + port.stable_name + ")";
        if (!port.usb_serial.empty()) device += ", serial " + port.usb_serial;
        row += put_wrapped(row, std::min(2, LINES - 1 - row), shown(device));
        std::string last = port.pid > 0 && port.child != ChildKind::probe ? port_short_words(port)
                                                                          : port_words(port);
        if (port_recoverable(port)) last += "; or: " + port_recovery_command(station, port);
        row += put_wrapped(row, std::min(2, LINES - 1 - row), shown(last));
    }
    put_row(LINES - 1,
            prompt.empty()
                ? " Up/Down select  p pause  r recover with LOG  q stop after passes  Q stop now"
                : prompt,
            PAIR_TITLE, false);
    refresh();
}

void view_plain_line(const Port& port, const std::string& text) {
    // One write per line: lines of many ports never mix within a line.
    std::string line = "[";
    line.append(shown(port.name)).append("] ").append(shown(text)).append("\n");
    size_t at = 0;
    while (at < line.size()) {
        const ssize_t n = ::write(1, line.data() + at, line.size() - at);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
    }
}

}  // namespace station
