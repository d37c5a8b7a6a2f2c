// Host entry: host options (which device stands behind which COM port, and the like), then the
// program itself, run as a DOS process on the emulated PC with its own argument vector.
//
// orventup [host options] [--] [program arguments ...]
// Host options come first (host/command_line.h); the first argument that is not one, or all that
// follow "--", is the program's own command line, passed on unchanged. An option that names no
// host option, one given twice, one with an empty value or a file that cannot be written is
// refused (exit status 2). A run whose screen was up ends with a result line on standard error
// (run_report.h); --report=FILE adds its pass reports.
#include "apps/orventup/host_entry.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apps/orventup/events_stream.h"
#include "apps/orventup/file_digest.h"
#include "apps/orventup/pass_json.h"
#include "apps/orventup/run_progress.h"
#include "apps/orventup/run_report.h"
#include "driver/main_loop.h"
#include "driver/pass_record.h"
#include "driver/program_reset.h"
#include "driver/run_events.h"
#include "driver/run_settings.h"
#include "driver/startup_shutdown.h"
#include "driver/text_rules.h"
#include "host/command_line.h"
#include "host/display.h"
#include "host/help_text.h"
#include "host/host_notes.h"
#include "host/host_options.h"
#include "host/rfc2217_line.h"
#include "host/screen_log.h"
#include "host/serial_ports.h"
#include "host/shown_text.h"
#include "host/signals.h"
#include "host/user_file.h"
#include "host/utc_time.h"
#include "line/serial_line.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "virtual_modem/options.h"
#include "virtual_modem/vmodem_port.h"

namespace {

// One line on standard error. What it holds of outside (a path, a link's name, a process's name,
// an option as typed) may hold what a terminal takes as a command: it is shown safely.
void tell(const std::string& line) {
    std::fputs((host::shown_text(line) + "\n").c_str(), stderr);
}

pc::MachineOptions real_time_machine() {
    pc::MachineOptions options;
    options.virtual_time = false;
    options.directory_lock = true;
    return options;
}

// What the host options decide before the program starts.
struct HostSettings {
    bool help = false;
    bool usage = false;       // --help, -h
    bool version = false;     // --version
    bool list_ports = false;  // --list-ports
    bool dry_run = false;     // --dry-run
    bool quiet = false;       // --quiet
    int events_fd = -1;
    std::string screen_log;
    std::string report;
    host::ComBackends backends;            // what --comN may name besides a device
    std::vector<std::string> com_options;  // as typed, for the command that resends the firmware
    ComDevices devices;                    // what stands behind each COM port, as given
    pc::MachineOptions machine;
    std::string error;  // the reason an option was refused, as its apply returns it
};

// A file that a host option names must be writable now, not found out once the screen is up: it
// is opened now, once (host/user_file.h). The reason names the file.
const char* appendable(const char* path, HostSettings& host) {
    std::string reason;
    if (host::user_file_prepare(path, reason)) return nullptr;
    host.error = std::string(path) + ": " + reason;
    return host.error.c_str();
}

// A host option: --name, or --name=VALUE (also --name VALUE) when it has a value_help. apply
// returns an error text, or nullptr when the value was taken.
struct HostOption {
    const char* name;
    const char* value_help;  // shown after "=" in the list; nullptr for an option without a value
    const char* help;        // nullptr: not listed of its own (see HOST_OPTIONS)
    const char* (*apply)(const char* value, HostSettings& host);
};

// --comN=VALUE: what stands behind COM n.
template <int N>
const char* apply_com(const char* value, HostSettings& host) {
    if (!host::host_com_option(N, value, host.backends, host.machine, host.error))
        return host.error.c_str();
    host.com_options.push_back("--com" + std::to_string(N) + "=" + value);
    host.devices[N - 1] = value;
    return nullptr;
}

// Writes a whole line to the events stream at fd (-1 once it ended); a reader that went away (or
// a descriptor that takes no more) ends the stream, never the run (whose modem may be half
// programmed), and is told once.
void events_write(int& fd, const std::string& line) {
    if (fd < 0) return;
    const std::string name = "(descriptor " + std::to_string(fd) + ")";
    if (!host::user_file_write(fd, name, "the events stream", line, false)) {
        fd = -1;
        run_events_output_set(nullptr);
    }
}

// Taken before any other option, so before the host opens anything (a device behind --comN is
// opened as its option is taken): a closed descriptor is refused, never one that the host's own
// open has filled meanwhile.
const char* apply_events(const char* value, HostSettings& host) {
    static std::string error;
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(value, &end, 10);
    if (errno != 0 || end == value || *end != '\0' || fd < 0 || fd > 65535)
        return "needs a descriptor number";
    const std::string named = "descriptor " + std::to_string(fd);
    // Standard input holds the keys (or their end); the stream would go where they come from.
    if (fd == 0) return (error = named + " is standard input, where the keys come from").c_str();
    if (::fcntl(static_cast<int>(fd), F_GETFD) < 0) return (error = named + " is not open").c_str();
    host.events_fd = static_cast<int>(fd);
    return nullptr;
}

// Descriptors held open on /dev/null so that nothing the host opens lands on them (below).
std::vector<int> placeholders;

// Every descriptor from 0 up to the highest the command line gave by number is open before the
// host opens anything of its own: a closed one is held on /dev/null (close-on-exec). So every
// descriptor the host opens lands above them: never on a number given (whose writes would go down
// the modem's line), nor on standard input, output or error.
void descriptors_hold(int highest) {
    for (int fd = 0; fd <= std::max(highest, 2); ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0) continue;
        const int held = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (held >= 0) placeholders.push_back(held);
    }
}

