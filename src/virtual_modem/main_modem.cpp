// orventup-modem: the virtual modem as a process of its own on a pseudo-terminal, for trying the
// updater as a user would, against a modem that outlives it.
//
// orventup-modem [--SETTING[=VALUE] ...] [SETTINGS] [--write-samples=DIR ...] [--link=PATH]
//                [--trace=FILE]
// It prints the path of the line's far end first (give it to orventup as --com1=PATH), then serves
// it until SIGTERM or SIGINT; SIGUSR1 prints a report of what it has programmed, and so does the
// end.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "virtual_modem/modem_process.h"
#include "virtual_modem/options.h"
#include "virtual_modem/samples.h"

namespace {

struct Samples {
    std::string directory;
    std::vector<std::string> versions;
    int records = 40;
    int bootstrap_records = 7;
    bool only = false;  // write them and end, without serving a line
};

const char* const DEFAULT_SAMPLE_VERSIONS[] = {"V1.220-V34_DS", "V1.220-V34_DP"};

void print_help() {
    std::printf(
        "Usage: orventup-modem [--SETTING[=VALUE] ...] [SETTINGS] [options]\n"
        "Serves a virtual modem on a new pseudo-terminal. The first line printed is the path of\n"
        "its far end, for orventup --com1=PATH. SIGUSR1 prints a report of what the modem has\n"
        "programmed (version, records, a hash of the flash); SIGTERM and SIGINT print it and end.\n"
        "The modem keeps its state while programs on the far end come and go.\n"
        "\n"
        "Options:\n"
        "  --write-samples=DIR      write AMD_DS14.S37, AMD_DP14.S37 and firmware files into DIR\n"
        "                           first\n"
        "  --sample-version=TEXT    a firmware file to write, again for more (V1.220-V34_DS and\n"
        "                           V1.220-V34_DP)\n"
        "  --sample-records=N       records of each firmware file, the S7 record counted (40)\n"
        "  --samples-only           write the sample files and end, without serving a line\n"
        "  --link=PATH              also make PATH a symbolic link to the far end while it runs\n"
        "  --trace=FILE             append each byte read and written, with its time, to FILE\n"
        "  --flood                  fault: line noise as fast as the line takes it, whatever its\n"
        "                           speed, while a program has the far end open\n"
        "  --help                   this text\n"
        "\n"
        "Modem settings, each as --SETTING[=VALUE], or all in one argument SETTINGS separated by\n"
        "commas as after --comN=virtual: (times in ms):\n"
        "  orventup-modem --version=V1.000-V34_DP --maxspeed=38400 --erase=200\n"
        "  orventup-modem version=V1.000-V34_DP,maxspeed=38400,erase=200\n");
    std::printf("%s", vmodem::modem_options_help().c_str());
}

bool number_from(const char* text, int& value) {
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 2 || n > 1000000) return false;
    value = static_cast<int>(n);
    return true;
}

bool samples_write(const Samples& samples) {
    std::vector<std::string> versions = samples.versions;
    if (versions.empty())
        versions.assign(std::begin(DEFAULT_SAMPLE_VERSIONS), std::end(DEFAULT_SAMPLE_VERSIONS));
    std::vector<std::pair<std::string, bool>> files;
    for (char family : {'S', 'P'}) {
        std::string path = samples.directory + "/" + vmodem::bootstrap_file_name(family);
        files.emplace_back(path,
                           vmodem::write_bootstrap_file(path, family, samples.bootstrap_records));
    }
    for (const std::string& version : versions) {
        std::string path = samples.directory + "/" + vmodem::firmware_file_name(version);
        files.emplace_back(path, vmodem::write_firmware_file(path, version, samples.records));
    }
    for (const auto& [path, written] : files) {
        if (!written) {
            std::fprintf(stderr, "orventup-modem: cannot write %s\n", path.c_str());
            return false;
        }
        std::fprintf(stderr, "orventup-modem: wrote %s\n", path.c_str());
    }
    return true;
}

// Takes one of the program's own options; false when arg is none of them.
bool own_option(const char* arg, Samples& samples, vmodem::ModemProcessSettings& settings,
                bool& help, std::string& error) {
    auto value_of = [arg](const char* name) -> const char* {
        size_t length = std::strlen(name);
        return std::strncmp(arg, name, length) == 0 ? arg + length : nullptr;
    };
    const char* value = nullptr;
    if (std::strcmp(arg, "--help") == 0) {
        help = true;
    } else if ((value = value_of("--write-samples=")) != nullptr) {
        samples.directory = value;
    } else if ((value = value_of("--sample-version=")) != nullptr) {
        samples.versions.push_back(value);
    } else if ((value = value_of("--sample-records=")) != nullptr) {
        if (!number_from(value, samples.records)) error = "--sample-records: 2 or more records";
    } else if (std::strcmp(arg, "--samples-only") == 0) {
        samples.only = true;
    } else if ((value = value_of("--link=")) != nullptr) {
        settings.link = value;
    } else if ((value = value_of("--trace=")) != nullptr) {
        settings.trace = value;
    } else if (std::strcmp(arg, "--flood") == 0) {
        settings.flood = true;
    } else {
        return false;
    }
    if (value != nullptr && *value == '\0') error = std::string(arg) + " needs a value";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Samples samples;
    vmodem::ModemProcessSettings settings;
    bool help = false;
    for (int i = 1; i < argc; ++i) {
        std::string error;
        const char* arg = argv[i];
        if (!own_option(arg, samples, settings, help, error)) {
            // A modem setting: --maxspeed=38400 is maxspeed=38400 as after "virtual:".
            const char* text = std::strncmp(arg, "--", 2) == 0 ? arg + 2 : arg;
            vmodem::parse_modem_options(text, settings.config, error);
        }
        if (!error.empty()) {
            std::fprintf(stderr, "orventup-modem: %s (see --help)\n", error.c_str());
            return 2;
        }
    }
    if (help) {
        print_help();
        return 0;
    }
    if (samples.only && samples.directory.empty()) {
        std::fprintf(stderr, "orventup-modem: --samples-only needs --write-samples=DIR\n");
        return 2;
    }
    if (!samples.directory.empty() && !samples_write(samples)) return 1;
    if (samples.only) return 0;
    return vmodem::modem_process_run(settings, stdout);
}
