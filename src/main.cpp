// Host entry: host options (which device stands behind which COM port, and the like), then the
// program itself, run as a DOS process on the emulated PC with its own argument vector.
//
// orventup [--name=value ...] [program arguments ...]
// Host options come first; the first argument that is not one, and everything after it, is the
// program's own command line, passed on unchanged.
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/main_loop.h"
#include "line/serial_line.h"
#include "pc/display.h"
#include "pc/dos.h"
#include "pc/host_notes.h"
#include "pc/host_options.h"
#include "pc/machine.h"
#include "pc/screen_log.h"
#include "virtual_modem/options.h"
#include "virtual_modem/vmodem_port.h"

namespace {

pc::MachineOptions real_time_machine() {
    pc::MachineOptions options;
    options.virtual_time = false;
    return options;
}

// What the host options decide before the program starts.
struct HostSettings {
    bool help = false;
    std::string screen_log;
    pc::MachineOptions machine = real_time_machine();
};

// A host option: --name or --name=value. apply returns an error text, or nullptr when the value
// was taken. An option with value_help needs "=value"; one without must have none.
struct HostOption {
    const char* name;
    const char* value_help;  // shown after "=" in the list; nullptr for an option without a value
    const char* help;
    const char* (*apply)(const char* value, HostSettings& host);
};

// --comN=VALUE: what stands behind COM n.
template <int N>
const char* apply_com(const char* value, HostSettings& host) {
    static std::string error;
    return pc::host_com_option(N, value, host.machine, error) ? nullptr : error.c_str();
}

constexpr const char* COM_HELP =
    "device behind the port: a serial device or pseudo-terminal (e.g. /dev/ttyS0, "
    "/dev/ttyUSB0), or virtual[:SETTINGS] for the virtual modem; ,irq=N rewires the port's IRQ";

constexpr const char* DEVICE_HELP =
    "Serial devices, for example:\n"
    "  orventup --com1=/dev/ttyS0 0x3F8 4            the PC's first serial port as COM1\n"
    "  orventup --com2=/dev/ttyUSB0,irq=3 0x2F8 3    a USB serial adapter as COM2 on IRQ 3\n"
    "  orventup --com1=/dev/serial/by-id/usb-...     an adapter by a name that does not move\n"
    "  orventup-modem                                the virtual modem as a process of its own:\n"
    "                                                it prints PATH for --com1=PATH\n"
    "A device is opened for the program's sole use; one that another program holds is refused.\n"
    "You need the right to open it: on Debian, membership of the group dialout. A USB\n"
    "adapter's latency timer is set to 1 ms for the run (it delays what the modem sends by\n"
    "16 ms otherwise); when that cannot be done it is said once, on standard error or in the\n"
    "screen log. So is a speed the device refuses (nothing passes on the line at it, as with a\n"
    "modem at another speed); received bytes lost to overrun or to a full receive ring are\n"
    "counted and told when the run ends.\n";

const HostOption HOST_OPTIONS[] = {
    {"help-host", nullptr, "list the host options and end",
     [](const char*, HostSettings& host) -> const char* {
         host.help = true;
         return nullptr;
     }},
    {"screen-log", "FILE",
     "append a text snapshot of the screen to FILE each time it changed and stood still",
     [](const char* value, HostSettings& host) -> const char* {
         host.screen_log = value;
         return nullptr;
     }},
    {"com1", "PATH[,irq=N]", COM_HELP, apply_com<1>},
    {"com2", "PATH[,irq=N]", COM_HELP, apply_com<2>},
    {"com3", "PATH[,irq=N]", COM_HELP, apply_com<3>},
    {"com4", "PATH[,irq=N]", COM_HELP, apply_com<4>},
};

void print_host_help() {
    std::printf("Usage: orventup [host options] [program arguments]\n");
    std::printf("Host options come first; the first other argument starts the program's own.\n");
    for (const HostOption& option : HOST_OPTIONS) {
        std::string form = std::string("--") + option.name;
        if (option.value_help != nullptr) form += std::string("=") + option.value_help;
        std::printf("  %-24s %s\n", form.c_str(), option.help);
    }
    std::printf("%s", DEVICE_HELP);
    std::printf("Virtual modem settings after \"virtual:\", separated by commas (times in ms):\n");
    std::printf("  --com2=virtual:version=V1.000-V34_DP,maxspeed=38400\n");
    std::printf("%s", vmodem::modem_options_help().c_str());
    std::printf("Program arguments: run 'orventup help'.\n");
}

// The option that arg names, with its value (nullptr when it has none); nullptr when arg is not a
// host option.
const HostOption* find_host_option(const char* arg, const char** value) {
    if (std::strncmp(arg, "--", 2) != 0) return nullptr;
    const char* name = arg + 2;
    const char* equals = std::strchr(name, '=');
    size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
    for (const HostOption& option : HOST_OPTIONS) {
        if (std::strlen(option.name) == length && std::strncmp(option.name, name, length) == 0) {
            *value = equals != nullptr ? equals + 1 : nullptr;
            return &option;
        }
    }
    return nullptr;
}

// Received bytes the run lost, when there were any: in a UART (not read in time, or more than the
// line carries) and in the program's full receive ring (a peer that did not stop at XOFF).
void lost_bytes_tell() {
    for (int com = 1; com <= 4; ++com) {
        const unsigned long long lost = pc::com_received_lost(com);
        if (lost == 0) continue;
        pc::host_note("COM" + std::to_string(com) + ": " + std::to_string(lost) +
                      " received bytes lost: overrun in the UART (not read within a character "
                      "time, or sent faster than the line carries)");
    }
    if (line_ring_lost != 0) {
        pc::host_note(std::to_string(line_ring_lost) +
                      " received bytes lost: the receive ring was full (the modem did not stop "
                      "at XOFF)");
    }
}

}  // namespace

