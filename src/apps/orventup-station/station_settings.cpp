// The station's command line.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "apps/orventup-station/station.h"
#include "host/command_line.h"

namespace station {
namespace {

// The station's options, as the command-line reader takes them.
enum Option {
    firmware_dir,
    station_dir,
    report,
    auto_recover,
    loop,
    wait,
    plain,
    program,
    reflash,
    no_bell,
    log_size,
    summary,
    list_ports,
    help,
    version
};

const std::vector<host::CommandOption> OPTIONS = {
    {"firmware-dir", "DIR", false, firmware_dir},
    {"station-dir", "DIR", false, station_dir},
    {"report", "FILE", false, report},
    {"auto-recover", nullptr, false, auto_recover},
    {"loop", nullptr, false, loop},
    {"wait", "SECONDS", false, wait},
    {"plain", nullptr, false, plain},
    {"program", "PATH", false, program},
    {"reflash", nullptr, false, reflash},
    {"no-bell", nullptr, false, no_bell},
    {"log-size", "BYTES", false, log_size},
    {"summary", "DIR", false, summary},
    {"list-ports", nullptr, false, list_ports},
    {"help", nullptr, false, help},
    {"version", nullptr, false, version},
};

// Takes one option into settings; false with the reason in error.
bool option_taken(const host::GivenOption& given, StationSettings& settings, std::string& error) {
    const std::string& value = given.value;
    switch (given.option.id) {
        case firmware_dir:
            settings.firmware_dir = value;
            break;
        case station_dir:
            settings.station_dir = value;
            break;
        case report:
            settings.report = value;
            break;
        case auto_recover:
            settings.auto_recover = true;
            break;
        case loop:
            settings.loop = true;
            break;
        case wait: {
            char* end = nullptr;
            settings.wait_seconds = std::strtod(value.c_str(), &end);
            if (*end != '\0' || !(settings.wait_seconds >= 1) || settings.wait_seconds > 3600) {
                error = host::option_error("orventup-station", "wait", "needs seconds (1 to 3600)");
                return false;
            }
            break;
        }
        case plain:
            settings.plain = true;
            break;
        case program:
            settings.program = value;
            break;
        case reflash:
            settings.reflash = true;
            break;
        case no_bell:
            settings.bell = false;
            break;
        case log_size: {
            // A number of bytes, with k or M for 1024 or 1048576 of them.
            char* end = nullptr;
            const double number = std::strtod(value.c_str(), &end);
            double scale = 1;
            if (*end == 'k' || *end == 'K') scale = 1024, ++end;
            if (*end == 'M') scale = 1048576, ++end;
            const double bytes = number * scale;
            if (*end != '\0' || !(bytes >= 4096) || bytes > 1e12) {
                error = host::option_error("orventup-station", "log-size",
                                           "needs bytes (4096 at least; k and M may follow)");
                return false;
            }
            settings.log_size = static_cast<long>(bytes);
            break;
        }
        case summary:
            settings.summary_dir = value;
            break;
        case list_ports:
            settings.list_ports = true;
            break;
        case help:
            settings.help = true;
            break;
        case version:
            settings.version = true;
            break;
    }
    return true;
}

bool regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A list file: one device a line; blank lines and lines starting with # are passed over.
bool devices_from_file(const std::string& path, std::vector<std::string>& devices,
                       std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "orventup-station: cannot read " + path;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const size_t last = line.find_last_not_of(" \t\r");
        devices.push_back(line.substr(first, last - first + 1));
    }
    return true;
}

// A device named by a path of this host: not the virtual modem, not a port on the network.
bool device_path(const std::string& device) {
    return device.compare(0, 7, "virtual") != 0 && device.rfind("rfc2217://", 0) != 0;
}

}  // namespace

