// What the station keeps in files and finds on the host: the ports' directories and logs, the
// children's pids, the station report and the summary, the firmware file's version, and the
// lines themselves (who holds one, what comes on it unasked).
#pragma once

#include <sys/types.h>

#include <string>

#include "apps/orventup-station/station.h"

namespace station {

// The recovery file a pass leaves once it has asked the modem into its loader.
constexpr char RECOVERY_LOG[] = "ORVENTUP.LOG";
// A port's files: a pass's screen log and output (rotated), a probe's output (overwritten per
// probe), each child's standard error, the pid of the child that runs.
constexpr char SCREEN_LOG[] = "screen.log";
constexpr char OUTPUT_LOG[] = "output.txt";
constexpr char PROBE_OUTPUT[] = "probe.txt";
constexpr char CHILD_ERRORS[] = "errors.txt";
constexpr char CHILD_PID[] = "child.pid";
constexpr char PORT_REPORT[] = "report.jsonl";
// A device on the network rather than a path of this host.
constexpr char NETWORK_PREFIX[] = "rfc2217://";
// The longest events line taken from a child.
constexpr size_t EVENT_LINE_MAX = 1 << 16;

// The text of the object under key; "" when it holds none there (or holds no text).
std::string text_of(const nlohmann::json& object, const char* key);

// Whether the device is a path of this host (not the virtual modem, not a network port).
bool device_is_path(const std::string& device);
// Whether the unit is still there when its child ends, waiting in its loader after a failed
// upload: on a device path or behind a serial server; a virtual modem ends with its child.
bool unit_outlives_child(const std::string& device);
std::string program_path(const StationSettings& settings);
// A word for the shell, quoted when it needs it.
std::string shell_word(const std::string& word);

// Seconds since the epoch at which the file was last changed; 0 when it is not there.
double file_changed_at(const std::string& path);
double wall_now();
// The last line of a file that holds some text ("" for none), without "orventup: ".
std::string last_line_of(const std::string& path);
// Keeps the child's standard error with its output, for whoever reads the port's log.
void child_errors_kept(const Port& port);
// Before a pass: the screen log and the output beyond size are moved to NAME.1 (the one before
// is dropped), so that the last pass's log is whole and a port's logs stay bounded.
void port_logs_rotate(const Port& port, long size);

void port_child_pid_write(const Port& port, pid_t pid);
void port_child_pid_remove(const Port& port);
// Whether the earlier station's child of the port still runs (as orventup, in the port's
// directory).
bool orphan_running(const Port& port);
// An earlier station's child has ended: its passes are taken, and the port starts.
void port_orphan_ended(Station& station, Port& port);

// Opens the line to listen to it, raw, without asking anything, with its lock taken; -1 when
// another process has it (who, in held) or it cannot be opened (held empty: the child will tell).
int line_listen_open(const std::string& device, std::string& held);
// Whether no other process holds the line's lock or has it open; who, in held, when one does.
bool line_free(const std::string& device, std::string& held);

}  // namespace station
