// orventup-station: the command line, the loop that watches the children and the keys, and the
// summary at the end.
#include "apps/orventup-station/station_entry.h"

#include <curses.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/orventup-station/station.h"
#include "apps/orventup-station/station_view.h"
#include "host/serial_ports.h"
#include "host/shown_text.h"
#include "host/utc_time.h"

namespace {

using station::Port;
using station::PortState;
using station::Station;

// How often the table is drawn at the least, and the longest wait for a child's events.
constexpr int TICK_MILLIS = 250;
constexpr int KEY_ESCAPE = 27;
// How far Page Up and Page Down move the selection.
constexpr size_t PAGE_ROWS = 10;

volatile sig_atomic_t stop_signals = 0;

// What the last key did, when it says so (r on a port with nothing to recover), on the keys'
// line for a few seconds.
constexpr double NOTICE_SECONDS = 4;
std::string notice;
double notice_until = 0;

void on_stop_signal(int) {
    stop_signals = stop_signals + 1;
}

bool any_needs_recovery(const Station& station) {
    for (const Port& port : station.ports) {
        if (station::port_recoverable(port)) return true;
    }
    return false;
}

// A modem failed in this run, or a port ends with a unit to pull or to recover.
bool any_failed(const Station& station) {
    for (const Port& port : station.ports) {
        if (port.run_failed > 0 || station::port_state_to_pull(port.state) ||
            station::port_state_to_recover(port.state))
            return true;
    }
    return false;
}

// --summary DIR: the summary that DIR/summary.json holds, as text.
int summary_print(const std::string& dir) {
    const std::string path = dir + "/summary.json";
    struct stat st;
    std::ifstream in;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) in.open(path);
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json summary = nlohmann::json::parse(text.str(), nullptr, false);
    if (!in || summary.is_discarded() || !summary.is_object()) {
        std::fprintf(stderr, "orventup-station: no summary in %s\n",
                     host::shown_text(path).c_str());
        return 1;
    }
    std::printf("%s", station::station_summary_text(summary).c_str());
    return 0;
}

// The table's keys. asking: Q's question is open.
void key_pressed(Station& station, int key, size_t& selected, bool& asking) {
    if (asking) {
        asking = false;
        if (key == 'y' || key == 'Y') {
            station.stopping = true;
            station::station_kill_all(station);
        }
        return;
    }
    Port* port = selected < station.ports.size() ? &station.ports[selected] : nullptr;
    switch (key) {
        case KEY_UP:
            if (selected > 0) --selected;
            break;
        case KEY_DOWN:
            if (selected + 1 < station.ports.size()) ++selected;
            break;
        case KEY_PPAGE:
            selected = selected > PAGE_ROWS ? selected - PAGE_ROWS : 0;
            break;
        case KEY_NPAGE:
            selected = std::min(selected + PAGE_ROWS, station.ports.size() - 1);
            break;
        case KEY_HOME:
            selected = 0;
            break;
        case KEY_END:
            selected = station.ports.size() - 1;
            break;
        case 'q':
            station.stopping = true;
            break;
        case 'Q':
            asking = true;
            break;
        case 'p':
        case ' ':
            if (port != nullptr) port->paused = !port->paused;
            break;
        case 'r':
            if (port != nullptr) {
                notice = " r: " + station::port_recover_key(station, *port) + " ";
                notice_until = station::monotonic() + NOTICE_SECONDS;
            }
            break;
        default:
            break;
    }
}

void watch(Station& station, bool table);

}  // namespace