void descriptors_release() {
    for (int fd : placeholders)
        ::close(fd);
    placeholders.clear();
}

// Why the events stream's descriptor is one the run uses otherwise (the device behind a COM port,
// the report file, the screen log), or empty when it is not.
std::string events_fd_taken(const HostSettings& host) {
    struct stat events {};
    if (host.events_fd < 0 || ::fstat(host.events_fd, &events) != 0) return "";
    const std::string named = "descriptor " + std::to_string(host.events_fd);
    for (int com = 1; com <= 4; ++com) {
        const std::string device = host::host_com_device(com);
        struct stat found {};
        if (!device.empty() && ::stat(device.c_str(), &found) == 0 && S_ISCHR(found.st_mode) &&
            S_ISCHR(events.st_mode) && found.st_rdev == events.st_rdev)
            return named + " is the device behind COM" + std::to_string(com) + " (" + device + ")";
    }
    const std::pair<const char*, const std::string*> files[] = {
        {"the report file", &host.report}, {"the screen log", &host.screen_log}};
    for (const auto& [what, path] : files) {
        struct stat found {};
        if (!path->empty() && ::stat(path->c_str(), &found) == 0 && found.st_dev == events.st_dev &&
            found.st_ino == events.st_ino)
            return named + " is " + what + " (" + *path + ")";
    }
    return "";
}

constexpr const char* COM_HELP =
    "the device behind COM port N (1 to 4): a serial device or pseudo-terminal (such as "
    "/dev/ttyS0 or /dev/ttyUSB0), rfc2217://HOST:PORT[,flow=server|program][,window=N] for a port "
    "of a serial server (RFC 2217), or virtual[:SETTINGS] for the virtual modem; ,irq=N rewires "
    "the port's IRQ";

constexpr const char* DEVICE_HELP =
    "Serial devices, for example:\n"
    "  orventup --com1=/dev/ttyS0 0x3F8 4          the PC's first serial port, COM1\n"
    "  orventup --com2=/dev/ttyUSB0,irq=3 0x2F8 3  a USB adapter as COM2 on IRQ 3\n"
    "  orventup --com1=/dev/serial/by-id/usb-...   an adapter by a name that stays\n"
    "The virtual modem as a process of its own: orventup-modem prints the PATH of\n"
    "its pseudo-terminal for --com1=PATH.\n"
    "A device is opened for the program's sole use; one that another program holds\n"
    "is refused. You need the right to open it: on Debian, membership of the group\n"
    "dialout. A USB adapter's latency timer is set to 1 ms for the run (it delays\n"
    "what the modem sends by 16 ms otherwise); when that cannot be done it is said\n"
    "once, on standard error or in the screen log. So is a speed the device refuses\n"
    "(nothing passes on the line at it, as with a modem at another speed); received\n"
    "bytes lost to overrun or to a full receive ring are counted and told when the\n"
    "run ends.\n";

