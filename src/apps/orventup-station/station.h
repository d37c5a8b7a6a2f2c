// orventup-station: many modems upgraded at once, one orventup per port, each a child process in a
// working directory of its own, watched through its events stream (docs/events.md).
//
//   station_settings_parse  the command line into StationSettings
//   station_ports_prepare   the ports: their names, working directories, firmware links
//   port_start              a pass (or a recovery with LOG) on a port, as a child process
//   port_probe              a dry run on a port (orventup --dry-run): which unit answers, if any
//   port_read_events        what a child wrote on its events stream, taken line by line
//   port_child_ended        a child's end: the pass counted, recovery, waiting, the next pass
//   station_tick            what is due on each port: a pass, a probe, a look for the device
//   station_report_append   one pass's end into the station report, synced
//
// A port in loop mode runs one pass per unit: after a pass it waits for its unit to go (the
// device gone, or no modem answering its probes) and then for a unit to come; a unit that answers
// with the version the port's last pass left is already upgraded and is not flashed again. Each
// child writes its own report in the port's directory, so that no pass goes unreported when the
// station dies; at start a port whose last pass began an upload that did not end well needs
// recovery.
//
// The view (station_view.cpp) shows the ports as a live table in a terminal, or as plain lines.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace station {

struct StationSettings {
    std::vector<std::string> devices;  // device paths and virtual[:SETTINGS] entries
    std::string firmware_dir = ".";
    std::string station_dir = "station";
    std::string report;   // default: station_dir/report.jsonl
    std::string program;  // orventup; default: beside this program, else on PATH
    std::vector<std::string> program_args = {"noprompt", "0x3F8", "4"};
    bool auto_recover = false;
    bool loop = false;
    bool plain = false;       // plain lines even on a terminal
    double wait_seconds = 1;  // between probes of a port that waits for its unit (1 at least)
    bool help = false;
    bool version = false;
    bool list_ports = false;  // --list-ports: the machine's serial ports, then the end
};

// Parses argv (options as host/command_line.h reads them); false with the line to print in error.
// Arguments after "--" are the program's.
bool station_settings_parse(int argc, char** argv, StationSettings& settings, std::string& error);
// The help text.
const char* station_usage();

enum class PortState {
    ready,           // a pass may start (at next_start)
    running,         // a child runs a pass
    recovering,      // a child runs orventup LOG
    waiting_device,  // the device path is not there: looked for again at next_start
    waiting_unit,    // loop mode: no unit answers; probed again at next_start
    unit_present,    // loop mode: the unit of the last pass is still there; probed at next_start
    checking,        // the modem is asked (a probe) before the port counts as needing recovery
    needs_recovery,  // the pass failed after writing its LOG; r recovers it
    done,            // nothing more on this port
};

// What a child of the port does.
enum class ChildKind { none, pass, recovery, probe };

struct Port {
    std::string name;         // as in the table and the report (ttyUSB0, virtual1, ...)
    std::string device;       // given to orventup as --com1=
    std::string dir;          // its working directory
    std::string stable_name;  // the /dev/serial/by-id link that points at the device, if any
    std::string usb_serial;   // the USB adapter's serial number, if it has one
    PortState state = PortState::ready;
    bool paused = false;
    pid_t pid = -1;
    ChildKind child = ChildKind::none;
    int events_fd = -1;   // read end of the child's events stream
    int keys_fd = -1;     // write end of the child's standard input
    std::string partial;  // an events line not yet ended
    double next_start = 0;
    double pass_started = 0;
    std::string pass_start_utc;  // when the child began, ISO 8601 UTC
    // Probes: the version the unit answered (empty: none answered), the reason a probe could not
    // ask (the child's last line), and the wait before the next after such a failure.
    std::string probe_version, probe_error;
    double probe_backoff = 0;
    std::string left_version;     // the version the port's last upgraded pass left on its unit
    bool auto_recovered = false;  // --auto-recover has been tried for this pass
    int checks_left = 0;          // looks more before an unanswering unit needs recovery
    std::string reason;           // the child's last line on standard error
    // A failed pass whose unit is asked before it counts: its record and message wait for the
    // answer, which the record then carries (answers_after).
    nlohmann::json pending_record;
    std::string pass_message;
    double last_key = 0;
    bool at_result = false;  // the child shows its result and waits for a key
    bool end_seen = false;
    nlohmann::json end;        // the last end object of a pass or recovery
    nlohmann::json probe_end;  // the end object of the last probe
    // What the table shows of the pass.
    std::string stage;
    int record = 0, records = 0;
    std::string version_before, version_after;
    std::string result;   // a word or two: upgraded, failed, waiting, needs recovery, ...
    std::string message;  // what the pass said at its end
    // Counted modems.
    int passes = 0, upgraded = 0, recovered = 0, failed = 0;
    bool failure_counted = false;  // counted failed while it waits for r; a recovery takes it back
};

struct Station {
    StationSettings settings;
    std::vector<Port> ports;
    double started = 0;
    bool stopping = false;     // q: no new passes
    bool killed = false;       // Q: the children were ended; nothing is recovered
    std::string report_error;  // why the station report could not be written (empty: it could)
    // Plain lines (or the table) are told of each change through this.
    void (*line)(const Port& port, const std::string& text) = nullptr;
};

// Monotonic seconds.
double monotonic();

// Names the ports, makes their working directories under station_dir/ports/ and links the
// firmware directory's .S37 files (and files named in the program's arguments) into each. False
// with the reason in error.
bool station_ports_prepare(Station& station, std::string& error);

// Starts a pass on port (recovery: orventup LOG). False with the reason in the port's result.
bool port_start(Station& station, Port& port, bool recovery);
// Starts a dry run on port, to learn which unit answers there.
bool port_probe(Station& station, Port& port);
// Reads what the child wrote; returns false once the stream has ended (the child is ending).
bool port_read_events(Station& station, Port& port);
// Reaps the child and decides what comes next on the port.
void port_child_ended(Station& station, Port& port);
// Keeps a child that shows its result moving (a key every half second) and starts what is due.
void station_tick(Station& station);
// Ends every child at once (SIGTERM).
void station_kill_all(Station& station);
// True when nothing runs and nothing more will start.
bool station_finished(const Station& station);

// Appends the end object of a pass on port, with the port's name and the unit's names, to the
// station report, synced. A report that cannot be written stops the station (report_error).
void station_report_append(Station& station, const Port& port, nlohmann::json end);
// Whether the report can be appended to (made when it is not there); false with the reason.
bool station_report_writable(const std::string& path, std::string& error);

// The summary: per port and in total, modems upgraded, recovered and failed, each port's state,
// the command that reloads each unit waiting in its loader, and the wall time.
std::string station_summary(const Station& station);

const char* port_state_name(PortState state);
// The command that reloads the unit waiting on port, as a user types it.
std::string port_recovery_command(const Station& station, const Port& port);
// A port whose pass failed after its LOG, or whose recovery failed: r may recover it.
bool port_recoverable(const Port& port);

}  // namespace station