int orventup_station_main(int argc, char** argv) {
    Station station;
    std::string error;
    if (!station::station_settings_parse(argc, argv, station.settings, error)) {
        std::fprintf(stderr, "%s\n", host::shown_text(error).c_str());
        return 2;
    }
    if (station.settings.help) {
        std::printf("%s", station::station_usage());
        return 0;
    }
    if (station.settings.list_ports) {
        for (const std::string& port : host::serial_ports_lines(host::serial_ports_lookup()))
            std::printf("%s\n", port.c_str());
        return 0;
    }
    if (station.settings.version) {
        std::printf("orventup-station %s\n", ORVENTUP_VERSION);
        return 0;
    }
    if (!station.settings.summary_dir.empty()) return summary_print(station.settings.summary_dir);
    // One station in a directory: a second would flash the units the first is flashing.
    if (!station::station_lock(station, error)) {
        std::fprintf(stderr, "orventup-station: %s\n", host::shown_text(error).c_str());
        return 1;
    }
    station.started = station::monotonic();
    station.started_utc = host::iso_time_now();
    if (!station::station_report_writable(station.settings.report, error)) {
        std::fprintf(stderr, "orventup-station: the report cannot be written: %s\n",
                     host::shown_text(error).c_str());
        return 1;
    }
    // Plain lines tell what the start finds (an earlier station's children, their passes).
    const bool wants_table = !station.settings.plain && isatty(0) && isatty(1);
    if (!wants_table) station.line = station::view_plain_line;
    if (!station::station_ports_prepare(station, error)) {
        std::fprintf(stderr, "orventup-station: %s\n", host::shown_text(error).c_str());
        return 2;
    }

    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const bool table = wants_table && station::view_table_start();
    if (!table) station.line = station::view_plain_line;

    try {
        watch(station, table);
    } catch (const std::exception& e) {
        // Whatever went wrong, the terminal is given back and no child is left running alone.
        station::station_kill_all(station);
        station::view_table_stop();
        std::fprintf(stderr, "orventup-station: %s\n", host::shown_text(e.what()).c_str());
        return 2;
    }
    station::view_table_stop();
    const nlohmann::json summary = station::station_summary_json(station);
    std::printf("%s", station::station_summary_text(summary).c_str());
    if (!station::station_summary_write(station, error))
        std::fprintf(stderr, "orventup-station: the summary could not be written: %s\n",
                     host::shown_text(error).c_str());
    std::fflush(stdout);
    if (!station.report_error.empty()) {
        std::fprintf(stderr,
                     "orventup-station: the report could not be written, so the station "
                     "stopped: %s\n",
                     host::shown_text(station.report_error).c_str());
        return 1;
    }
    return any_failed(station) ? 1 : 0;
}

namespace {

// The loop: the children's events, the keys, the signals, the table, until the station is done.
void watch(Station& station, bool table) {
    size_t selected = 0;
    bool asking = false;
    int signals_seen = 0;
    for (;;) {
        station::station_tick(station);
        if (station::station_finished(station) &&
            (!table || station.stopping || !any_needs_recovery(station)))
            break;

        std::vector<pollfd> polled;
        std::vector<size_t> owners;
        int wait = TICK_MILLIS;
        const double now = station::monotonic();
        for (size_t i = 0; i < station.ports.size(); ++i) {
            const Port& port = station.ports[i];
            const int fd = port.events_fd >= 0 ? port.events_fd : port.listen_fd;
            if (fd < 0) continue;
            polled.push_back(pollfd{fd, POLLIN, 0});
            owners.push_back(i);
            // A listen ends on time.
            if (port.listen_fd >= 0)
                wait = std::min(
                    wait, std::max(0, static_cast<int>((port.listen_until - now) * 1000) + 1));
        }
        if (table) polled.push_back(pollfd{0, POLLIN, 0});
        const int ready = ::poll(polled.data(), polled.size(), wait);
        for (size_t i = 0; ready > 0 && i < owners.size(); ++i) {
            if (polled[i].revents == 0) continue;
            Port& port = station.ports[owners[i]];
            if (port.listen_fd >= 0) {
                station::port_listen_read(station, port);
            } else if (!station::port_read_events(station, port)) {
                station::port_child_ended(station, port);
            }
        }
        if (table) {
            for (int key; (key = station::view_table_key()) != ERR;) {
                if (key == KEY_ESCAPE && asking) key = 'n';
                key_pressed(station, key, selected, asking);
            }
        }
        // A first Ctrl-C or SIGTERM is q; a second one Q, without asking.
        if (stop_signals > signals_seen) {
            signals_seen = stop_signals;
            if (signals_seen >= 2) station::station_kill_all(station);
            station.stopping = true;
        }
        if (table) {
            std::string prompt;
            if (asking) {
                prompt =
                    " Stop every port now? A modem being programmed may be left unusable. "
                    "y/n ";
            } else if (station::monotonic() < notice_until) {
                prompt = host::shown_text(notice);
            } else if (station::station_finished(station) && any_needs_recovery(station)) {
                prompt = " All passes done. r recovers the selected port with LOG, q ends ";
            }
            station::view_table_bell(station);
            station::view_table_draw(station, selected, prompt);
        }
    }
}

}  // namespace
