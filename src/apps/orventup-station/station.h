// orventup-station: many modems upgraded at once, one orventup per port, each a child process in a
// working directory of its own, watched through its events stream (docs/events.md).
//
//   station_settings_parse  the command line into StationSettings
//   station_lock            the station directory's lock: one station works there at a time
//   station_ports_prepare   the ports: their names, working directories, firmware links, and
//                           what an earlier station left (its children, their passes)
//   port_event              an event for a port: its rules (station_rules.h) decide, this does
//   port_read_events        what a child wrote on its events stream, taken line by line
//   port_child_ended        a child's end, told to the port's rules
//   station_tick            what is due on each port: a look, a listen's end, a key
//   station_record          one record into the station report, synced, and counted
//   station_summary_*       the summary as data (summary.json) and as text
//
// Before a unit is flashed it is listened to (bytes that come unasked: a babbling unit) and
// asked which version it runs (orventup --dry-run, which sends nothing): a unit that answers the
// firmware file's version is already upgraded. In loop mode a port then waits for its unit to go
// and for the next to come. Each child writes its own report in the port's directory and its pid
// there, so that a station started after a crash waits for the children it finds and takes their
// passes.
//
// The view (station_view.cpp) shows the ports as a live table in a terminal, or as plain lines.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "apps/orventup-station/station_rules.h"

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
    bool reflash = false;     // units that answer the firmware file's version are flashed too
    bool bell = true;         // the terminal's bell for each new port that needs a hand
    long log_size = 1 << 20;  // a port's screen log and output are rotated beyond this
    std::string summary_dir;  // --summary: print the summary of this station directory, and end
    bool help = false;
    bool version = false;
    bool list_ports = false;  // --list-ports: the machine's serial ports, then the end
};

// Parses argv (options as host/command_line.h reads them); false with the line to print in error.
// Arguments after "--" are the program's.
bool station_settings_parse(int argc, char** argv, StationSettings& settings, std::string& error);
// The help text.
const char* station_usage();

// What a child of the port does.
enum class ChildKind { none, pass, recovery, probe };

struct Port {
    std::string name;         // as in the table and the report (ttyUSB0, virtual1, ...)
    std::string device;       // given to orventup as --com1=
    std::string dir;          // its working directory
    std::string stable_name;  // the /dev/serial/by-id link that points at the device, if any
    std::string usb_serial;   // the USB adapter's serial number, if it has one
    // The port's state and the facts its rules read (station_rules.h); next_look: when it is
    // looked at again (NEVER: not by itself).
    PortState state = PortState::empty;
    PortFacts facts;
    double next_look = 0;
    std::string detail;  // what the state's words need besides: why, whose, what was answered
    std::string said;    // the port's words as last told (each change is told once)
    bool paused = false;
    pid_t pid = -1;
    ChildKind child = ChildKind::none;
    pid_t orphan = -1;    // an earlier station's child that still runs here
    int events_fd = -1;   // read end of the child's events stream
    int keys_fd = -1;     // write end of the child's standard input
    std::string partial;  // an events line not yet ended
    // The station's own listen to the line: its descriptor, until when, what came.
    int listen_fd = -1;
    double listen_until = 0;
    size_t heard = 0;
    double pass_started = 0;
    std::string pass_start_utc;  // when the child began, ISO 8601 UTC
    std::string probe_version;   // the version a probe heard (empty: none answered)
    double probe_backoff = 0;    // the wait after a probe that could not ask
    std::string known_version;   // the version the port's unit answers (or was left with)
    std::string reason;          // the child's last line on standard error
    // A record that waits for what the unit answers before it is written (a failed pass that is
    // being checked), and the message of the pass that is being checked.
    nlohmann::json pending_record;
    std::string pass_message;
    double last_key = 0;
    bool at_result = false;  // the child shows its result and waits for a key
    bool end_seen = false;
    nlohmann::json end;          // the last end object of a pass or recovery
    nlohmann::json probe_end;    // the end object of the last probe
    nlohmann::json last_record;  // the last record of the port in the station report
    // What the table shows of the pass.
    std::string stage;
    int record = 0, records = 0;
    std::string version_before, version_after;
    // The counts, the same as the station report's; the passes of this run; the seconds of each
    // unit's pass (mean and worst) and of the last one.
    Tally tally;
    int run_passes = 0, run_failed = 0;
    double unit_seconds_sum = 0, unit_seconds_worst = 0, last_pass_seconds = -1;
    int unit_seconds_count = 0;
    bool bell_rung = false;  // the bell has rung for its present call for a hand
};

