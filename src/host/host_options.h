// The host entry's options for the COM ports: which host device (or which in-process backend)
// stands behind each port, and on which IRQ. The devices are opened while the options are read,
// so that one that cannot be opened is reported before anything else happens; they are attached
// once the machine is built.
//
// How the host entry uses this: it builds the table of backends it offers beside the devices
// (ComBackends), then for each --comN=VALUE, host_com_option(N, VALUE, backends, machine options,
// error), reporting error and ending when it returns false; then machine_reset with those options,
// then host_com_attach().
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace host {

// A backend of its own kind behind a port: given the option's value without ",irq=N", it checks
// and prepares what it needs and returns what puts it behind COM com once the machine is built;
// an empty function and the reason in error when the value is wrong.
using ComAttach = std::function<void(int com)>;
using ComBackendFactory =
    std::function<ComAttach(int com, const std::string& value, std::string& error)>;
// A backend by the name its values start with ("virtual", "rfc2217").
struct ComBackend {
    std::string name;
    ComBackendFactory factory;
};
using ComBackends = std::vector<ComBackend>;

// Reads the value of --comN=: a device path, or a value that a backend of backends takes (its
// name followed by nothing, ',' or ':'), each optionally followed by ",irq=N" (2, 3, 4, 5, 7 or 9)
// that rewires the port's IRQ in options. Opens the device now. On failure returns false with the
// reason in error (a device's begins with its path); nothing is kept.
bool host_com_option(int com, const std::string& value, const ComBackends& backends,
                     pc::MachineOptions& options, std::string& error);

// The notices of the devices the options opened (see HostSerialDevice::notice), in the order of
// the options: for the user once, in the screen log or on standard error before the screen.
const std::vector<std::string>& host_com_notices();

// What the option of COM com named (a device path, or "virtual..." for the virtual modem) without
// ",irq=N"; empty when no option named one.
std::string host_com_device(int com);

// Attaches every backend the options opened to the present machine, each behind its port.
void host_com_attach();
// Forgets every backend the options opened (closing the devices no machine holds).
void host_com_clear();

}  // namespace host
