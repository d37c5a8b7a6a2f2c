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

// The stage while a pass runs, the result once it has ended.
std::string stage_or_result(const Port& port) {
    if (port.paused && port.pid <= 0) return "paused";
    if (port.child == ChildKind::probe) {
        const std::string waits = port.result.empty() ? port_state_name(port.state) : port.result;
        return "asking: " + waits;
    }
    if (port.pid > 0) {
        // A port paused while its pass runs finishes that pass, then starts none.
        std::string text = port.paused ? "paused: " : "";
        if (port.state == PortState::recovering) text += "LOG: ";
        return text + port.stage;
    }
    if (!port.result.empty())
        return port.message.empty() ? port.result : port.result + ": " + port.message;
    return port_state_name(port.state);
}

// The narrow table's column: the waits in a word or two that fit it (the detail lines below
// the table give the whole text).
std::string narrow_result(const Port& port) {
    static const char* const SHORT[][2] = {
        {"waiting for the device", "no device"},
        {"waiting for a unit", "no unit"},
        {"waiting for the unit to go", "unit done"},
        {"already upgraded", "already upgraded"},
    };
    const std::string full = stage_or_result(port);
    if (port.pid > 0 && port.child != ChildKind::probe) return full;
    const std::string& said =
        port.result.empty() ? std::string(port_state_name(port.state)) : port.result;
    for (const auto& pair : SHORT) {
        if (said == pair[0])
            return (port.child == ChildKind::probe ? "asking: " : "") + std::string(pair[1]);
    }
    return full;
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
    if (port.pid > 0) return 0;
    if (port.state == PortState::needs_recovery || port.result == "recovery failed" ||
        port.result == "failed" || port.result == "stopped" || port.result == "declined")
        return PAIR_BAD;
    if (port.result == "upgraded" || port.result == "recovered") return PAIR_GOOD;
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
            if (tail.rfind("00", 0) != 0) shown += ":" + tail.substr(0, tail.find('-'));
        }
    }
    if (shown.size() > width) shown = "~" + shown.substr(shown.size() - (width - 1));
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

void view_table_draw(const Station& station, size_t selected, const std::string& prompt) {
    const bool wide = COLS >= WIDE_COLUMNS;
    const size_t stage_width = wide ? 40 : 16;
    erase();
    const double now = monotonic();
    std::string title = " orventup-station: " + std::to_string(station.ports.size()) + " ports" +
                        (station.settings.loop ? ", loop" : "") +
                        (station.settings.auto_recover ? ", auto-recover" : "") +
                        (station.stopping ? ", stopping after the passes running" : "");
    const std::string wall = clock_text(now - station.started) + " ";
    if (title.size() + wall.size() < static_cast<size_t>(COLS))
        title += std::string(static_cast<size_t>(COLS) - title.size() - wall.size(), ' ');
    put_row(0, title + wall, PAIR_TITLE, false);
    std::string head = cut("Port", 9) + " " + (wide ? cut("Device", 20) + " " : "") +
                       cut("Stage / result", stage_width) + " " + cut("Progress", 8) + " " +
                       cut("   %", 4) + " " + cut("Before", 13) + " " + cut("After", 13) + " " +
                       cut(" Time", 5) + " " + cut("Ok/Fl", 5);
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
    int upgraded = 0, recovered = 0, failed = 0, running = 0;
    for (size_t i = 0; i < station.ports.size(); ++i) {
        const Port& port = station.ports[i];
        upgraded += port.upgraded;
        recovered += port.recovered;
        failed += port.failed;
        running += port.pid > 0 && port.child != ChildKind::probe ? 1 : 0;
        if (i < first || i >= first + visible) continue;
        char pct[8];
        std::snprintf(pct, sizeof pct, "%3d%%", percent(port));
        const bool passing = port.pid > 0 && port.child != ChildKind::probe;
        const double elapsed = passing ? now - port.pass_started
                               : port.end.is_object() && port.end.contains("elapsed_seconds") &&
                                       port.end["elapsed_seconds"].is_number()
                                   ? port.end["elapsed_seconds"].get<double>()
                                   : 0.0;
        const std::string ok_failed =
            std::to_string(port.upgraded + port.recovered) + "/" + std::to_string(port.failed);
        const bool bar_shown = passing && port.records > 0;
        std::string text = cut(short_name(port.name, 9), 9) + " " +
                           (wide ? cut(port.device, 20) + " " : "") +
                           cut(wide ? stage_or_result(port) : narrow_result(port), stage_width) +
                           " " + (bar_shown ? bar(port) : std::string(8, ' ')) + " " +
                           (bar_shown ? std::string(pct) : std::string(4, ' ')) + " " +
                           cut(port.version_before, 13) + " " + cut(port.version_after, 13) + " " +
                           cut(clock_text(elapsed), 5) + " " + cut(ok_failed, 5);
        put_row(row++, text, i == selected ? PAIR_SELECTED : colour_of(port), false);
    }
    row = 3 + static_cast<int>(visible) + 1;
    std::string total = "Total: " + std::to_string(upgraded) + " upgraded, " +
                        std::to_string(recovered) + " recovered, " + std::to_string(failed) +
                        " failed; " + std::to_string(running) + " running";
    if (station.ports.size() > visible)
        total += "; ports " + std::to_string(first + 1) + "-" +
                 std::to_string(std::min(first + visible, station.ports.size())) + " of " +
                 std::to_string(station.ports.size());
    put_row(row++, total, 0, true);
    if (selected < station.ports.size() && row < LINES - 1) {
        const Port& port = station.ports[selected];
        std::string device = "Device: " + port.device;
        if (!port.stable_name.empty() && port.stable_name != port.device)
            device += " (" + port.stable_name + ")";
        if (!port.usb_serial.empty()) device += ", serial " + port.usb_serial;
        row += put_wrapped(row, std::min(2, LINES - 1 - row), device);
        std::string last = stage_or_result(port);
        if (port_recoverable(port)) last += "; or: " + port_recovery_command(station, port);
        row += put_wrapped(row, std::min(2, LINES - 1 - row), last);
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
    const std::string line =
        "[" + host::shown_text(port.name) + "] " + host::shown_text(text) + "\n";
    size_t at = 0;
    while (at < line.size()) {
        const ssize_t n = ::write(1, line.data() + at, line.size() - at);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
    }
}

}  // namespace station