// --com1 stands in the list for all four ports, as --comN; --com2 to --com4 have no entry.
const HostOption HOST_OPTIONS[] = {
    {"help", nullptr, "the usage on one screen and end (also -h)",
     [](const char*, HostSettings& host) -> const char* {
         host.usage = true;
         return nullptr;
     }},
    {"version", nullptr, "the version and end",
     [](const char*, HostSettings& host) -> const char* {
         host.version = true;
         return nullptr;
     }},
    {"list-ports", nullptr,
     "list this machine's serial ports (what each is, whether you may open it, whether another "
     "program has it open) and end",
     [](const char*, HostSettings& host) -> const char* {
         host.list_ports = true;
         return nullptr;
     }},
    {"help-host", nullptr, "list the host options and end",
     [](const char*, HostSettings& host) -> const char* {
         host.help = true;
         return nullptr;
     }},
    {"screen-log", "FILE",
     "append a text snapshot of the screen to FILE each time it changed and stood still",
     [](const char* value, HostSettings& host) -> const char* {
         host.screen_log = value;
         return appendable(value, host);
     }},
    {"report", "FILE", "append one JSON object per pass to FILE (JSON Lines), for scripts",
     [](const char* value, HostSettings& host) -> const char* {
         host.report = value;
         return appendable(value, host);
     }},
    {"dry-run", nullptr,
     "find and identify the modem and check the files, then end at the CAUTION page as if N "
     "were answered: nothing is sent, no LOG is written (exit 0 when the modem answered and "
     "the files passed their check)",
     [](const char*, HostSettings& host) -> const char* {
         host.dry_run = true;
         return nullptr;
     }},
    {"quiet", nullptr,
     "on standard error only the result line and the errors: no progress lines in a run "
     "without a screen",
     [](const char*, HostSettings& host) -> const char* {
         host.quiet = true;
         return nullptr;
     }},
    {"events", "FD",
     "write the run's stages, record counters and pass ends to descriptor FD, one JSON object a "
     "line (see docs/events.md)",
     apply_events},
    {"com1", "PATH[,irq=N]", COM_HELP, apply_com<1>},
    {"com2", "PATH[,irq=N]", nullptr, apply_com<2>},
    {"com3", "PATH[,irq=N]", nullptr, apply_com<3>},
    {"com4", "PATH[,irq=N]", nullptr, apply_com<4>},
};

void print_host_help() {
    std::printf("Usage: orventup [host options] [--] [program arguments]\n");
    std::printf(
        "Host options come first; the first other argument, or \"--\", starts the\n"
        "program's own. A value follows its option after \"=\" or a blank.\n");
    for (const HostOption& option : HOST_OPTIONS) {
        if (option.help == nullptr) continue;
        std::string form = std::string("--") + (option.help == COM_HELP ? "comN" : option.name);
        if (option.value_help != nullptr) form += std::string("=") + option.value_help;
        std::printf("%s", host::help_entry(form, option.help).c_str());
    }
    std::printf("%s", DEVICE_HELP);
    std::printf("Virtual modem settings after \"virtual:\", separated by commas (times in ms):\n");
    std::printf("  --com2=virtual:version=V1.000-V34_DP,maxspeed=38400\n");
    std::printf("%s", vmodem::modem_options_help().c_str());
    std::printf("Program arguments: run 'orventup help'.\n");
}

// --help: the host's usage and the program's arguments on one screen of 80 columns; the host
// options are named from the table, so that none is left out.
constexpr const char* USAGE_HEAD =
    "Usage: orventup [host options] [--] [program arguments]\n"
    "Replaces the firmware in the flash ROM of a V.34 modem over its serial line.\n"
    "Host options come first (--help-host says what each does):\n";

