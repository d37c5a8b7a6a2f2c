// The station's files and what it finds on the host: directories, logs, pids, the station report
// and the summary, the firmware file's version, the lines' holders.
#include "apps/orventup-station/station_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "host/json_lines.h"
#include "host/serial_openers.h"
#include "host/shown_text.h"
#include "host/utc_time.h"
#include "virtual_modem/record.h"

namespace station {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Where the stable names of serial devices are.
constexpr char BY_ID_DIR[] = "/dev/serial/by-id";
// The lock of the station directory and the summary in it.
constexpr char STATION_LOCK[] = "station.lock";
constexpr char SUMMARY_FILE[] = "summary.json";

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool ends_with_s37(const std::string& name) {
    return name.size() >= 4 && upper(name.substr(name.size() - 4)) == ".S37";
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

// The JSON objects of a JSON Lines file, lines that are none passed over.
std::vector<json> json_lines(const std::string& path) {
    std::vector<json> objects;
    // Only a file holds records: a device given as the report (/dev/full, a terminal) is read as
    // none, never to its endless end.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return objects;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        json object = json::parse(line, nullptr, false);
        if (!object.is_discarded() && object.is_object()) objects.push_back(std::move(object));
    }
    return objects;
}

// What tells one pass's record from another's: the child's own times.
std::string record_key(const json& record) {
    return text_of(record, "start") + "|" + text_of(record, "end");
}

// Whether a record of a port's own report is a recovery's: a reload tells no version before and
// replays the LOG.
bool reload_record(const json& record) {
    return text_of(record, "outcome") == "reloaded" ||
           (record.value("log_written", false) && text_of(record, "version_before").empty());
}

// Seconds since the epoch of an ISO 8601 UTC time as the children write it; -1 when it is none.
double iso_seconds(const std::string& text) {
    tm parts = {};
    int millis = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis) != 7)
        return -1;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return double(timegm(&parts)) + millis / 1000.0;
}

// What a record counts for the station when it does not say (a report of an earlier version, a
// pass taken from a port's report): as the rules would have counted it.
Count count_of_record(const json& record) {
    Count count = Count::none;
    if (count_of_word(text_of(record, "station_outcome"), count)) return count;
    const std::string outcome = text_of(record, "outcome");
    const bool recovery = record.value("recovery", false);
    if (outcome == "upgraded" || outcome == "reloaded")
        return recovery ? Count::recovered : Count::upgraded;
    const std::string message = text_of(record, "message");
    if (outcome == "stopped" &&
        (message == "Modem NOT Responding!" || message == "Modem Not Found!"))
        return Count::none;
    // A recovery that did not reload the unit leaves it waiting in its loader.
    if (recovery && outcome == "failed") return Count::waiting;
    const std::string after = text_of(record, "answers_after");
    if (!after.empty() && after != text_of(record, "version_before")) return Count::upgraded;
    if (record.value("log_written", false) && record.contains("answers_after") && after.empty())
        return Count::waiting;
    return outcome.empty() ? Count::none : Count::failed;
}

void count_taken(Port& port, const json& record, Count count) {
    const bool closes = record.value("recovery", false) || text_of(record, "event") == "resolution";
    const bool pass = text_of(record, "event") == "end" || record.contains("passes");
    tally_add(port.tally, count, closes, pass);
    const double start = iso_seconds(text_of(record, "start"));
    const double end = iso_seconds(text_of(record, "end"));
    if (pass && start > 0 && end >= start && count != Count::none) {
        port.unit_seconds_sum += end - start;
        port.unit_seconds_count += 1;
        port.unit_seconds_worst = std::max(port.unit_seconds_worst, end - start);
    }
    port.last_record = record;
}

