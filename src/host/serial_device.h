// A host serial device or pseudo-terminal behind a COM port: opened for the machine's sole use,
// in raw mode (no XON/XOFF or RTS/CTS handling of the host's: every flow-control byte reaches the
// program), at the speed and framing the UART's divisor and LCR program, with DTR and RTS from
// its MCR where the device has those lines.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "host/serial_openers.h"
#include "pc/serial_backend.h"

namespace host {

class HostSerialDevice : public pc::SerialBackend {
  public:
    // Puts the device behind COM n of the present machine and starts watching it.
    virtual void attach(int com) = 0;
    // The device went away (hang-up, I/O error): the line is silent from then on.
    virtual bool silent() const = 0;
    virtual const std::string& path() const = 0;
    // A line for the user about the device found at open ("" when there is nothing to say):
    // a USB adapter whose receive latency could not be lowered.
    virtual const std::string& notice() const = 0;
};

// Opens path for the machine's sole use: an exclusive open (TIOCEXCL) and an advisory lock
// (flock), either of which another program may hold; raw mode, what was waiting to be read
// dropped, the receive latency lowered (serial_latency.h). nullptr with the reason in error when
// it cannot; a device another program holds is "PATH: in use by another program (...)", one that
// another program has open without either is "PATH is open in NAME (pid N)". The device is
// closed, its settings put back, when the last owner lets go of it.
std::shared_ptr<HostSerialDevice> host_serial_open(const std::string& path, std::string& error);

// Makes every device refuse the speeds above speed bit/s from now on (0: none refused), as a USB
// adapter without those rates does; for tests and trials of what the user is told. A refused
// speed is told once (host_notes.h), and nothing passes on the line while it is programmed.
void host_serial_refuse_above(uint32_t speed);

// Why a device cannot be opened, for the user: the system's reason and, when access is refused,
// the group whose members may read and write it, or else that only its owner may open it and how
// users get access.
std::string host_serial_open_failure(const std::string& path, int error_number);

// Puts the device or pseudo-terminal open at fd into raw mode at 9600 bit/s 8N1, as a COM port's
// device is kept; false when it cannot be set or does not read back as set.
bool serial_raw_mode(int fd);

}  // namespace host