constexpr const char* USAGE_PROGRAM =
    "  --comN=PATH: a serial device behind COM N; --comN=virtual: the virtual modem\n"
    "Program arguments, in any order and any case (orventup help):\n"
    "  0x3F8 4, 0x2F8 3, 0x3E8 4 or 0x2E8 3   port address and IRQ (2, 3, 4, 5, 7, 9)\n"
    "  38400                 upload speed in bit/s\n"
    "  V34122DS.S37          firmware file (else the newest one in this directory)\n"
    "  mono, color           colour scheme\n"
    "  noprompt              no prompts at all (needs the address and IRQ)\n"
    "  loop                  one modem after another until a pass fails or Escape\n"
    "  LOG                   send an interrupted upload again, from ORVENTUP.LOG\n"
    "Examples:\n"
    "  orventup --com1=virtual                        try it on the virtual modem\n"
    "  orventup --com1=/dev/ttyUSB0 0x3F8 4 38400     a modem behind a USB adapter\n"
    "  orventup --com1=/dev/ttyUSB0 LOG               after an interrupted upload\n"
    "Exit status: 0 as chosen, 1 failed or refused, 2 refused before the start.\n"
    "The manual: man orventup\n";

void print_host_usage() {
    std::printf("%s ", USAGE_HEAD);
    int column = 1;
    for (const HostOption& option : HOST_OPTIONS) {
        char form[64];
        const bool valued = option.value_help != nullptr;
        const int length = std::snprintf(form, sizeof form, " --%s%s%s%s", option.name,
                                         valued ? "=" : "", valued ? option.value_help : "",
                                         std::strcmp(option.name, "help") == 0 ? ", -h" : "");
        if (column + length > 78) {
            std::printf("\n ");
            column = 1;
        }
        std::printf("%s", form);
        column += length;
    }
    std::printf("\n%s", USAGE_PROGRAM);
}

void print_version() {
    char program[96];
    program_version_text(program, sizeof program);
    std::printf("orventup %s\n%s\n", ORVENTUP_VERSION, program);
}

// The host options as the command-line reader takes them: each an entry of HOST_OPTIONS.
std::vector<host::CommandOption> host_command_options() {
    std::vector<host::CommandOption> options;
    for (const HostOption& option : HOST_OPTIONS)
        options.push_back(
            {option.name, option.value_help, false, static_cast<int>(&option - HOST_OPTIONS)});
    return options;
}

bool any_device() {
    for (int com = 1; com <= 4; ++com) {
        if (!host::host_com_device(com).empty()) return true;
    }
    return false;
}

// The refusal of a run with nothing behind any COM port, naming the serial ports this machine has.
std::string no_device() {
    const std::string ports = host::serial_ports_named(host::serial_ports_lookup());
    const std::string found =
        ports.empty() ? "this machine shows no serial port" : "this machine has " + ports;
    return "no device stands behind COM1 to COM4: name the modem's line with --com1=PATH (" +
           found +
           "; orventup --list-ports tells more), or try the virtual modem with "
           "--com1=virtual (orventup --help-host lists the host options)";
}

