// orventup-modem: the virtual modem as a process of its own on a pseudo-terminal, for trying the
// updater as a user would, against a modem that outlives it.
//
// orventup-modem [--SETTING[=VALUE] ...] [SETTINGS] [--write-samples=DIR ...] [--link=PATH]
//                [--trace=FILE]   (options as host/command_line.h reads them)
// It prints the path of the line's far end first (give it to orventup as --com1=PATH), then serves
// it until SIGTERM or SIGINT; SIGUSR1 prints a report of what it has programmed, and so does the
// end. SIGUSR2 takes the unit off the line (its report is printed, nothing answers any more, the
// link is gone); the next SIGUSR2 puts a fresh unit with its starting firmware on it.
#include "apps/orventup-modem/modem_entry.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/help_text.h"
#include "host/shown_text.h"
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

// The options of the process itself, before the modem settings; --help lists them in this
// order. A value option is written --name=VALUE or --name VALUE; take reports a bad one in error.
struct ProcessOptions {
    Samples samples;
    vmodem::ModemProcessSettings settings;
    bool help = false;
    bool version = false;
};

struct ProcessOption {
    const char* name;   // "link"
    const char* value;  // the value's form in the help, "PATH"; nullptr for an option alone
    const char* means;  // its help, wrapped to the width of the screen
    void (*take)(const char* value, ProcessOptions& options, std::string& error);
    bool repeatable = false;
};

bool number_from(const char* text, int& value) {
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 2 || n > 1000000) return false;
    value = static_cast<int>(n);
    return true;
}

const ProcessOption PROCESS_OPTIONS[] = {
    {"write-samples", "DIR", "write AMD_DS14.S37, AMD_DP14.S37 and firmware files into DIR first",
     [](const char* value, ProcessOptions& o, std::string&) { o.samples.directory = value; }},
    {"sample-version", "TEXT",
     "a firmware file to write, again for more (V1.220-V34_DS and V1.220-V34_DP)",
     [](const char* value, ProcessOptions& o, std::string&) {
         o.samples.versions.push_back(value);
     },
     true},
    {"sample-records", "N", "records of each firmware file, the S7 record counted (40)",
     [](const char* value, ProcessOptions& o, std::string& error) {
         if (!number_from(value, o.samples.records)) error = "2 or more records";
     }},
    {"samples-only", nullptr, "write the sample files and end, without serving a line",
     [](const char*, ProcessOptions& o, std::string&) { o.samples.only = true; }},
    {"link", "PATH", "also make PATH a symbolic link to the far end while it runs",
     [](const char* value, ProcessOptions& o, std::string&) { o.settings.link = value; }},
    {"trace", "FILE", "append each byte read and written, with its time, to FILE",
     [](const char* value, ProcessOptions& o, std::string&) { o.settings.trace = value; }},
    {"flood", nullptr,
     "fault: line noise as fast as the line takes it, whatever its speed, while a program has "
     "the far end open",
     [](const char*, ProcessOptions& o, std::string&) { o.settings.flood = true; }},
    {"flood-after", "N",
     "fault: the same flood from the Nth record line a loader takes until the program closes "
     "the far end, once",
     [](const char* value, ProcessOptions& o, std::string& error) {
         if (!number_from(value, o.settings.flood_after)) error = "a record number from 2";
     }},
    {"help", nullptr, "this text (also -h)",
     [](const char*, ProcessOptions& o, std::string&) { o.help = true; }},
    {"version", nullptr, "the program's version and end",
     [](const char*, ProcessOptions& o, std::string&) { o.version = true; }},
};

// The reader's options: the process's own (their index as id), then every modem setting as
// --SETTING (SETTING_ID plus its row).
constexpr int SETTING_ID = 1000;

std::vector<host::CommandOption> command_options() {
    std::vector<host::CommandOption> options;
    for (const ProcessOption& option : PROCESS_OPTIONS)
        options.push_back({option.name, option.value, option.repeatable,
                           static_cast<int>(&option - PROCESS_OPTIONS)});
    for (const vmodem::ModemSetting& setting : vmodem::MODEM_SETTINGS)
        options.push_back(
            {setting.name, setting.value, false,
             SETTING_ID + static_cast<int>(&setting - vmodem::MODEM_SETTINGS.data())});
    return options;
}

// --version=TEXT was the firmware version before it had a name of its own: still taken, as
// --fwversion=TEXT, with a word about the new name.
constexpr const char* OLD_VERSION_OPTION = "--version=";