// The passes of the port's own report that the station report does not hold are taken into it,
// once, marked so; what the last pass left decides how the port starts. A last pass that failed
// after its LOG waits (its record too) for the unit's answer.
Found port_files_taken(Station& station, Port& port, const std::set<std::string>& known) {
    const std::string report = port.dir + "/" + PORT_REPORT;
    const std::vector<json> passes = json_lines(report);
    json last;
    for (size_t i = 0; i < passes.size(); ++i) {
        json record = passes[i];
        last = record;
        if (known.count(record_key(record)) != 0) continue;
        record["event"] = "end";
        if (!record.contains("recovery")) record["recovery"] = reload_record(record);
        record["taken_at_start"] = true;
        const bool open = i + 1 == passes.size() && text_of(record, "outcome") == "failed" &&
                          record.value("log_written", false) && unit_outlives_child(port.device) &&
                          !record.value("recovery", false);
        if (open) {
            port.pending_record = record;
            port.pass_message = text_of(record, "message");
            port.version_before = text_of(record, "version_before");
            return Found::upload_open;
        }
        station_record(station, port, record, count_of_record(record));
    }
    const std::string log = port.dir + "/" + RECOVERY_LOG;
    // A LOG newer than the last record: the child was ended before it could report.
    if (unit_outlives_child(port.device) && file_changed_at(log) > 0 &&
        file_changed_at(log) > file_changed_at(report)) {
        port.pending_record = {{"event", "end"},
                               {"outcome", "failed"},
                               {"message", "an upload began here and ended without a report"},
                               {"recovery", false},
                               {"start", nullptr},
                               {"end", host::iso_time_now()},
                               {"log_written", true},
                               {"taken_at_start", true}};
        port.pass_message = "an upload began here and ended without a report";
        return Found::upload_open;
    }
    // What the station report says last of the port's unit.
    const json& ledger = port.last_record;
    const std::string said = text_of(ledger, "station_outcome");
    if (port.tally.waiting > 0 && unit_outlives_child(port.device)) {
        port.pass_message = text_of(ledger, "message");
        // A recovery has been tried for this unit already: it is not tried again by itself.
        if (ledger.value("recovery", false)) {
            port.facts.auto_tried = true;
            return Found::waiting;
        }
        return Found::upload_open;
    }
    if (said == "upgraded" || said == "recovered" || said == "already upgraded") {
        for (const char* key : {"answers_after", "answers", "version_after", "version_before"}) {
            port.known_version = text_of(ledger, key);
            if (!port.known_version.empty()) break;
        }
        return said == "already upgraded" ? Found::already : Found::upgraded;
    }
    (void)last;
    return Found::nothing;
}

std::string proc_text(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Who has the character device open besides this process: "NAME (pid N)", "" for nobody found.
// A pseudo-terminal's master holder (the unit's far end) is its peer, not a holder.
std::string device_holder(dev_t device) {
    constexpr unsigned PTY_SLAVE_MAJOR = 136, PTY_MAJORS = 8;
    const unsigned device_major = major(device);
    const bool pty = device_major >= PTY_SLAVE_MAJOR && device_major < PTY_SLAVE_MAJOR + PTY_MAJORS;
    const long index =
        pty ? static_cast<long>((device_major - PTY_SLAVE_MAJOR) * 256 + minor(device)) : -1;
    return host::host_serial_other_opener(device, index);
}

// Opens the device for the station; -1 with the reason (who holds it) in held.
int line_open_locked(const std::string& device, std::string& held) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    const bool known = ::stat(device.c_str(), &st) == 0;
    if (fd < 0) {
        // Only a line in use is held; any other failure is the child's to find and tell.
        const int error = errno;
        if (known && error == EBUSY) {
            const std::string who = device_holder(st.st_rdev);
            held = device + ": in use by " + (who.empty() ? "another program" : who);
        }
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const std::string who = known ? device_holder(st.st_rdev) : "";
        held = device + ": held by " + (who.empty() ? "another program" : who) + " (its lock)";
        ::close(fd);
        return -1;
    }
    return fd;
}

// Version text as the firmware holds it: V d . d d d - V 3 4 _ D (S|P).
// The version text in the data of a firmware file's S3 records, runs of consecutive addresses
// read as one; "" when it holds none.
std::string file_version(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::map<uint32_t, std::vector<uint8_t>> records;
    for (std::string line; std::getline(in, line);) {
        const auto record = vmodem::parse_record(line);
        if (record && record->type == 3) records[record->address] = record->data;
    }
    std::vector<uint8_t> run;
    uint32_t next = 0;
    for (const auto& [address, data] : records) {
        if (address != next && !run.empty()) {
            const std::string found = vmodem::find_version_text(run.data(), run.size());
            if (!found.empty()) return found;
            run.clear();
        }
        run.insert(run.end(), data.begin(), data.end());
        next = address + static_cast<uint32_t>(data.size());
    }
    return vmodem::find_version_text(run.data(), run.size());
}

