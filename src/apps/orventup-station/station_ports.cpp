// The ports of the station: their working directories, their children, what the children's events
// say, and what each pass's end means for the port.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "apps/orventup-station/station.h"

extern char** environ;

namespace station {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The recovery file a pass leaves once it has asked the modem into its loader.
constexpr char RECOVERY_LOG[] = "ORVENTUP.LOG";
// The stop messages of a pass that found no modem: in loop mode the port waits for the next.
const char* const NO_MODEM_MESSAGES[] = {"Modem NOT Responding!", "Modem Not Found!"};
// A child that shows its result waits for a key: one every this often until it ends.
constexpr double KEY_INTERVAL = 0.5;

bool ends_with_s37(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return tail == ".S37";
}

bool virtual_entry(const std::string& device) {
    return device.rfind("virtual", 0) == 0;
}

// ttyUSB0 for /dev/ttyUSB0, pts3 for /dev/pts/3, virtual1.. for the virtual entries in order.
std::string port_base_name(const std::string& device, int& virtual_count) {
    if (virtual_entry(device)) return "virtual" + std::to_string(++virtual_count);
    const fs::path path(device);
    std::string name = path.filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
        name = path.parent_path().filename().string() + name;
    for (char& c : name) {
        if (c == '/' || c == ' ') c = '_';
    }
    return name.empty() ? "port" : name;
}

// Links the firmware directory's .S37 files and the files the program's arguments name into
// dir, replacing links made before; a file of the directory's own is left alone.
bool firmware_linked(const StationSettings& settings, const std::string& dir, std::string& error) {
    std::error_code ec;
    const fs::path source = fs::absolute(settings.firmware_dir, ec);
    if (ec || !fs::is_directory(source, ec)) {
        error = "no firmware directory " + settings.firmware_dir;
        return false;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
        if (entry.is_symlink(ec) && ends_with_s37(entry.path().filename().string()))
            fs::remove(entry.path(), ec);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(source, ec)) {
        const std::string name = entry.path().filename().string();
        bool wanted = ends_with_s37(name);
        for (const std::string& arg : settings.program_args)
            wanted = wanted || arg == name;
        if (!wanted || !entry.is_regular_file(ec)) continue;
        const fs::path link = fs::path(dir) / name;
        if (fs::is_symlink(fs::symlink_status(link, ec))) fs::remove(link, ec);
        if (fs::exists(fs::symlink_status(link, ec))) continue;
        fs::create_symlink(entry.path(), link, ec);
        if (ec) {
            error = "cannot link " + name + " into " + dir + ": " + ec.message();
            return false;
        }
    }
    return true;
}

std::string program_path(const StationSettings& settings) {
    if (!settings.program.empty()) return settings.program;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path beside = self.parent_path() / "orventup";
        if (fs::exists(beside, ec)) return beside.string();
    }
    return "orventup";
}

void line_to_view(const Station& station, const Port& port, const std::string& text) {
    if (station.line != nullptr) station.line(port, text);
}

std::string text_of(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// A whole number of the object, or fallback when it has none there.
int number_of(const json& object, const char* key, int fallback) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number_integer() ? found->get<int>() : fallback;
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// One object of the child's stream.
void take_event(Station& station, Port& port, const json& event) {
    const std::string kind = text_of(event, "event");
    if (kind == "stage") {
        port.stage = text_of(event, "stage");
        std::string text = port.stage;
        if (port.stage == "identification") {
            port.version_before = text_of(event, "version");
            text += " " + text_of(event, "family") + " " + port.version_before;
        }
        if (number_of(event, "records", -1) >= 0) {
            port.records = number_of(event, "records", 0);
            port.record = 0;
            text += " of " + std::to_string(port.records) + " records";
        }
        // The result waits for a key; a child in loop mode goes on to its next pass after it.
        port.at_result = port.stage == "result";
        line_to_view(station, port, text);
    } else if (kind == "records") {
        port.record = number_of(event, "record", port.record);
        port.records = number_of(event, "records", port.records);
        port.stage = text_of(event, "stage");
        line_to_view(
            station, port,
            port.stage + " " + std::to_string(port.record) + "/" + std::to_string(port.records));
    } else if (kind == "end") {
        port.end = event;
        port.end_seen = true;
        port.version_after = text_of(event, "version_after");
        json kept = event;
        kept["recovery"] = port.state == PortState::recovering;
        station_report_append(station, port, kept);
        line_to_view(station, port,
                     "end " + text_of(event, "outcome") + ": " + text_of(event, "message"));
    }
}

bool no_modem(const json& end) {
    const std::string message = text_of(end, "message");
    for (const char* text : NO_MODEM_MESSAGES) {
        if (message == text) return true;
    }
    return false;
}

// What the port shows once a pass has ended, told to the view as well.
void port_result(const Station& station, Port& port, const std::string& result,
                 const std::string& message) {
    port.result = result;
    port.message = message;
    line_to_view(station, port, message.empty() ? result : result + ": " + message);
}

// The pass is over and counted: what the port does next.
void pass_counted(Station& station, Port& port) {
    port.passes += 1;
    if (station.settings.loop && !station.stopping) {
        port.state = PortState::ready;
        port.next_start = monotonic();
    } else {
        port.state = PortState::done;
    }
}

}  // namespace