void old_spellings_taken(int argc, char** argv, std::vector<std::string>& args) {
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            args.insert(args.end(), argv + i, argv + argc);
            return;
        }
        if (arg.rfind(OLD_VERSION_OPTION, 0) == 0) {
            std::fprintf(stderr,
                         "orventup-modem: --version=TEXT is now --fwversion=TEXT: %s taken\n",
                         host::shown_text(arg).c_str());
            arg = "--fwversion=" + arg.substr(std::strlen(OLD_VERSION_OPTION));
        }
        args.push_back(arg);
    }
}

// The options of PROCESS_OPTIONS as --help lists them.
std::string process_options_help() {
    std::string text;
    for (const ProcessOption& option : PROCESS_OPTIONS) {
        std::string form = std::string("--") + option.name;
        if (option.value != nullptr) form += std::string("=") + option.value;
        text += host::help_entry(form, option.means);
    }
    return text;
}

void print_help() {
    std::printf(
        "Usage: orventup-modem [options] [--SETTING[=VALUE] ...] [SETTINGS ...]\n"
        "Serves a virtual modem on a new pseudo-terminal. The first line printed is the\n"
        "path of its far end, for orventup --com1=PATH. SIGUSR1 prints a report of what\n"
        "the modem has programmed (version, records, a hash of the flash); SIGTERM and\n"
        "SIGINT print it and end.\n"
        "The modem keeps its state while programs on the far end come and go.\n"
        "SIGUSR2 takes the unit away (its report is printed, the line goes silent and\n"
        "the --link is removed); the next SIGUSR2 puts a fresh unit with its starting\n"
        "firmware on the line, as a production line swaps one modem for the next.\n"
        "\n"
        "Options:\n"
        "%s"
        "\n"
        "Modem settings, each as --SETTING[=VALUE] (or --SETTING VALUE), or all in one\n"
        "argument SETTINGS separated by commas as after --comN=virtual: (times in ms):\n"
        "  orventup-modem --fwversion=V1.000-V34_DP --maxspeed 38400 --erase=200\n"
        "  orventup-modem fwversion=V1.000-V34_DP,maxspeed=38400,erase=200\n",
        process_options_help().c_str());
    std::printf("%s", vmodem::modem_options_help().c_str());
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
            std::fprintf(stderr, "orventup-modem: cannot write %s\n",
                         host::shown_text(path).c_str());
            return false;
        }
        std::fprintf(stderr, "orventup-modem: wrote %s\n", host::shown_text(path).c_str());
    }
    return true;
}

}  // namespace

int orventup_modem_main(int argc, char** argv) {
    std::vector<std::string> args;
    old_spellings_taken(argc, argv, args);
    std::vector<char*> pointers;
    for (std::string& arg : args)
        pointers.push_back(arg.data());
    host::CommandLine line;
    std::string error;
    // The options stay while the line read refers to them.
    const std::vector<host::CommandOption> table = command_options();
    if (!host::command_line_read("orventup-modem", static_cast<int>(pointers.size()),
                                 pointers.data(), table, host::OperandsEnd::mixed, line, error)) {
        std::fprintf(stderr, "%s\n", host::shown_text(error).c_str());
        return 2;
    }
    ProcessOptions options;
    for (const host::GivenOption& given : line.options) {
        const int id = given.option.id;
        std::string what;
        if (id < SETTING_ID) {
            PROCESS_OPTIONS[id].take(given.value.c_str(), options, what);
        } else {
            // A modem setting: --maxspeed=38400 is maxspeed=38400 as after "virtual:".
            std::string setting = given.option.name;
            if (given.option.value != nullptr) setting += "=" + given.value;
            vmodem::parse_modem_options(setting, options.settings.config, what);
        }
        if (!what.empty()) {
            std::fprintf(
                stderr, "%s (see orventup-modem --help)\n",
                host::shown_text(host::option_error("orventup-modem", given.option.name, what))
                    .c_str());
            return 2;
        }
    }
    if (options.help) {
        print_help();
        return 0;
    }
    if (options.version) {
        std::printf("orventup-modem %s\n", ORVENTUP_VERSION);
        return 0;
    }
    // SETTINGS arguments, as after "virtual:".
    line.operands.insert(line.operands.end(), line.after_dashes.begin(), line.after_dashes.end());
    for (const std::string& settings : line.operands) {
        if (!vmodem::parse_modem_options(settings, options.settings.config, error)) {
            std::fprintf(stderr, "orventup-modem: %s (see orventup-modem --help)\n",
                         host::shown_text(error).c_str());
            return 2;
        }
    }
    const Samples& samples = options.samples;
    if (samples.only && samples.directory.empty()) {
        std::fprintf(stderr, "orventup-modem: --samples-only needs --write-samples=DIR\n");
        return 2;
    }
    if (!samples.directory.empty() && !samples_write(samples)) return 1;
    if (samples.only) return 0;
    return vmodem::modem_process_run(options.settings, stdout);
}