// The firmware file the program would take for a unit of this family ('S' or 'P'): the one its
// arguments name, else the V34???D?.S37 with the greatest number.
std::string firmware_file(const StationSettings& settings, char family) {
    std::error_code ec;
    std::map<std::string, std::string> files;  // upper-case name: path
    for (const fs::directory_entry& entry : fs::directory_iterator(settings.firmware_dir, ec))
        files[upper(entry.path().filename().string())] = entry.path().string();
    for (const std::string& arg : settings.program_args) {
        std::string name = upper(fs::path(arg).filename().string());
        if (name.find('.') == std::string::npos) name += ".S37";
        if (name.find("DS.S37") == std::string::npos && name.find("DP.S37") == std::string::npos)
            continue;
        const auto found = files.find(name);
        return found == files.end() ? "" : found->second;
    }
    std::string best;
    int best_number = -1;
    for (const auto& [name, path] : files) {
        if (name.size() != 12 || name.rfind("V34", 0) != 0 ||
            name.substr(6) != std::string("D") + family + ".S37")
            continue;
        int number = 0;
        for (char c : name.substr(3, 3))
            number = std::isdigit(static_cast<unsigned char>(c)) ? number * 10 + (c - '0') : number;
        if (number > best_number) {
            best_number = number;
            best = path;
        }
    }
    return best;
}

}  // namespace

std::string text_of(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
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

double file_changed_at(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

double wall_now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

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

void child_errors_kept(const Port& port) {
    std::ifstream in(port.dir + "/" + CHILD_ERRORS, std::ios::binary);
    std::ofstream out(port.dir + "/" + OUTPUT_LOG, std::ios::app | std::ios::binary);
    out << in.rdbuf();
}

void port_logs_rotate(const Port& port, long size) {
    for (const char* name : {SCREEN_LOG, OUTPUT_LOG}) {
        const std::string path = port.dir + "/" + name;
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && st.st_size > size)
            ::rename(path.c_str(), (path + ".1").c_str());
    }
}

void port_child_pid_write(const Port& port, pid_t pid) {
    std::ofstream out(port.dir + "/" + CHILD_PID, std::ios::trunc);
    out << pid << "\n";
}

void port_child_pid_remove(const Port& port) {
    ::unlink((port.dir + "/" + CHILD_PID).c_str());
}

bool orphan_running(const Port& port) {
    if (port.orphan <= 0 || ::kill(port.orphan, 0) != 0) return false;
    const std::string base = "/proc/" + std::to_string(port.orphan);
    if (proc_text(base + "/comm") != "orventup") return false;
    std::error_code ec;
    const fs::path cwd = fs::read_symlink(base + "/cwd", ec);
    return !ec && cwd == fs::canonical(port.dir, ec) && !ec;
}

void port_orphan_ended(Station& station, Port& port) {
    port.orphan = -1;
    port_child_pid_remove(port);
    std::set<std::string> known;
    for (const json& record : json_lines(station.settings.report))
        if (text_of(record, "port_name") == port.name) known.insert(record_key(record));
    PortEvent event{EventKind::start, monotonic()};
    event.found = port_files_taken(station, port, known);
    port.detail.clear();
    port_event(station, port, event);
}

int line_listen_open(const std::string& device, std::string& held) {
    held.clear();
    if (!device_is_path(device)) return -1;
    const int fd = line_open_locked(device, held);
    if (fd < 0) return -1;
    termios mode;
    if (::tcgetattr(fd, &mode) == 0) {
        ::cfmakeraw(&mode);
        mode.c_cflag |= CLOCAL | CREAD;
        ::cfsetspeed(&mode, B9600);
        ::tcsetattr(fd, TCSANOW, &mode);
        ::tcflush(fd, TCIFLUSH);
    }
    return fd;
}

bool line_free(const std::string& device, std::string& held) {
    held.clear();
    const int fd = line_open_locked(device, held);
    if (fd >= 0) ::close(fd);
    return held.empty();
}

bool station_lock(Station& station, std::string& error) {
    std::error_code ec;
    fs::create_directories(station.settings.station_dir, ec);
    const std::string path = station.settings.station_dir + "/" + STATION_LOCK;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot make " + path + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char pid[32] = {};
        const ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
        std::string who = n > 0 ? std::string(pid, static_cast<size_t>(n)) : "";
        while (!who.empty() && (who.back() == '\n' || who.back() == ' '))
            who.pop_back();
        ::close(fd);
        error = "another orventup-station works in " + station.settings.station_dir +
                (who.empty() ? "" : " (pid " + who + ")");
        return false;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // The lock holds all the same; only the pid for the message is missing.
    }
    station.lock_fd = fd;
    return true;
}