int main(int argc, char** argv) {
    vmodem::register_host_backend();
    HostSettings host;
    int first = 1;
    for (; first < argc; ++first) {
        const char* value = nullptr;
        const HostOption* option = find_host_option(argv[first], &value);
        if (option == nullptr) break;
        const char* error = nullptr;
        if ((option->value_help != nullptr) != (value != nullptr)) {
            error = option->value_help != nullptr ? "needs a value" : "takes no value";
        } else {
            error = option->apply(value != nullptr ? value : "", host);
        }
        if (error != nullptr) {
            std::fprintf(stderr, "orventup: --%s: %s\n", option->name, error);
            return 2;
        }
    }
    if (host.help) {
        print_host_help();
        return 0;
    }

    // The program sees its own name as argument 0, then its arguments as typed.
    int program_argc = argc - first + 1;
    char** program_argv = argv + first - 1;
    program_argv[0] = argv[0];
    // What the devices have to say goes to the screen log when there is one, else out before
    // the screen is set up.
    if (host.screen_log.empty()) {
        for (const std::string& notice : pc::host_com_notices())
            std::fprintf(stderr, "orventup: %s\n", notice.c_str());
    }
    const pc::DisplayKind kind = pc::display_kind_for_host();
    if (!pc::display_prepare(kind, &host.machine.display)) return 1;
    pc::machine_reset(host.machine);
    pc::host_com_attach();
    pc::console_echo_set(true);
    if (!pc::display_start(kind, host.screen_log.c_str())) return 1;
    for (const std::string& notice : pc::host_com_notices())
        pc::screen_log_note(notice);
    const int code = pc::run_process([&] { run_program(program_argc, program_argv); });
    lost_bytes_tell();
    pc::display_stop();
    for (const std::string& note : pc::host_notes_take())
        std::fprintf(stderr, "orventup: %s\n", note.c_str());
    return code;
}
