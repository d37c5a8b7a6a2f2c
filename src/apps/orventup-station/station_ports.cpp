// The ports of the station: their working directories, their children, what the children's events
// say, and what each pass's end means for the port.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "apps/orventup-station/station.h"
#include "host/json_lines.h"
#include "host/shown_text.h"
#include "host/utc_time.h"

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
// A device on the network rather than a path of this host.
constexpr char NETWORK_PREFIX[] = "rfc2217://";
// Where a child's standard error goes, per child; its last line is the child's reason.
constexpr char CHILD_ERRORS[] = "errors.txt";
// The wait before a unit that did not answer after its failed pass is asked once more.
constexpr double RECHECK_SECONDS = 3;
// Where the stable names of serial devices are.
constexpr char BY_ID_DIR[] = "/dev/serial/by-id";

void line_to_view(const Station& station, const Port& port, const std::string& text);
std::string text_of(const json& object, const char* key);
bool device_is_path(const std::string& device);
double changed_at(const std::string& path);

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

// ttyUSB0 for /dev/ttyUSB0, pts3 for /dev/pts/3, virtual1.. for the virtual entries in order,
// HOST_PORT for rfc2217://HOST:PORT.
std::string port_base_name(const std::string& device, int& virtual_count) {
    if (virtual_entry(device)) return "virtual" + std::to_string(++virtual_count);
    if (device.rfind(NETWORK_PREFIX, 0) == 0) {
        std::string name = device.substr(sizeof NETWORK_PREFIX - 1);
        for (char& c : name) {
            if (c == '/' || c == ' ' || c == ':') c = '_';
        }
        return name.empty() ? "port" : name;
    }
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

// A word for the shell, quoted when it needs it.
std::string shell_word(const std::string& word) {
    if (!word.empty() &&
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                               "0123456789_-./:=+,@") == std::string::npos)
        return word;
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The first line of a small file of sysfs, without its line end; "" when there is none.
std::string sysfs_text(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    return line;
}

// The names that tell the unit's line apart whatever the kernel calls it this time: the by-id
// link that points at the device, and the serial number of the USB adapter it belongs to.
void unit_names(Port& port) {
    if (!device_is_path(port.device)) return;
    std::error_code ec;
    const fs::path real = fs::canonical(port.device, ec);
    if (ec) return;
    if (fs::path(port.device).parent_path() == BY_ID_DIR) {
        port.stable_name = port.device;
    } else {
        for (const fs::directory_entry& entry : fs::directory_iterator(BY_ID_DIR, ec)) {
            std::error_code link_ec;
            if (fs::canonical(entry.path(), link_ec) == real && !link_ec) {
                port.stable_name = entry.path().string();
                break;
            }
        }
    }
    // The tty's device, then up through its parents to the USB device that has a serial number.
    fs::path at = fs::canonical(fs::path("/sys/class/tty") / real.filename() / "device", ec);
    for (int up = 0; !ec && up < 6 && at.has_relative_path(); ++up, at = at.parent_path()) {
        if (fs::exists(at / "idVendor", ec)) {
            port.usb_serial = sysfs_text(at / "serial");
            break;
        }
    }
}

// The port's own report: at start, what its last pass left. A LOG newer than the last record
// (the child was ended before it could report), or a last pass that wrote its LOG and did not
// end well, means a unit that may wait in its loader; the version an upgrade left is the one the
// port's unit is known by.
void last_pass_read(const Station& station, Port& port) {
    const std::string report = port.dir + "/report.jsonl";
    const std::string log = port.dir + "/" + RECOVERY_LOG;
    json last;
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);) {
        const json object = json::parse(line, nullptr, false);
        if (!object.is_discarded() && object.is_object()) last = object;
    }
    const std::string outcome = last.is_object() ? text_of(last, "outcome") : "";
    const bool ended_well = outcome == "upgraded" || outcome == "reloaded";
    if (ended_well && !text_of(last, "version_after").empty())
        port.left_version = text_of(last, "version_after");
    if (!device_is_path(port.device) || changed_at(log) == 0) return;
    const bool log_unreported = changed_at(log) > changed_at(report);
    const bool log_failed = last.is_object() && last.value("log_written", false) && !ended_well;
    if (!log_unreported && !log_failed) return;
    port.state = PortState::checking;
    port.checks_left = 1;
    port.message = port.pass_message = "an upload began here and did not end upgraded";
    port.result = "asking the modem";
    port.left_version.clear();
    (void)station;
}