bool station_ports_prepare(Station& station, std::string& error) {
    std::map<std::string, int> seen;
    int virtual_count = 0;
    std::error_code ec;
    const fs::path report_dir = fs::path(station.settings.report).parent_path();
    if (!report_dir.empty()) fs::create_directories(report_dir, ec);
    // The station report's counts and the passes it holds, per port.
    std::map<std::string, std::vector<json>> recorded;
    for (json& record : json_lines(station.settings.report))
        recorded[text_of(record, "port_name")].push_back(std::move(record));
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
        port.facts.loop = station.settings.loop;
        port.facts.reflash = station.settings.reflash;
        port.facts.auto_recover = station.settings.auto_recover;
        port.facts.recoverable = unit_outlives_child(device);
        for (const json& record : recorded[port.name])
            count_taken(port, record, count_of_record(record));
        station.ports.push_back(std::move(port));
    }
    for (Port& port : station.ports) {
        std::set<std::string> known;
        for (const json& record : recorded[port.name])
            known.insert(record_key(record));
        std::ifstream pid_file(port.dir + "/" + CHILD_PID);
        pid_t pid = -1;
        if (pid_file >> pid) port.orphan = pid;
        PortEvent event{EventKind::start, monotonic()};
        if (orphan_running(port)) {
            event.found = Found::orphan;
            port.detail = "pid " + std::to_string(port.orphan);
        } else {
            port.orphan = -1;
            port_child_pid_remove(port);
            event.found = port_files_taken(station, port, known);
        }
        port_event(station, port, event);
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

void station_record(Station& station, Port& port, json record, Count count) {
    if (!record.is_object()) return;
    record["port_name"] = port.name;
    record["stable_name"] = port.stable_name.empty() ? json() : json(port.stable_name);
    record["usb_serial"] = port.usb_serial.empty() ? json() : json(port.usb_serial);
    record["station_outcome"] = count_word(count);
    count_taken(port, record, count);
    if (count == Count::failed) port.run_failed += 1;
    const std::string& path = station.settings.report;
    const int error = host::append_synced(path, host::json_line(record));
    const bool written = error == 0;
    if (written || !station.report_error.empty()) return;
    // Passes that nobody could find afterwards must not go on: the station stops as with q.
    station.report_error = path + ": " + std::strerror(error);
    station.stopping = true;
}

std::string target_version(const StationSettings& settings, const std::string& version) {
    char family = 0;
    if (version.find("_DS") != std::string::npos) family = 'S';
    if (version.find("_DP") != std::string::npos) family = 'P';
    if (family == 0) return "";
    const std::string path = firmware_file(settings, family);
    if (path.empty()) return "";
    // The file is read again only when it changed.
    static std::map<std::string, std::pair<double, std::string>> read;
    const double changed = file_changed_at(path);
    auto found = read.find(path);
    if (found == read.end() || found->second.first != changed)
        found = read.insert_or_assign(path, std::make_pair(changed, file_version(path))).first;
    return found->second.second;
}

namespace {

json counts_json(const Tally& tally) {
    return {{"upgraded", tally.upgraded},   {"already_upgraded", tally.already_upgraded},
            {"recovered", tally.recovered}, {"failed", tally.failed},
            {"waiting", tally.waiting},     {"passes", tally.passes}};
}

}  // namespace

json station_summary_json(const Station& station) {
    const double wall = monotonic() - station.started;
    json ports = json::array();
    Tally total;
    std::error_code ec;
    for (const Port& port : station.ports) {
        total.upgraded += port.tally.upgraded;
        total.already_upgraded += port.tally.already_upgraded;
        total.recovered += port.tally.recovered;
        total.failed += port.tally.failed;
        total.waiting += port.tally.waiting;
        total.passes += port.tally.passes;
        const std::string dir = fs::absolute(port.dir, ec).lexically_normal().string();
        json entry = {
            {"name", port.name},
            {"device", port.device},
            {"stable_name", port.stable_name.empty() ? json() : json(port.stable_name)},
            {"usb_serial", port.usb_serial.empty() ? json() : json(port.usb_serial)},
            {"state", port_state_words(port.state)},
            {"words", port_words(port)},
            {"to_pull", port_state_to_pull(port.state)},
            {"to_recover", port_state_to_recover(port.state)},
            {"counts", counts_json(port.tally)},
            {"unit_seconds", port.unit_seconds_count > 0
                                 ? json{{"mean", port.unit_seconds_sum / port.unit_seconds_count},
                                        {"worst", port.unit_seconds_worst},
                                        {"units", port.unit_seconds_count}}
                                 : json()},
            {"passes_this_run", port.run_passes},
            {"passes_per_hour", wall > 0 ? port.run_passes * 3600.0 / wall : 0.0},
            {"last_record", port.last_record.is_object() ? port.last_record : json()},
            {"recovery_command", port_recoverable(port) || port.tally.waiting > 0
                                     ? json(port_recovery_command(station, port))
                                     : json()},
            {"files",
             {{"dir", dir},
              {"screen_log", dir + "/" + SCREEN_LOG},
              {"output", dir + "/" + OUTPUT_LOG},
              {"report", dir + "/" + PORT_REPORT},
              {"errors", dir + "/" + CHILD_ERRORS}}},
        };
        ports.push_back(std::move(entry));
    }
    return {
        {"station_dir", fs::absolute(station.settings.station_dir, ec).lexically_normal().string()},
        {"report", station.settings.report},
        {"started", station.started_utc},
        {"written", host::iso_time_now()},
        {"wall_seconds", wall},
        {"ports", ports},
        {"total", counts_json(total)}};
}

bool station_summary_write(const Station& station, std::string& error) {
    const std::string path = station.settings.station_dir + "/" + SUMMARY_FILE;
    const std::string temporary = path + ".new";
    const std::string text =
        station_summary_json(station).dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    size_t done = 0;
    int saved = fd >= 0 ? host::write_all(fd, text, done) : errno;
    bool written = saved == 0;
    if (written && ::fsync(fd) != 0) {
        saved = errno;
        written = false;
    }
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (written) written = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!written) {
        error = path + ": " + std::strerror(saved != 0 ? saved : errno);
        ::unlink(temporary.c_str());
    }
    return written;
}