// Whether a reload LOG stands in the directory, where a later run would find it.
bool log_stands() {
    const std::string path = pc::dos_host_path(log_file_name);
    return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

// The hint a signal's end prints once the LOG is there and the modem may wait in its loader
// (com_options: the host options as typed); cleared by a pass that succeeded.
void signal_hint_update(bool due, const std::vector<std::string>& com_options,
                        const ComDevices& devices) {
    const int com = com_of_address(line_address);
    const std::string port =
        port_text(line_address, line_irq, com != 0 ? devices[com - 1] : std::string());
    host::signal_last_words(due ? host::shown_text(reload_hint(com_options, port)) + "\n"
                                : std::string());
}

// Whether the pass used a port: one given (the command line, the menus, the LOG), or the one
// where the search found the modem.
bool port_used(const PassRecord& record) {
    return run_settings.port_address != 0 || record.version_before[0] != '\0';
}

// The line for a run that stopped at a port given to it where the devices are not: the port's
// address with no device behind its COM port, or an IRQ the port is not wired to.
std::string port_mismatch_hint(const PassRecord& record, const pc::MachineOptions& machine) {
    if (run_settings.port_address == 0 || record.port_address == 0 ||
        (record.outcome != PassOutcome::stopped && record.outcome != PassOutcome::failed))
        return "";
    // The devices without their ",irq=N", for the option the line suggests.
    std::string behind[COM_PORTS];
    for (int com = 1; com <= COM_PORTS; ++com)
        behind[com - 1] = host::host_com_device(com);
    return port_mismatch(record.port_address, record.port_irq, behind, machine.com_irq);
}

// What the host does at each step of a pass: the times and the report, and the hold that keeps a
// hang-up from cutting off the firmware. It keeps the host's facts of the pass, and the record of
// the last pass that ended for the result line.
class PassWatch final : public PassObserver {
  public:
    PassWatch(const HostSettings& host, ReportFile& report)
        : devices_(host.devices), com_options_(host.com_options), report_(report) {}

    void pass_event(PassEvent event, const PassRecord& record) override {
        switch (event) {
            case PassEvent::begun:
                progress_pass_begun();
                facts_ = PassHostFacts{};
                facts_.clock = true;
                facts_.start_ms = host::utc_millis_now();
                break;
            case PassEvent::upload_begun:
                // The firmware file as it is sent, not as it may be by the pass's end.
                file_facts_keep(run_settings.firmware_file);
                host::hangup_hold(true);
                // From now on a run ended by a signal may leave the modem in its loader.
                if (record.log_written || log_stands())
                    signal_hint_update(true, com_options_, devices_);
                break;
            case PassEvent::upload_ended:
                host::hangup_hold(false);
                break;
            case PassEvent::ended: {
                facts_.end_ms = host::utc_millis_now();
                const int com = com_of_address(record.port_address);
                facts_.device = com != 0 ? devices_[com - 1] : std::string();
                pass_host_facts(record, facts_);
                last_ = record;
                // A report that cannot be stored is told on standard error at the end
                // (user_file.h).
                report_.append(record, facts_);
                progress_pass_ended(
                    result_lines(record, facts_, com_options_, log_stands(), port_used(record)));
                signal_hint_update(record.outcome != PassOutcome::upgraded &&
                                       record.outcome != PassOutcome::reloaded &&
                                       (record.log_written || log_stands()) &&
                                       pass_record_loader_may_wait(record),
                                   com_options_, devices_);
                break;
            }
        }
    }

    const PassHostFacts& facts() const { return facts_; }
    // The last pass that ended (pass 0: none did).
    const PassRecord& last() const { return last_; }

  private:
    const ComDevices& devices_;
    const std::vector<std::string>& com_options_;
    ReportFile& report_;
    PassHostFacts facts_;
    PassRecord last_{};
};

// The watch and the stream live as long as the run: neither is told anything after it.
struct RunWatchers {
    ~RunWatchers() {
        run_events_output_set(nullptr);
        pass_record_observer_set(nullptr);
    }
};

// Received bytes the run lost, when there were any: in a UART (not read in time, or more than the
// line carries) and in the program's full receive ring (a peer that did not stop at XOFF).
void lost_bytes_tell() {
    for (int com = 1; com <= 4; ++com) {
        const unsigned long long lost = pc::com_received_lost(com);
        if (lost == 0) continue;
        host::host_note("COM" + std::to_string(com) + ": " + std::to_string(lost) +
                        " received bytes lost: overrun in the UART (not read within a character "
                        "time, or sent faster than the line carries)");
    }
    if (line_ring_lost != 0) {
        host::host_note(std::to_string(line_ring_lost) +
                        " received bytes lost: the receive ring was full (the modem did not stop "
                        "at XOFF)");
    }
}

int host_main(int argc, char** argv, const pc::MachineOptions& machine);
int host_run(HostSettings& host, const host::CommandLine& line, char* program_name);

}  // namespace

int orventup_main(int argc, char** argv) {
    return orventup_main(argc, argv, real_time_machine());
}