double monotonic() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

const char* port_state_name(PortState state) {
    static const char* const NAMES[] = {"ready",   "running",        "recovering",
                                        "waiting", "needs recovery", "done"};
    return NAMES[static_cast<int>(state)];
}

bool station_ports_prepare(Station& station, std::string& error) {
    std::map<std::string, int> seen;
    int virtual_count = 0;
    std::error_code ec;
    for (const std::string& device : station.settings.devices) {
        Port port;
        port.device = device;
        port.name = port_base_name(device, virtual_count);
        const int copies = ++seen[port.name];
        // Appended piece by piece: GCC 12 at -O3 takes "-" + string for an overlapping copy.
        if (copies > 1) port.name.append("-").append(std::to_string(copies));
        port.dir = station.settings.station_dir + "/ports/" + port.name;
        fs::create_directories(port.dir, ec);
        if (ec) {
            error = "cannot make " + port.dir + ": " + ec.message();
            return false;
        }
        if (!firmware_linked(station.settings, port.dir, error)) return false;
        station.ports.push_back(std::move(port));
    }
    const fs::path report_dir = fs::path(station.settings.report).parent_path();
    if (!report_dir.empty()) fs::create_directories(report_dir, ec);
    return true;
}

bool port_start(Station& station, Port& port, bool recovery) {
    int events[2], keys[2];
    if (::pipe2(events, O_CLOEXEC) != 0) return false;
    if (::pipe2(keys, O_CLOEXEC) != 0) {
        ::close(events[0]);
        ::close(events[1]);
        return false;
    }
    const std::string program = program_path(station.settings);
    std::vector<std::string> args = {program, "--com1=" + port.device, "--events=3",
                                     "--screen-log=screen.log"};
    if (recovery) {
        args.push_back("LOG");
    } else {
        args.insert(args.end(), station.settings.program_args.begin(),
                    station.settings.program_args.end());
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, port.dir.c_str());
    posix_spawn_file_actions_adddup2(&actions, keys[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "output.txt", O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, events[1], 3);
    // The station's own terminal settings and signals are not the child's.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Its own process group: a Ctrl-C at the station's terminal is the station's to handle.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int failed =
        program.find('/') != std::string::npos
            ? posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
            : posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(events[1]);
    ::close(keys[0]);
    if (failed != 0) {
        ::close(events[0]);
        ::close(keys[1]);
        port_result(station, port, "failed",
                    "cannot start " + program + ": " + std::strerror(failed));
        port.state = PortState::done;
        port.failed += 1;
        return false;
    }
    port.pid = pid;
    port.events_fd = events[0];
    port.keys_fd = keys[1];
    ::fcntl(port.keys_fd, F_SETFL, O_NONBLOCK);
    port.partial.clear();
    port.end_seen = false;
    port.end = json();
    port.at_result = false;
    port.pass_started = monotonic();
    port.stage = "starting";
    port.record = port.records = 0;
    if (!recovery) port.version_before.clear();
    port.version_after.clear();
    port.state = recovery ? PortState::recovering : PortState::running;
    port.result = recovery ? "recovering" : "";
    if (!recovery) port.message.clear();
    line_to_view(station, port, recovery ? "recovery: orventup LOG" : "pass begins");
    return true;
}

bool port_read_events(Station& station, Port& port) {
    char buffer[4096];
    const ssize_t n = ::read(port.events_fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) return false;
    port.partial.append(buffer, static_cast<size_t>(n));
    size_t at = 0;
    for (size_t end; (end = port.partial.find('\n', at)) != std::string::npos; at = end + 1) {
        const json event =
            json::parse(port.partial.begin() + static_cast<long>(at),
                        port.partial.begin() + static_cast<long>(end), nullptr, false);
        if (!event.is_discarded() && event.is_object()) take_event(station, port, event);
    }
    port.partial.erase(0, at);
    return true;
}

void port_child_ended(Station& station, Port& port) {
    int status = 0;
    while (::waitpid(port.pid, &status, 0) < 0 && errno == EINTR) {
    }
    close_fd(port.events_fd);
    close_fd(port.keys_fd);
    port.pid = -1;
    const bool recovery = port.state == PortState::recovering;
    std::string outcome = text_of(port.end, "outcome");
    std::string message = text_of(port.end, "message");
    if (!port.end_seen) {
        outcome = "failed";
        message = WIFEXITED(status)
                      ? "orventup ended with status " + std::to_string(WEXITSTATUS(status)) +
                            " and no result"
                      : "orventup ended by signal " + std::to_string(WTERMSIG(status));
        json end = {
            {"event", "end"}, {"outcome", outcome}, {"message", message}, {"recovery", recovery}};
        station_report_append(station, port, end);
    }
    port.stage = "";
    if (outcome == "upgraded" || outcome == "reloaded") {
        if (recovery && port.failure_counted) {
            port.failed -= 1;
            port.passes -= 1;
        }
        port.failure_counted = false;
        if (recovery) {
            port.recovered += 1;
            port_result(station, port, "recovered", message);
        } else {
            port.upgraded += 1;
            port_result(station, port, "upgraded", message);
        }
        pass_counted(station, port);
        return;
    }
    if (!recovery && station.settings.loop && no_modem(port.end)) {
        port.state = station.stopping ? PortState::done : PortState::waiting;
        port_result(station, port, "waiting", "no modem: " + message);
        port.next_start = monotonic() + station.settings.wait_seconds;
        return;
    }
    std::error_code ec;
    const bool log_written = fs::exists(fs::path(port.dir) / RECOVERY_LOG, ec);
    // A virtual modem inside the child ended with it: there is nothing left to recover.
    if (!recovery && log_written && outcome == "failed" && !virtual_entry(port.device)) {
        // A recovery belongs to its modem's pass: q lets it run too.
        if (station.settings.auto_recover && !station.killed) {
            port_result(station, port, "recovering", "failed after writing its LOG: " + message);
            port_start(station, port, true);
            return;
        }
        port.failed += 1;
        port.passes += 1;
        port.failure_counted = true;
        port.state = PortState::needs_recovery;
        port_result(station, port, "needs recovery",
                    "failed after writing its LOG (r recovers): " + message);
        return;
    }
    if (port.failure_counted) {
        port.failure_counted = false;
        port.passes -= 1;  // counted again just below
    } else {
        port.failed += 1;
    }
    port_result(station, port, recovery ? "recovery failed" : outcome, message);
    pass_counted(station, port);
}

void station_tick(Station& station) {
    const double now = monotonic();
    for (Port& port : station.ports) {
        if (port.pid > 0 && port.at_result && now - port.last_key >= KEY_INTERVAL) {
            // The result box (or stop message) waits for a key as it would for the user.
            if (::write(port.keys_fd, "\r", 1) == 1) port.last_key = now;
        }
        if (port.pid > 0 || station.stopping || port.paused) continue;
        if ((port.state == PortState::ready || port.state == PortState::waiting) &&
            now >= port.next_start) {
            port_start(station, port, false);
        }
    }
}

void station_kill_all(Station& station) {
    station.killed = true;
    for (Port& port : station.ports) {
        if (port.pid > 0) ::kill(port.pid, SIGTERM);
    }
}

bool station_finished(const Station& station) {
    for (const Port& port : station.ports) {
        if (port.pid > 0) return false;
        if (station.stopping) continue;
        if (port.state == PortState::ready || port.state == PortState::waiting) return false;
    }
    return true;
}

void station_report_append(const Station& station, const Port& port, json end) {
    end["port_name"] = port.name;
    const std::string line = end.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    for (const std::string& path : {station.settings.report, port.dir + "/report.jsonl"}) {
        std::ofstream out(path, std::ios::app);
        out << line;
    }
}

std::string station_summary(const Station& station) {
    char text[256];
    const double wall = monotonic() - station.started;
    const long seconds = static_cast<long>(wall);
    std::string summary;
    std::snprintf(text, sizeof text, "%-20s %9s %10s %7s\n", "Port", "Upgraded", "Recovered",
                  "Failed");
    summary += text;
    int upgraded = 0, recovered = 0, failed = 0;
    for (const Port& port : station.ports) {
        std::snprintf(text, sizeof text, "%-20s %9d %10d %7d\n", port.name.c_str(), port.upgraded,
                      port.recovered, port.failed);
        summary += text;
        upgraded += port.upgraded;
        recovered += port.recovered;
        failed += port.failed;
    }
    std::snprintf(text, sizeof text, "%-20s %9d %10d %7d\n", "Total", upgraded, recovered, failed);
    summary += text;
    std::snprintf(text, sizeof text, "Wall time %02ld:%02ld:%02ld; report %s\n", seconds / 3600,
                  seconds / 60 % 60, seconds % 60, station.settings.report.c_str());
    summary += text;
    return summary;
}

}  // namespace station