std::string station_summary_text(const json& summary) {
    char text[512];
    std::string out;
    std::snprintf(text, sizeof text, "%-20s %8s %7s %9s %6s %7s  %s\n", "Port", "Upgraded",
                  "Already", "Recovered", "Failed", "Waiting", "State");
    out += text;
    auto number = [](const json& counts, const char* key) {
        return counts.is_object() && counts.contains(key) && counts[key].is_number_integer()
                   ? counts[key].get<int>()
                   : 0;
    };
    auto row = [&](const std::string& name, const json& counts, const std::string& state) {
        std::snprintf(text, sizeof text, "%-20s %8d %7d %9d %6d %7d  %s", name.c_str(),
                      number(counts, "upgraded"), number(counts, "already_upgraded"),
                      number(counts, "recovered"), number(counts, "failed"),
                      number(counts, "waiting"), state.c_str());
        std::string line = text;
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    };
    std::string commands;
    const json ports = summary.value("ports", json::array());
    for (const json& port : ports) {
        if (!port.is_object()) continue;
        // The summary file may come from anywhere (--summary): its texts are shown safely.
        const std::string name = host::shown_text(text_of(port, "name"));
        row(name, port.value("counts", json()), host::shown_text(text_of(port, "words")));
        const std::string command = host::shown_text(text_of(port, "recovery_command"));
        if (!command.empty()) commands += "  " + name + " waits in its loader: " + command + "\n";
    }
    row("Total", summary.value("total", json()), "");
    if (!commands.empty())
        out += "Units waiting for their firmware; reload each with:\n" + commands;
    const double wall = summary.value("wall_seconds", 0.0);
    const long seconds = wall > 0 && wall < 1e9 ? static_cast<long>(wall) : 0;
    std::snprintf(text, sizeof text, "Wall time %02ld:%02ld:%02ld; report ", seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    out += text + host::shown_text(text_of(summary, "report")) + "\n";
    return out;
}

}  // namespace station