int orventup_main(int argc, char** argv, const pc::MachineOptions& machine) {
    // What an earlier run in this process left: the program's modules, and the host's devices,
    // files, signal hint and hold. The rest of a run's state lives in host_run's own objects.
    program_modules_reset();
    host::host_com_clear();
    host::user_files_abandon();
    host::user_file_failures_take();
    host::signal_last_words("");
    host::hangup_hold(false);
    const int code = host_main(argc, argv, machine);
    // A run refused before its start leaves no file of its own behind; the devices are given
    // back now, not by the destructors at the process's exit, after the clock they unwatch.
    host::user_files_abandon();
    host::host_com_clear();
    descriptors_release();
    return code;
}

namespace {

int host_main(int argc, char** argv, const pc::MachineOptions& machine) {
    HostSettings host;
    // Beside a device, a COM port may have the virtual modem or a port of a serial server.
    host.backends = {vmodem::host_backend(), host::rfc2217_backend()};
    host.machine = machine;
    host::CommandLine line;
    std::string refused;
    // The options stay while the line read refers to them.
    const std::vector<host::CommandOption> options = host_command_options();
    if (!host::command_line_read("orventup", argc, argv, options, host::OperandsEnd::options, line,
                                 refused)) {
        tell(refused);
        return 2;
    }
    // --events first, then the descriptors it names are held, then the rest in their order.
    for (const bool events : {true, false}) {
        for (const host::GivenOption& given : line.options) {
            const HostOption& option = HOST_OPTIONS[given.option.id];
            if ((option.apply == apply_events) != events) continue;
            const char* error = option.apply(given.value.c_str(), host);
            if (error != nullptr) {
                tell(host::option_error("orventup", option.name, error));
                return 2;
            }
        }
        if (events) descriptors_hold(host.events_fd);
    }
    const std::string taken = events_fd_taken(host);
    if (!taken.empty()) {
        tell(host::option_error("orventup", "events", taken));
        return 2;
    }
    return host_run(host, line, argv[0]);
}

// The stages of a run, in their order. Each that ends the run returns its exit status; -1 lets
// the run go on.

// --help-host, --list-ports, --help and --version answer and end.
int answers_only(const HostSettings& host) {
    if (host.help) {
        print_host_help();
        return 0;
    }
    if (host.list_ports) {
        for (const std::string& port : host::serial_ports_lines(host::serial_ports_lookup()))
            std::printf("%s\n", port.c_str());
        return 0;
    }
    if (host.usage || host.version) {
        if (host.usage) print_host_usage();
        if (host.version) print_version();
        return 0;
    }
    return -1;
}

// The events stream of --events=FD, if given (fd: its descriptor while it lasts).
int events_open(const HostSettings& host, EventsStream& events, int& fd) {
    if (host.events_fd < 0) return -1;
    if (::fcntl(host.events_fd, F_SETFD, FD_CLOEXEC) != 0) {
        std::fprintf(stderr, "orventup: --events: %d: %s\n", host.events_fd, std::strerror(errno));
        return 2;
    }
    fd = host.events_fd;
    run_events_output_set(&events);
    return -1;
}

// The program's argument vector: its own name as argument 0, then its arguments as typed.
struct ProgramArguments {
    std::vector<std::string> texts;
    std::vector<char*> pointers;