const char* station_usage() {
    return "Usage: orventup-station [options] DEVICE... [-- PROGRAM ARGUMENTS]\n"
           "Upgrades the modems on many serial ports at once: one orventup for each DEVICE\n"
           "(a serial device, virtual[:SETTINGS] for the virtual modem, or a file listing\n"
           "them, one a line), each in a working directory of its own, with a live table.\n"
           "A device given twice, by any of its names, is refused. A unit that answers the\n"
           "firmware file's version is already upgraded and is not flashed.\n"
           "\n"
           "Options:\n"
           "  --firmware-dir=DIR   where the firmware and bootstrap files are (.)\n"
           "  --station-dir=DIR    the ports' working directories go into DIR/ports\n"
           "                       (station)\n"
           "  --report=FILE        the station report, one JSON object per pass\n"
           "                       (STATION-DIR/report.jsonl)\n"
           "  --auto-recover       a pass that failed after writing its LOG is recovered\n"
           "                       with orventup LOG once before the modem counts as failed\n"
           "  --loop               each port upgrades one unit after another: after a pass\n"
           "                       it waits for the unit to go, then for the next to come\n"
           "  --wait=SECONDS       how often a waiting port asks for its unit (1)\n"
           "  --plain              plain lines, also on a terminal\n"
           "  --program=PATH       the orventup to run (the one beside this program)\n"
           "  --reflash            flash also units that answer the firmware file's version\n"
           "  --no-bell            no bell for a port that needs a hand\n"
           "  --log-size=BYTES     a port's screen log and output are rotated beyond this\n"
           "                       size (1M)\n"
           "  --summary=DIR        print the summary of the station directory DIR again\n"
           "                       from its files, and end\n"
           "  --list-ports         list this machine's serial ports, and end\n"
           "  --help, -h           this text\n"
           "  --version            the version\n"
           "\n"
           "Program arguments (default: noprompt 0x3F8 4) go to every pass, as for orventup:\n"
           "  orventup-station /dev/ttyUSB0 /dev/ttyUSB1 -- noprompt 0x3F8 4 38400\n"
           "Keys in the table: up/down (page up/down, home, end) select a port, p pauses or\n"
           "resumes it, r recovers it with LOG, q stops after the passes running, Q stops\n"
           "at once (after asking).\n";
}

bool station_settings_parse(int argc, char** argv, StationSettings& settings, std::string& error) {
    host::CommandLine line;
    if (!host::command_line_read("orventup-station", argc, argv, OPTIONS, host::OperandsEnd::mixed,
                                 line, error))
        return false;
    for (const host::GivenOption& given : line.options) {
        if (!option_taken(given, settings, error)) return false;
    }
    for (const std::string& arg : line.operands) {
        if (arg.compare(0, 7, "virtual") != 0 && regular_file(arg)) {
            if (!devices_from_file(arg, settings.devices, error)) return false;
        } else {
            settings.devices.push_back(arg);
        }
    }
    const bool program_args = line.dashes;
    const std::vector<std::string>& given_args = line.after_dashes;
    if (settings.help || settings.version || settings.list_ports || !settings.summary_dir.empty())
        return true;
    if (program_args) settings.program_args = given_args;
    if (settings.devices.empty()) {
        error = "orventup-station: no devices given (see orventup-station --help)";
        return false;
    }
    // Each child runs in its port's own directory: a device named from here must still be found.
    // One device serves one port, whatever names it is given by.
    std::map<std::string, std::string> named;
    for (std::string& device : settings.devices) {
        if (!device_path(device)) continue;
        if (device[0] != '/')
            device = std::filesystem::absolute(device).lexically_normal().string();
        std::error_code ec;
        std::string real = std::filesystem::canonical(device, ec).string();
        if (ec) real = std::filesystem::path(device).lexically_normal().string();
        const auto [at, first] = named.emplace(real, device);
        if (!first) {
            error = "orventup-station: " + device + " is " + at->second + " again (" + real +
                    "): one device serves one port";
            return false;
        }
    }
    if (settings.report.empty()) settings.report = settings.station_dir + "/report.jsonl";
    return true;
}

}  // namespace station