// Starts orventup on the port to do kind, with these arguments after the device's, its events on
// descriptor 3, its standard error in CHILD_ERRORS. False when it could not start, with the reason
// shown.
bool child_spawn(Station& station, Port& port, const std::vector<std::string>& more,
                 ChildKind kind) {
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
    args.insert(args.end(), more.begin(), more.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The station writes the child's keys without waiting for it: its end of the pipe never
    // blocks. Each step of the start may fail (no memory): the first failure is the start's.
    int failed = ::fcntl(keys[1], F_SETFL, O_NONBLOCK) == 0 ? 0 : errno;
    auto step = [&failed](int result) {
        if (failed == 0) failed = result;
    };
    posix_spawn_file_actions_t actions;
    const bool actions_made = failed == 0 && posix_spawn_file_actions_init(&actions) == 0;
    if (failed == 0 && !actions_made) failed = ENOMEM;
    if (actions_made) {
        step(posix_spawn_file_actions_addchdir_np(&actions, port.dir.c_str()));
        step(posix_spawn_file_actions_adddup2(&actions, keys[0], 0));
        step(posix_spawn_file_actions_addopen(&actions, 1, "output.txt",
                                              O_WRONLY | O_CREAT | O_APPEND, 0644));
        step(posix_spawn_file_actions_addopen(&actions, 2, CHILD_ERRORS,
                                              O_WRONLY | O_CREAT | O_TRUNC, 0644));
        step(posix_spawn_file_actions_adddup2(&actions, events[1], 3));
    }
    // The station's own terminal settings and signals are not the child's.
    posix_spawnattr_t attributes;
    const bool attributes_made = failed == 0 && posix_spawnattr_init(&attributes) == 0;
    if (failed == 0 && !attributes_made) failed = ENOMEM;
    if (attributes_made) {
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGTERM);
        step(posix_spawnattr_setsigdefault(&attributes, &defaults));
        sigset_t none;
        sigemptyset(&none);
        step(posix_spawnattr_setsigmask(&attributes, &none));
        // Its own process group: a Ctrl-C at the station's terminal is the station's to handle.
        step(posix_spawnattr_setpgroup(&attributes, 0));
        step(posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP));
    }
    pid_t pid = -1;
    if (failed == 0) {
        failed =
            program.find('/') != std::string::npos
                ? posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                : posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    }
    if (actions_made) posix_spawn_file_actions_destroy(&actions);
    if (attributes_made) posix_spawnattr_destroy(&attributes);
    ::close(events[1]);
    ::close(keys[0]);
    if (failed != 0) {
        ::close(events[0]);
        ::close(keys[1]);
        port.result = "failed";
        port.message = "cannot start " + program + ": " + std::strerror(failed);
        line_to_view(station, port, port.result + ": " + port.message);
        return false;
    }
    port.pid = pid;
    port.events_fd = events[0];
    port.keys_fd = keys[1];
    port.partial.clear();
    port.end_seen = false;
    port.probe_end = json();
    // A probe keeps the last pass's end, which the table still shows.
    if (kind != ChildKind::probe) port.end = json();
    port.child = kind;
    port.at_result = false;
    port.pass_started = monotonic();
    port.pass_start_utc = host::iso_time_now();
    return true;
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

// What the port shows once a pass has ended, told to the view as well.
void port_result(const Station& station, Port& port, const std::string& result,
                 const std::string& message) {
    // A port that waits says so once, not at every look.
    if (port.result == result && port.message == message) return;
    port.result = result;
    port.message = message;
    line_to_view(station, port, message.empty() ? result : result + ": " + message);
}