    ProgramArguments(char* program_name, const host::CommandLine& line) : texts{program_name} {
        texts.insert(texts.end(), line.operands.begin(), line.operands.end());
        texts.insert(texts.end(), line.after_dashes.begin(), line.after_dashes.end());
        for (std::string& arg : texts)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(texts.size()); }
    char** argv() { return pointers.data(); }
};

// What the arguments ask for that cannot be done with the host options given: a reload without a
// device, a dry run of a reload, a run with no device (after the program's own word on its
// arguments).
int refusals(HostSettings& host, ProgramArguments& program) {
    const ArgumentsAsk asks = arguments_ask(program.argc(), program.argv());
    const bool device = any_device();
    if (asks == ArgumentsAsk::log_replay && !device) {
        std::fprintf(stderr,
                     "orventup: LOG: the reload sends the firmware on the modem's line, and no "
                     "device stands behind COM1 to COM4: name it, e.g. orventup --com1=PATH LOG\n");
        return 2;
    }
    if (asks == ArgumentsAsk::log_replay && host.dry_run) {
        std::fprintf(stderr,
                     "orventup: --dry-run: LOG sends the firmware at once, with no CAUTION page; "
                     "a dry run is a pass without LOG\n");
        return 2;
    }
    // A dry run goes on as before: it is told, and may search.
    if (asks == ArgumentsAsk::run && !device && host.dry_run) tell("orventup: " + no_device());
    if (asks == ArgumentsAsk::run && !device && !host.dry_run) {
        // The program's own word on its arguments comes first; a run they allow would search or
        // use a port with nothing behind it.
        pc::machine_reset(host.machine);
        pc::console_echo_set(true);
        pc::console_echo_filter_set(host::shown_text);
        const int code =
            pc::run_process([&] { program_arguments_check(program.argc(), program.argv()); });
        if (code != 0) return code;
        tell("orventup: " + no_device());
        return 2;
    }
    return -1;
}

// The report file, and what the devices have to say: in the screen log when there is one, else
// out before the screen is set up.
int before_the_screen(const HostSettings& host, ReportFile& report) {
    if (!host.report.empty() && !report.open(host.report)) {
        tell("orventup: --report: " + host.report + ": " + std::strerror(errno));
        return 2;
    }
    if (host.screen_log.empty()) {
        for (const std::string& notice : host::host_com_notices())
            tell("orventup: " + notice);
    }
    return -1;
}

// The screen, the machine with its ports, and the program run on them: its exit status (ran:
// whether the program ran, with the screen taken over).
int program_on_screen(HostSettings& host, ProgramArguments& program, PassWatch& watch, bool& ran) {
    ran = false;
    const host::DisplayKind kind = host::display_kind_for_host();
    if (!host::display_prepare(kind, &host.machine.display)) return 1;
    pc::machine_reset(host.machine);
    host::host_com_attach();
    pc::console_echo_set(true);
    pc::console_echo_filter_set(host::shown_text);
    if (!host::display_start(kind, host.screen_log.c_str())) return 1;
    ran = true;
    for (const std::string& notice : host::host_com_notices())
        host::screen_log_note(notice);
    dry_run = host.dry_run ? 1 : 0;
    progress_start(!host.quiet, STDERR_FILENO, host.devices);
    const int code = pc::run_process([&] { run_program(program.argc(), program.argv(), &watch); });
    progress_finish();
    lost_bytes_tell();
    host::display_stop();
    return code;
}

// What the run has to tell once the terminal is the shell's again: the host's notes, the files
// that lost what they were given, and what came of the pass.
void after_the_screen(const HostSettings& host, const PassWatch& watch, int events_fd) {
    for (const std::string& note : host::host_notes_take())
        tell("orventup: " + note);
    if (events_fd >= 0) host::user_file_done(events_fd);
    for (const std::string& failure : host::user_file_failures_take())
        tell("orventup: " + failure);
    if (watch.last().pass > 0) {
        for (const std::string& line : result_lines(watch.last(), watch.facts(), host.com_options,
                                                    log_stands(), port_used(watch.last())))
            tell(line);
        const std::string mismatch = port_mismatch_hint(watch.last(), host.machine);
        if (!mismatch.empty()) tell(mismatch);
    }
}

int host_run(HostSettings& host, const host::CommandLine& line, char* program_name) {
    if (const int code = answers_only(host); code >= 0) return code;
    // A pipe, a FIFO or a socket whose reader ends first must not end the run.
    ::signal(SIGPIPE, SIG_IGN);
    ReportFile report;
    PassWatch watch(host, report);
    int events_fd = -1;
    EventsStream events([&events_fd](const std::string& text) { events_write(events_fd, text); },
                        host.devices, watch.facts());
    const RunWatchers watchers;
    if (const int code = events_open(host, events, events_fd); code >= 0) return code;
    ProgramArguments program(program_name, line);
    if (const int code = refusals(host, program); code >= 0) return code;
    if (const int code = before_the_screen(host, report); code >= 0) return code;
    bool ran = false;
    const int code = program_on_screen(host, program, watch, ran);
    // A run whose screen was up says what came of it.
    if (ran) after_the_screen(host, watch, events_fd);
    return code;
}

}  // namespace