struct Station {
    StationSettings settings;
    std::vector<Port> ports;
    double started = 0;
    std::string started_utc;
    bool stopping = false;     // q: no new passes
    bool killed = false;       // Q: the children were ended; nothing is recovered
    std::string report_error;  // why the station report could not be written (empty: it could)
    int lock_fd = -1;          // the lock of the station directory, held while the station runs
    // Plain lines (or the table) are told of each change through this.
    void (*line)(const Port& port, const std::string& text) = nullptr;
};

// Monotonic seconds.
double monotonic();

// Takes the lock of the station directory (made when it is not there); false with the reason
// (another station works there: its pid) in error.
bool station_lock(Station& station, std::string& error);

// Names the ports, makes their working directories under station_dir/ports/ and links the
// firmware directory's .S37 files (and files named in the program's arguments) into each; reads
// the station report's counts and each port's own report, and takes into the station report the
// passes only the port's report holds. False with the reason in error.
bool station_ports_prepare(Station& station, std::string& error);

// The event for the port: its rules decide, and what they ask is done (a child started, a record
// written, the view told).
void port_event(Station& station, Port& port, PortEvent event);
// Reads what the child wrote; returns false once the stream has ended (the child is ending).
bool port_read_events(Station& station, Port& port);
// Reaps the child and tells its end to the port's rules.
void port_child_ended(Station& station, Port& port);
// Reads what came on a line the station listens to; ends the listen when its time is up.
void port_listen_read(Station& station, Port& port);
// Keeps a child that shows its result moving (a key every half second), ends listens that are
// due, watches earlier stations' children, and gives each port its look when it is due.
void station_tick(Station& station);
// r on the port: what happened, in words.
std::string port_recover_key(Station& station, Port& port);
// Ends every child at once (SIGTERM).
void station_kill_all(Station& station);
// True when nothing runs and nothing more will start.
bool station_finished(const Station& station);

// Appends the record to the station report, with the port's name and the unit's names and what
// it counts for the station, synced, and counts it. A report that cannot be written stops the
// station (report_error).
void station_record(Station& station, Port& port, nlohmann::json record, Count count);
// Whether the report can be appended to (made when it is not there); false with the reason.
bool station_report_writable(const std::string& path, std::string& error);

// The summary as data (station_dir/summary.json): per port its counts, state, time per unit, last
// record and files; the totals; the wall time.
nlohmann::json station_summary_json(const Station& station);
// Writes it into station_dir/summary.json, synced, whole or not at all; false with the reason.
bool station_summary_write(const Station& station, std::string& error);
// The summary as text, from its data: what the station prints at its end and --summary prints.
std::string station_summary_text(const nlohmann::json& summary);

// The words the port's state is shown with, and the same for a narrow column.
std::string port_words(const Port& port);
std::string port_short_words(const Port& port);
// The command that reloads the unit waiting on port, as a user types it.
std::string port_recovery_command(const Station& station, const Port& port);
// A port whose unit waits in its loader, on a line r can recover.
bool port_recoverable(const Port& port);
// The version the firmware file gives a unit that answers version (the file the program would
// take for its family, and the version text in its records); empty when none is known.
std::string target_version(const StationSettings& settings, const std::string& version);

}  // namespace station
