// The station's command line.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "apps/orventup-station/station.h"

namespace station {
namespace {

// A value of --name=value, or nullptr when arg is not that option.
const char* option_value(const char* arg, const char* name) {
    const size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0 || arg[length] != '=') return nullptr;
    return arg + length + 1;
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
        error = "cannot read " + path;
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

}  // namespace

const char* station_usage() {
    return "Usage: orventup-station [options] DEVICE... [-- PROGRAM ARGUMENTS]\n"
           "Upgrades the modems on many serial ports at once: one orventup for each DEVICE\n"
           "(a serial device, virtual[:SETTINGS] for the virtual modem, or a file listing\n"
           "them, one a line), each in a working directory of its own, with a live table.\n"
           "\n"
           "Options:\n"
           "  --firmware-dir=DIR   where the firmware and bootstrap files are (.)\n"
           "  --station-dir=DIR    the ports' working directories go into DIR/ports\n"
           "                       (station)\n"
           "  --report=FILE        the station report, one JSON object per pass\n"
           "                       (STATION-DIR/report.jsonl)\n"
           "  --auto-recover       a pass that failed after writing its LOG is recovered\n"
           "                       with orventup LOG once before the modem counts as failed\n"
           "  --loop               each port upgrades one modem after another; a port\n"
           "                       without a modem waits for the next\n"
           "  --wait=SECONDS       loop mode: how often a waiting port looks again (2)\n"
           "  --plain              plain lines, also on a terminal\n"
           "  --program=PATH       the orventup to run (the one beside this program)\n"
           "  --help, --version\n"
           "\n"
           "Program arguments (default: noprompt 0x3F8 4) go to every pass, as for orventup:\n"
           "  orventup-station /dev/ttyUSB0 /dev/ttyUSB1 -- noprompt 0x3F8 4 38400\n"
           "Keys in the table: up/down select a port, p pauses or resumes it, r recovers it\n"
           "with LOG, q stops after the passes running, Q stops at once (after asking).\n";
}

bool station_settings_parse(int argc, char** argv, StationSettings& settings, std::string& error) {
    bool program_args = false;
    std::vector<std::string> given_args;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (program_args) {
            given_args.push_back(arg);
            continue;
        }
        const char* value = nullptr;
        if (std::strcmp(arg, "--") == 0) {
            program_args = true;
        } else if (std::strcmp(arg, "--help") == 0) {
            settings.help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            settings.version = true;
        } else if (std::strcmp(arg, "--auto-recover") == 0) {
            settings.auto_recover = true;
        } else if (std::strcmp(arg, "--loop") == 0) {
            settings.loop = true;
        } else if (std::strcmp(arg, "--plain") == 0) {
            settings.plain = true;
        } else if ((value = option_value(arg, "--firmware-dir")) != nullptr) {
            settings.firmware_dir = value;
        } else if ((value = option_value(arg, "--station-dir")) != nullptr) {
            settings.station_dir = value;
        } else if ((value = option_value(arg, "--report")) != nullptr) {
            settings.report = value;
        } else if ((value = option_value(arg, "--program")) != nullptr) {
            settings.program = value;
        } else if ((value = option_value(arg, "--wait")) != nullptr) {
            char* end = nullptr;
            settings.wait_seconds = std::strtod(value, &end);
            if (end == value || *end != '\0' || settings.wait_seconds < 0 ||
                settings.wait_seconds > 3600) {
                error = "--wait: needs seconds (0 to 3600)";
                return false;
            }
        } else if (std::strncmp(arg, "--", 2) == 0) {
            error = std::string("unknown option ") + arg;
            return false;
        } else if (std::strncmp(arg, "virtual", 7) != 0 && regular_file(arg)) {
            if (!devices_from_file(arg, settings.devices, error)) return false;
        } else {
            settings.devices.push_back(arg);
        }
    }
    if (settings.help || settings.version) return true;
    if (program_args) settings.program_args = given_args;
    if (settings.devices.empty()) {
        error = "no devices given";
        return false;
    }
    // Each child runs in its port's own directory: a device named from here must still be found.
    for (std::string& device : settings.devices) {
        if (device.compare(0, 7, "virtual") != 0 && device.compare(0, 10, "rfc2217://") != 0 &&
            device[0] != '/')
            device = std::filesystem::absolute(device).lexically_normal().string();
    }
    if (settings.report.empty()) settings.report = settings.station_dir + "/report.jsonl";
    return true;
}

}  // namespace station