// One object of the child's stream.
void take_event(Station& station, Port& port, const json& event) {
    const std::string kind = text_of(event, "event");
    if (port.child == ChildKind::probe) {
        // A probe needs only the unit's answer: once it has it, nothing more is asked.
        if (kind == host::events::STAGE &&
            text_of(event, "stage") == host::events::IDENTIFICATION) {
            port.probe_version = text_of(event, "version");
            if (port.probe_version.empty()) port.probe_version = "?";
            ::kill(port.pid, SIGTERM);
        }
        if (kind == host::events::STAGE)
            port.at_result = text_of(event, "stage") == host::events::RESULT;
        if (kind == host::events::END) {
            port.probe_end = event;
            port.end_seen = true;
        }
        return;
    }
    if (kind == host::events::STAGE) {
        port.stage = text_of(event, "stage");
        std::string text = port.stage;
        if (port.stage == host::events::IDENTIFICATION) {
            port.version_before = text_of(event, "version");
            text += " " + text_of(event, "family") + " " + port.version_before;
        }
        if (number_of(event, "records", -1) >= 0) {
            port.records = number_of(event, "records", 0);
            port.record = 0;
            text += " of " + std::to_string(port.records) + " records";
        }
        // The result waits for a key; a child in loop mode goes on to its next pass after it.
        port.at_result = port.stage == host::events::RESULT;
        line_to_view(station, port, text);
    } else if (kind == host::events::RECORDS) {
        port.record = number_of(event, "record", port.record);
        port.records = number_of(event, "records", port.records);
        port.stage = text_of(event, "stage");
        line_to_view(
            station, port,
            port.stage + " " + std::to_string(port.record) + "/" + std::to_string(port.records));
    } else if (kind == host::events::END) {
        port.end = event;
        port.end_seen = true;
        port.version_after = text_of(event, "version_after");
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

// Whether the device is a path of this host (not the virtual modem, not a network port).
bool device_is_path(const std::string& device) {
    return !virtual_entry(device) && device.rfind(NETWORK_PREFIX, 0) != 0;
}

// Whether the device path is missing now; the reason as the program would tell it.
bool device_missing(const Port& port, std::string& reason) {
    if (!device_is_path(port.device)) return false;
    struct stat st;
    if (::stat(port.device.c_str(), &st) == 0) return false;
    reason = port.device + ": " + std::strerror(errno);
    return true;
}

// The last line of a file that holds some text ("" for none), without "orventup: ".
std::string last_line_of(const std::string& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
    }
    constexpr char PREFIX[] = "orventup: ";
    if (last.rfind(PREFIX, 0) == 0) last.erase(0, sizeof PREFIX - 1);
    return last;
}

// Seconds since the epoch at which the file was last changed; 0 when it is not there.
double changed_at(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

double wall_now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The wait before the next probe or look on a port.
double probe_interval(const Station& station) {
    return station.settings.wait_seconds;
}

// The pass is over and counted: what the port does next. In loop mode the unit is waited for to
// go; left is the version the pass left on it (empty when it left none that counts).
void pass_counted(Station& station, Port& port, const std::string& left) {
    port.passes += 1;
    port.left_version = left;
    if (station.settings.loop && !station.stopping) {
        port.state = PortState::unit_present;
        port.next_start = monotonic() + probe_interval(station);
    } else {
        port.state = PortState::done;
    }
}

// A pass ended without a result of its own, or a child that was ended: the record that stands
// for it in the station report, with what the station knows of it.
json pass_without_end(const Port& port, bool recovery, const std::string& message) {
    const bool log_written =
        changed_at(port.dir + "/" + RECOVERY_LOG) >= wall_now() - (monotonic() - port.pass_started);
    return {{"event", "end"},
            {"outcome", "failed"},
            {"message", message},
            {"recovery", recovery},
            {"start", port.pass_start_utc},
            {"end", host::iso_time_now()},
            {"port", {{"device", port.device}}},
            {"version_before", port.version_before.empty() ? json() : json(port.version_before)},
            {"version_after", nullptr},
            {"log_written", log_written}};
}

// Keeps the child's standard error with its standard output, for whoever reads the port's log.
void child_errors_kept(const Port& port) {
    std::ifstream in(port.dir + "/" + CHILD_ERRORS, std::ios::binary);
    std::ofstream out(port.dir + "/output.txt", std::ios::app | std::ios::binary);
    out << in.rdbuf();
}

// The unit waits in its loader: counted failed until a recovery takes that back, and the record
// of its pass written if it still waits.
void needs_recovery_set(Station& station, Port& port, const std::string& result,
                        const std::string& message) {
    if (!port.failure_counted) {
        port.failed += 1;
        port.passes += 1;
        port.failure_counted = true;
    }
    if (port.pending_record.is_object()) {
        station_report_append(station, port, port.pending_record);
        port.pending_record = json();
    }
    port.state = PortState::needs_recovery;
    port_result(station, port, result, message);
}

// A probe has ended: what the answer means for the port.
void probe_ended(Station& station, Port& port, int status) {
    const bool answered = !port.probe_version.empty();
    const std::string version = port.probe_version;
    // A probe that could not ask (the device in use, or gone while it opened) is tried again later,
    // less and less often; one that asked and heard nothing is a port without a unit.
    const bool asked = answered || (port.end_seen && no_modem(port.probe_end));
    port.probe_error = asked ? "" : port.reason;
    if (!asked && port.probe_error.empty())
        port.probe_error = "orventup ended with status " + std::to_string(WEXITSTATUS(status));
    port.probe_backoff = asked ? 0 : std::min(std::max(1.0, port.probe_backoff * 2), 8.0);
    port.next_start = monotonic() + std::max(probe_interval(station), port.probe_backoff);
    const double now = monotonic();
    switch (port.state) {
        case PortState::waiting_unit:
            if (!answered) {
                port_result(station, port, "waiting for a unit",
                            asked ? "no modem answers" : port.probe_error);
            } else if (!port.left_version.empty() && version == port.left_version) {
                port.state = PortState::unit_present;
                port_result(station, port, "already upgraded", "the unit answers " + version);
            } else {
                port.state = PortState::ready;
                port.next_start = now;
            }
            break;
        case PortState::unit_present:
            if (answered && !port.left_version.empty() && version != port.left_version) {
                // Another unit stands there already: it was swapped between two probes.
                port.state = PortState::ready;
                port.next_start = now;
            } else if (answered || !asked) {
                if (port.left_version.empty() && port.result == "upgraded")
                    port.left_version = version;
            } else {
                port.state = PortState::waiting_unit;
                port_result(station, port, "waiting for a unit", "the last one went");
            }
            break;
        case PortState::checking: {
            if (!answered && port.checks_left > 0) {
                // A unit that restarts with its new firmware may not answer yet: one more look.
                port.checks_left -= 1;
                port.next_start = now + RECHECK_SECONDS;
                return;
            }
            if (port.pending_record.is_object()) {
                port.pending_record["answers_after"] = answered ? json(version) : json();
                station_report_append(station, port, port.pending_record);
                port.pending_record = json();
            }
            if (!answered) {
                // Nobody answers in command mode: the unit waits in its loader.
                if (station.settings.auto_recover && !station.killed && !port.auto_recovered) {
                    port.auto_recovered = true;
                    port_result(station, port, "recovering", port.pass_message);
                    port_start(station, port, true);
                    return;
                }
                needs_recovery_set(
                    station, port, "needs recovery",
                    "failed after writing its LOG (r recovers): " + port.pass_message);
                return;
            }
            const bool had_pass = port.passes > 0 || !port.version_before.empty();
            if (!had_pass) {
                // Found at start: the unit works; it is a port like any other.
                port.state = station.settings.loop ? PortState::waiting_unit : PortState::ready;
                port.next_start = now;
                port_result(station, port, "answers", version);
                if (station.settings.loop) probe_ended(station, port, status);
                return;
            }
            if (!port.version_before.empty() && version != port.version_before) {
                // The pass failed at its end, yet the unit runs the new firmware.
                port.upgraded += 1;
                port_result(station, port, "upgraded",
                            "the pass ended as \"" + port.pass_message +
                                "\", yet the unit answers " + version);
                pass_counted(station, port, version);
            } else {
                port.failed += 1;
                port_result(station, port, "failed",
                            port.pass_message + " (the unit answers " + version + ")");
                pass_counted(station, port, "");
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

double monotonic() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

const char* port_state_name(PortState state) {
    static const char* const NAMES[] = {"ready",
                                        "running",
                                        "recovering",
                                        "waiting for the device",
                                        "waiting for a unit",
                                        "waiting for the unit to go",
                                        "asking the modem",
                                        "needs recovery",
                                        "done"};
    return NAMES[static_cast<int>(state)];
}

bool port_recoverable(const Port& port) {
    return port.pid <= 0 && device_is_path(port.device) &&
           (port.state == PortState::needs_recovery || port.result == "recovery failed");
}

std::string port_recovery_command(const Station& station, const Port& port) {
    // Whole paths: the command is for any shell, wherever it stands.
    std::error_code ec;
    const std::string dir = fs::absolute(port.dir, ec).lexically_normal().string();
    return "cd " + shell_word(dir) + " && " + shell_word(program_path(station.settings)) +
           " --com1=" + shell_word(port.device) + " --report=report.jsonl LOG";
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
        unit_names(port);
        if (station.settings.loop) port.state = PortState::waiting_unit;
        last_pass_read(station, port);
        station.ports.push_back(std::move(port));
    }
    const fs::path report_dir = fs::path(station.settings.report).parent_path();
    if (!report_dir.empty()) fs::create_directories(report_dir, ec);
    return true;
}

bool port_start(Station& station, Port& port, bool recovery) {
    std::vector<std::string> args = {"--report=report.jsonl"};
    if (recovery) {
        args.push_back("LOG");
    } else {
        args.insert(args.end(), station.settings.program_args.begin(),
                    station.settings.program_args.end());
    }
    if (!child_spawn(station, port, args, recovery ? ChildKind::recovery : ChildKind::pass)) {
        port.state = PortState::done;
        port.failed += 1;
        return false;
    }
    port.stage = "starting";
    port.record = port.records = 0;
    if (!recovery) {
        port.version_before.clear();
        port.auto_recovered = false;
        port.message.clear();
    }
    port.version_after.clear();
    port.state = recovery ? PortState::recovering : PortState::running;
    port.result = recovery ? "recovering" : "";
    line_to_view(station, port, recovery ? "recovery: orventup LOG" : "pass begins");
    return true;
}

bool port_probe(Station& station, Port& port) {
    std::vector<std::string> args = {"--dry-run"};
    args.insert(args.end(), station.settings.program_args.begin(),
                station.settings.program_args.end());
    port.probe_version.clear();
    if (!child_spawn(station, port, args, ChildKind::probe)) return false;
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
    const ChildKind kind = port.child;
    port.child = ChildKind::none;
    port.reason = last_line_of(port.dir + "/" + CHILD_ERRORS);
    if (kind == ChildKind::probe) {
        probe_ended(station, port, status);
        return;
    }
    child_errors_kept(port);
    const bool recovery = kind == ChildKind::recovery;
    std::string outcome = text_of(port.end, "outcome");
    std::string message = text_of(port.end, "message");
    port.stage = "";
    std::string missing;
    if (!port.end_seen && !station.killed && WIFEXITED(status) && device_missing(port, missing)) {
        // The device went before the child could open it: no pass ran.
        port.state = recovery ? PortState::needs_recovery : PortState::waiting_device;
        port_result(station, port, "waiting for the device", missing);
        port.next_start = monotonic() + 1;
        return;
    }
    json end = port.end;
    if (!port.end_seen) {
        outcome = "failed";
        message =
            WIFEXITED(status)
                ? (port.reason.empty() ? "orventup ended with status " +
                                             std::to_string(WEXITSTATUS(status)) + " and no result"
                                       : port.reason)
                : "orventup ended by signal " + std::to_string(WTERMSIG(status));
        end = pass_without_end(port, recovery, message);
    }
    end["recovery"] = recovery;
    if (outcome != "upgraded" && outcome != "reloaded" && !port.reason.empty())
        end["reason"] = port.reason;
    const bool asked_after = !recovery && end.value("log_written", false) && outcome == "failed" &&
                             device_is_path(port.device) && !station.killed && !station.stopping;
    if (asked_after) {
        port.pending_record = end;
    } else {
        station_report_append(station, port, end);
    }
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
        pass_counted(station, port, port.version_after);
        return;
    }
    if (!recovery && station.settings.loop && no_modem(port.end)) {
        // The unit went before its pass could find it.
        port.state = station.stopping ? PortState::done : PortState::waiting_unit;
        port_result(station, port, "waiting for a unit", "no modem: " + message);
        port.next_start = monotonic() + probe_interval(station);
        return;
    }
    const bool log_written = end.value("log_written", false);
    // A virtual modem inside the child ended with it: there is nothing left to recover.
    if (!recovery && log_written && outcome == "failed" && device_is_path(port.device)) {
        port.pass_message = message;
        if (station.killed || station.stopping) {
            // No probe now: the unit is left waiting in its loader, and the summary says so.
            needs_recovery_set(station, port, "needs recovery",
                               "failed after writing its LOG (r recovers): " + message);
            return;
        }
        // Before it counts as waiting in its loader, the unit is asked whether it answers.
        port.state = PortState::checking;
        port.checks_left = 1;
        port.next_start = monotonic();
        port_result(station, port, "asking the modem", "failed after writing its LOG: " + message);
        return;
    }
    if (recovery) {
        // Still waiting in its loader: r may try again.
        needs_recovery_set(station, port, "recovery failed", message);
        return;
    }
    port.failed += 1;
    port_result(station, port, outcome, message);
    pass_counted(station, port, "");
}

void station_tick(Station& station) {
    const double now = monotonic();
    for (Port& port : station.ports) {
        if (port.pid > 0 && port.at_result && now - port.last_key >= KEY_INTERVAL) {
            // The result box (or stop message) waits for a key as it would for the user.
            if (::write(port.keys_fd, "\r", 1) == 1) port.last_key = now;
        }
        if (port.pid > 0 || port.paused) continue;
        if (station.stopping) {
            if (port.state == PortState::checking)
                needs_recovery_set(station, port, "needs recovery", port.pass_message);
            continue;
        }
        if (now < port.next_start) continue;
        std::string missing;
        const bool gone = device_missing(port, missing);
        switch (port.state) {
            case PortState::ready:
            case PortState::waiting_device:
                if (gone) {
                    if (port.state != PortState::waiting_device || port.message != missing) {
                        port.state = PortState::waiting_device;
                        port_result(station, port, "waiting for the device", missing);
                    }
                    port.next_start = now + 1;
                } else if (port.state == PortState::waiting_device && station.settings.loop) {
                    port.state = PortState::waiting_unit;
                    port_probe(station, port);
                } else {
                    port_start(station, port, false);
                }
                break;
            case PortState::unit_present:
                if (gone) {
                    port.state = PortState::waiting_unit;
                    port_result(station, port, "waiting for a unit", missing);
                    port.next_start = now + 1;
                } else {
                    port_probe(station, port);
                }
                break;
            case PortState::waiting_unit:
            case PortState::checking:
                if (gone) {
                    if (port.message != missing) {
                        port_result(station, port,
                                    port.state == PortState::checking ? "needs recovery"
                                                                      : "waiting for a unit",
                                    missing);
                    }
                    port.next_start = now + 1;
                } else {
                    port_probe(station, port);
                }
                break;
            default:
                break;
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
        if (station.stopping || port.paused) continue;
        switch (port.state) {
            case PortState::ready:
            case PortState::waiting_device:
            case PortState::waiting_unit:
            case PortState::unit_present:
            case PortState::checking:
                return false;
            default:
                break;
        }
    }
    return true;
}

bool station_report_writable(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

void station_report_append(Station& station, const Port& port, json end) {
    end["port_name"] = port.name;
    end["stable_name"] = port.stable_name.empty() ? json() : json(port.stable_name);
    end["usb_serial"] = port.usb_serial.empty() ? json() : json(port.usb_serial);
    const std::string& path = station.settings.report;
    const int error = host::append_synced(path, host::json_line(end));
    const bool written = error == 0;
    if (written || !station.report_error.empty()) return;
    // Passes that nobody could find afterwards must not go on: the station stops as with q.
    station.report_error = path + ": " + std::strerror(error);
    station.stopping = true;
}

std::string station_summary(const Station& station) {
    char text[512];
    const double wall = monotonic() - station.started;
    const long seconds = static_cast<long>(wall);
    std::string summary;
    std::snprintf(text, sizeof text, "%-20s %9s %10s %7s  %s\n", "Port", "Upgraded", "Recovered",
                  "Failed", "State");
    summary += text;
    int upgraded = 0, recovered = 0, failed = 0;
    std::string commands;
    for (const Port& port : station.ports) {
        const bool waiting = port_recoverable(port);
        std::string state = waiting ? "needs recovery" : port_state_name(port.state);
        if (port.state == PortState::done && !port.result.empty()) state = port.result;
        std::snprintf(text, sizeof text, "%-20s %9d %10d %7d  %s\n",
                      host::shown_text(port.name).c_str(), port.upgraded, port.recovered,
                      port.failed, host::shown_text(state).c_str());
        summary += text;
        upgraded += port.upgraded;
        recovered += port.recovered;
        failed += port.failed;
        if (waiting)
            commands += "  " + host::shown_text(port.name) + " waits in its loader: " +
                        host::shown_text(port_recovery_command(station, port)) + "\n";
    }
    std::snprintf(text, sizeof text, "%-20s %9d %10d %7d\n", "Total", upgraded, recovered, failed);
    summary += text;
    if (!commands.empty())
        summary += "Units waiting for their firmware; reload each with:\n" + commands;
    std::snprintf(text, sizeof text, "Wall time %02ld:%02ld:%02ld; report %s\n", seconds / 3600,
                  seconds / 60 % 60, seconds % 60,
                  host::shown_text(station.settings.report).c_str());
    summary += text;
    return summary;
}

}  // namespace station
