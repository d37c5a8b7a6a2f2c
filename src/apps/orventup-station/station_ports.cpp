// The ports of the station: their children, what the children's events say, the station's own
// listen to a line, and what each event means for the port (its rules, station_rules.h).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "apps/orventup-station/station.h"
#include "apps/orventup-station/station_files.h"
#include "host/json_lines.h"
#include "host/utc_time.h"

extern char** environ;

namespace station {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The stop messages of a pass that found no modem: in loop mode the port waits for the next.
const char* const NO_MODEM_MESSAGES[] = {"Modem NOT Responding!", "Modem Not Found!"};
// A child that shows its result waits for a key: one every this often until it ends.
constexpr double KEY_INTERVAL = 0.5;
// How long the station listens to a line, asking nothing, before it asks which unit is there.
constexpr double LISTEN_SECONDS = 0.5;
// The longest wait after probes that could not ask (the line in use, a device error).
constexpr double BACKOFF_SECONDS = 8;

void line_to_view(const Station& station, const Port& port, const std::string& text) {
    if (station.line != nullptr) station.line(port, text);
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

bool no_modem(const json& end) {
    const std::string message = text_of(end, "message");
    for (const char* text : NO_MODEM_MESSAGES) {
        if (message == text) return true;
    }
    return false;
}

// Whether the device path is missing now; the reason as the program would tell it.
bool device_missing(const Port& port, std::string& reason) {
    if (!device_is_path(port.device)) return false;
    struct stat st;
    if (::stat(port.device.c_str(), &st) == 0) return false;
    reason = port.device + ": " + std::strerror(errno);
    return true;
}

// Starts orventup on the port to do kind, with these arguments after the device's, its events on
// descriptor 3, its standard error in CHILD_ERRORS. A probe keeps no screen log and overwrites
// its output; a pass's logs are rotated first. False when it could not start, with the reason.
bool child_spawn(Station& station, Port& port, const std::vector<std::string>& more, ChildKind kind,
                 std::string& why) {
    int events[2], keys[2];
    if (::pipe2(events, O_CLOEXEC) != 0) {
        why = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    if (::pipe2(keys, O_CLOEXEC) != 0) {
        why = std::string("no pipe: ") + std::strerror(errno);
        ::close(events[0]);
        ::close(events[1]);
        return false;
    }
    const bool probe = kind == ChildKind::probe;
    if (!probe) port_logs_rotate(port, station.settings.log_size);
    const std::string program = program_path(station.settings);
    std::vector<std::string> args = {program, "--com1=" + port.device, "--events=3"};
    if (!probe) args.push_back(std::string("--screen-log=") + SCREEN_LOG);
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
        step(posix_spawn_file_actions_addopen(&actions, 1, probe ? PROBE_OUTPUT : OUTPUT_LOG,
                                              O_WRONLY | O_CREAT | (probe ? O_TRUNC : O_APPEND),
                                              0644));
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
        why = "cannot start " + program + ": " + std::strerror(failed);
        return false;
    }
    port.pid = pid;
    port_child_pid_write(port, pid);
    port.events_fd = events[0];
    port.keys_fd = keys[1];
    port.partial.clear();
    port.end_seen = false;
    port.probe_end = json();
    port.probe_version.clear();
    // A probe keeps the last pass's end, which the table still shows.
    if (!probe) port.end = json();
    port.child = kind;
    port.at_result = false;
    port.pass_started = monotonic();
    port.pass_start_utc = host::iso_time_now();
    return true;
}

// The port says its state, once for each change of its words.
void port_show(const Station& station, Port& port, PortState before, const std::string& detail) {
    port.detail = detail;
    const std::string words = port_words(port);
    // A babbling unit's count of bytes changes at every listen: it is told once.
    if (words == port.said || (port.state == before && port.state == PortState::babbling)) return;
    port.said = words;
    line_to_view(station, port, words);
}

// A pass ended without a result of its own, or a child that was ended: the record that stands
// for it in the station report, with what the station knows of it.
json pass_without_end(const Port& port, bool recovery, const std::string& message) {
    const bool log_written = file_changed_at(port.dir + "/" + RECOVERY_LOG) >=
                             wall_now() - (monotonic() - port.pass_started);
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

// A record that the station writes of its own (no child's pass), with its time.
json station_made(const char* kind, const std::string& message) {
    const std::string now = host::iso_time_now();
    return {{"event", kind},     {"outcome", nullptr}, {"message", message},
            {"recovery", false}, {"start", now},       {"end", now}};
}

// Starts what the rules asked; false when a child could not start (told to the rules as a failed
// pass, or the port waits with the reason).
void action_do(Station& station, Port& port, Action action);

// The port's pass (or recovery) has ended as its record says: the rules decide, and the record is
// written now or kept until the unit has been asked.
void child_record_taken(Station& station, Port& port, json record, bool recovery,
                        const std::string& message) {
    const std::string outcome = text_of(record, "outcome");
    PortEvent event;
    event.kind = recovery ? EventKind::recovery_ended : EventKind::pass_ended;
    event.now = monotonic();
    if (outcome == "upgraded" || outcome == "reloaded") {
        event.ending = Ending::upgraded;
    } else if (!recovery && no_modem(record)) {
        event.ending = Ending::no_modem;
    } else if (recovery && outcome == "declined") {
        event.ending = Ending::declined;
    } else if (!recovery && outcome == "failed" && record.value("log_written", false) &&
               unit_outlives_child(port.device)) {
        // The unit waits in its loader; a virtual modem ended with the child, leaving nothing.
        event.ending = Ending::log_failed;
    }
    port.pass_message = message;
    port.pending_record = record;
    port_event(station, port, event);
}

}  // namespace

bool device_is_path(const std::string& device) {
    return unit_outlives_child(device) && device.rfind(NETWORK_PREFIX, 0) != 0;
}

bool unit_outlives_child(const std::string& device) {
    return device.rfind("virtual", 0) != 0;
}

void port_event(Station& station, Port& port, PortEvent event) {
    PortFacts& facts = port.facts;
    facts.stopping = station.stopping;
    std::string missing;
    facts.device_present = !device_missing(port, missing);
    if (event.kind == EventKind::answered) {
        const std::string target = target_version(station.settings, port.probe_version);
        event.is_target = !target.empty() && port.probe_version == target;
        event.is_before = !port.version_before.empty() && port.probe_version == port.version_before;
        event.is_known = !port.known_version.empty() && port.probe_version == port.known_version;
    }
    const PortState before = port.state;
    const Step step = port_step(port.state, facts, event, station.settings.wait_seconds);
    port.state = step.state;
    if (step.next_look != KEEP) port.next_look = step.next_look;
    facts_apply(facts, step, event.now);

    // What the port says, and the record the step counts.
    std::string detail = port.detail;
    const bool ended =
        event.kind == EventKind::pass_ended || event.kind == EventKind::recovery_ended;
    switch (event.kind) {
        case EventKind::look:
            if (!facts.device_present && port.state == PortState::no_device) detail = missing;
            break;
        case EventKind::heard:
            if (port.state == PortState::babbling) {
                char text[96];
                std::snprintf(text, sizeof text, "%zu bytes in %.1f s", port.heard, LISTEN_SECONDS);
                detail = text;
            }
            break;
        case EventKind::answered:
            port.known_version = port.probe_version;
            detail = "the unit answers " + port.probe_version;
            if (before == PortState::needs_recovery || before == PortState::recovery_failed) {
                detail = (step.count == Count::upgraded ? "" : "recovery not needed: ") + detail;
            } else if (before == PortState::checking) {
                detail += "; its pass ended \"" + port.pass_message + "\"";
            }
            break;
        case EventKind::no_answer:
            if (port.state == PortState::empty || port.state == PortState::powered_silent)
                detail = "nothing answers";
            // Also in place of why an earlier look could not ask (a serial server that was down).
            if (port.state == PortState::needs_recovery || port.state == PortState::recovering) {
                detail = "the unit does not answer";
                if (!port.pass_message.empty())
                    detail += "; its pass ended \"" + port.pass_message + "\"";
            }
            break;
        case EventKind::pass_ended:
        case EventKind::recovery_ended:
            detail = port.pass_message;
            break;
        default:
            break;
    }
    if (ended && step.count == Count::none && step.state == PortState::checking) {
        // The record waits for what the unit answers.
    } else if (ended) {
        json record = port.pending_record;
        port.pending_record = json();
        station_record(station, port, std::move(record), step.count);
    } else if (step.count == Count::waiting && !port.pending_record.is_object() &&
               port.tally.waiting > 0) {
        // Still waiting, as the report already says.
    } else if (step.count != Count::none) {
        json record = port.pending_record;
        port.pending_record = json();
        if (record.is_object()) {
            record["answers_after"] =
                event.kind == EventKind::answered ? json(port.probe_version) : json();
        } else if (step.count == Count::already_upgraded) {
            record = station_made("unit", "the unit answers the firmware file's version");
            record["version_before"] = port.probe_version;
        } else {
            // What became of a unit that waited in its loader.
            record = station_made("resolution", detail);
            record["answers"] =
                event.kind == EventKind::answered ? json(port.probe_version) : json();
        }
        station_record(station, port, std::move(record), step.count);
    }
    if ((step.state == PortState::upgraded || step.state == PortState::recovered) && ended &&
        !port.version_after.empty())
        port.known_version = port.version_after;
    port_show(station, port, before, detail);
    action_do(station, port, step.action);
}

namespace {

void action_do(Station& station, Port& port, Action action) {
    std::string why;
    switch (action) {
        case Action::none:
            return;
        case Action::listen: {
            if (!device_is_path(port.device)) {
                // A virtual unit or a port on the network: only a probe can hear it.
                port_event(station, port, PortEvent{EventKind::heard, monotonic()});
                return;
            }
            std::string held;
            const int fd = line_listen_open(port.device, held);
            if (fd < 0 && held.empty()) {
                port_event(station, port, PortEvent{EventKind::heard, monotonic()});
                return;
            }
            if (fd < 0) {
                port.detail = held;
                PortEvent event{EventKind::line_held, monotonic()};
                port_event(station, port, event);
                return;
            }
            port.listen_fd = fd;
            port.heard = 0;
            port.listen_until = monotonic() + LISTEN_SECONDS;
            int lines = 0;
            port.facts.dsr_up = ::ioctl(fd, TIOCMGET, &lines) == 0 && (lines & TIOCM_DSR) != 0;
            return;
        }
        case Action::probe: {
            // The line is free, or the probe is not tried: a check goes on while it waits.
            std::string held;
            if (device_is_path(port.device) && !line_free(port.device, held)) {
                port.detail = held;
                port_event(station, port, PortEvent{EventKind::line_held, monotonic()});
                return;
            }
            std::vector<std::string> args = {"--dry-run"};
            args.insert(args.end(), station.settings.program_args.begin(),
                        station.settings.program_args.end());
            if (!child_spawn(station, port, args, ChildKind::probe, why)) {
                port.detail = why;
                port_event(station, port, PortEvent{EventKind::line_held, monotonic()});
            }
            return;
        }
        case Action::pass:
        case Action::recovery: {
            const bool recovery = action == Action::recovery;
            std::string held;
            if (recovery && device_is_path(port.device) && !line_free(port.device, held)) {
                // Nothing is sent down a line another process has: the unit keeps waiting.
                port.state = PortState::needs_recovery;
                port.next_look = monotonic() + station.settings.wait_seconds;
                port_show(station, port, PortState::recovering, held);
                return;
            }
            std::vector<std::string> args = {"--report=report.jsonl"};
            if (recovery) {
                args.push_back("LOG");
            } else {
                args.insert(args.end(), station.settings.program_args.begin(),
                            station.settings.program_args.end());
            }
            if (!child_spawn(station, port, args, recovery ? ChildKind::recovery : ChildKind::pass,
                             why)) {
                port.pass_start_utc = host::iso_time_now();
                port.pass_started = monotonic();
                child_record_taken(station, port, pass_without_end(port, recovery, why), recovery,
                                   why);
                return;
            }
            port.state = recovery ? PortState::recovering : PortState::passing;
            port.stage = "starting";
            port.record = port.records = 0;
            if (!recovery) {
                port.version_before = port.known_version;
                port.facts.auto_tried = false;
            }
            port.version_after.clear();
            line_to_view(station, port, recovery ? "recovery: orventup LOG" : "pass begins");
            return;
        }
    }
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

// A probe has ended: what it heard, told to the rules.
void probe_ended(Station& station, Port& port, int status) {
    const bool answered = !port.probe_version.empty();
    // A probe that could not ask (the device in use, or gone while it opened) is tried again later,
    // less and less often; one that asked and heard nothing is a port without a unit.
    const bool asked = answered || (port.end_seen && no_modem(port.probe_end));
    PortEvent event;
    event.now = monotonic();
    if (answered) {
        event.kind = EventKind::answered;
    } else if (asked) {
        event.kind = EventKind::no_answer;
    } else {
        event.kind = EventKind::line_held;
        port.detail = !port.reason.empty()
                          ? port.reason
                          : "orventup ended with status " + std::to_string(WEXITSTATUS(status));
    }
    port.probe_backoff =
        asked ? 0 : std::min(std::max(1.0, port.probe_backoff * 2), BACKOFF_SECONDS);
    port_event(station, port, event);
    if (!asked && port.next_look >= 0)
        port.next_look = std::max(port.next_look, event.now + port.probe_backoff);
}

}  // namespace

double monotonic() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

namespace {

// A unit waits in its loader on the port, to be reloaded.
bool unit_waits(const Port& port) {
    return unit_outlives_child(port.device) && port_state_to_recover(port.state);
}

}  // namespace

bool port_recoverable(const Port& port) {
    return port.pid <= 0 && unit_waits(port);
}

std::string port_words(const Port& port) {
    std::string words = port_state_words(port.state);
    if (port.state == PortState::failed && port.detail.rfind("recovery not needed", 0) == 0)
        return port.detail;
    return port.detail.empty() ? words : words + ": " + port.detail;
}

std::string port_short_words(const Port& port) {
    if (port.paused && port.pid <= 0) return "paused";
    if (port.child == ChildKind::pass || port.child == ChildKind::recovery) {
        std::string text = port.paused ? "paused: " : "";
        if (port.child == ChildKind::recovery) text += "LOG: ";
        return text + port.stage;
    }
    return port_state_short(port.state);
}

std::string port_recover_key(Station& station, Port& port) {
    const char* const asking = "asking the unit before its recovery";
    if (port.pid > 0 && port.child == ChildKind::probe && unit_waits(port)) {
        // The station is looking at the waiting unit already: r holds until that look ends, and a
        // unit that does not answer is then reloaded.
        port.facts.recover_asked = true;
        return asking;
    }
    if (port.pid > 0) return "a child runs on the port";
    if (!port_recoverable(port)) {
        const std::string said = "nothing to recover: " + port_words(port);
        line_to_view(station, port, said);
        return said;
    }
    port_event(station, port, PortEvent{EventKind::recover_key, monotonic()});
    return asking;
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
    // A child whose stream has no line end for long is no child of ours: what it says is dropped.
    if (port.partial.size() > EVENT_LINE_MAX) port.partial.clear();
    return true;
}

void port_child_ended(Station& station, Port& port) {
    int status = 0;
    while (::waitpid(port.pid, &status, 0) < 0 && errno == EINTR) {
    }
    close_fd(port.events_fd);
    close_fd(port.keys_fd);
    port.pid = -1;
    port_child_pid_remove(port);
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
    const double seconds = monotonic() - port.pass_started;
    port.stage = "";
    std::string missing;
    if (!port.end_seen && !station.killed && WIFEXITED(status) && device_missing(port, missing)) {
        // The device went before the child could open it: no pass ran.
        port.state = recovery ? PortState::needs_recovery : PortState::no_device;
        port_show(station, port, PortState::passing, missing);
        port.next_look = monotonic() + RETRY_SECONDS;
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
    if (!no_modem(end)) {
        port.run_passes += 1;
        port.last_pass_seconds = seconds;
    }
    child_record_taken(station, port, end, recovery, message);
}

void port_listen_read(Station& station, Port& port) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(port.listen_fd, buffer, sizeof buffer);
        if (n > 0) {
            port.heard += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A line that hung up has nothing more to say: the listen ends now.
        if (n == 0 || errno != EAGAIN) port.listen_until = 0;
        break;
    }
    const double now = monotonic();
    if (now < port.listen_until) return;
    close_fd(port.listen_fd);
    PortEvent event{EventKind::heard, now};
    event.bytes = port.heard;
    port_event(station, port, event);
}

void station_tick(Station& station) {
    const double now = monotonic();
    for (Port& port : station.ports) {
        if (port.pid > 0 && port.at_result && now - port.last_key >= KEY_INTERVAL) {
            // The result box (or stop message) waits for a key as it would for the user.
            if (::write(port.keys_fd, "\r", 1) == 1) port.last_key = now;
        }
        if (port.listen_fd >= 0) {
            port_listen_read(station, port);
            continue;
        }
        if (port.state == PortState::orphan) {
            if (!orphan_running(port)) port_orphan_ended(station, port);
            continue;
        }
        if (port.pid > 0 || port.paused) continue;
        if (station.stopping) {
            if (port.state == PortState::checking)
                port_event(station, port, PortEvent{EventKind::stop, now});
            continue;
        }
        if (port.next_look < 0 || now < port.next_look) continue;
        port_event(station, port, PortEvent{EventKind::look, now});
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
        if (port.pid > 0 || port.listen_fd >= 0 || port.state == PortState::orphan) return false;
        if (station.stopping || port.paused) continue;
        // A port that has a look due (and is not only watching a unit that waits in its loader,
        // or a unit done on a port of one pass) keeps the station going.
        if (port.next_look >= 0 &&
            (station.settings.loop || port.state == PortState::checking ||
             port.state == PortState::no_device || port.state == PortState::empty ||
             port.state == PortState::line_busy))
            return false;
    }
    return true;
}

std::string port_recovery_command(const Station& station, const Port& port) {
    // Whole paths: the command is for any shell, wherever it stands.
    std::error_code ec;
    const std::string dir = fs::absolute(port.dir, ec).lexically_normal().string();
    return "cd " + shell_word(dir) + " && " + shell_word(program_path(station.settings)) +
           " --com1=" + shell_word(port.device) + " --report=report.jsonl LOG";
}

}  // namespace station
