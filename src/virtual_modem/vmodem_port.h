// The virtual modem behind a COM port of the emulated PC: the port's transmitted bytes go to the
// modem at the machine time they complete, and the modem's answers are handed to the port's
// receiving side as each completes on the wire, by timed events on the machine clock. Works in
// virtual time and in real time alike.
#pragma once

#include <memory>
#include <string>

#include "host/host_options.h"
#include "pc/bus.h"
#include "pc/serial_backend.h"
#include "virtual_modem/vmodem.h"

namespace vmodem {

class VirtualModemPort : public pc::SerialBackend,
                         public std::enable_shared_from_this<VirtualModemPort> {
  public:
    explicit VirtualModemPort(std::shared_ptr<VirtualModem> modem);

    // The port's receiving side, as com_attach returned it.
    void connect(pc::SerialPortSink* sink);
    void transmit(uint8_t byte, const pc::LineFormat& format) override;

    VirtualModem& modem() { return *modem_; }

  private:
    void schedule();
    void deliver();

    std::shared_ptr<VirtualModem> modem_;
    pc::SerialPortSink* sink_ = nullptr;
    pc::EventId event_ = 0;
    Time event_time_ = NEVER;
};

// Attaches a virtual modem with the settings of a host option ("virtual", "virtual:version=...",
// ...) behind COM n (1..4) of the machine; nullptr with a message in error when the settings are
// bad.
std::shared_ptr<VirtualModemPort> attach_virtual_modem(int com, const std::string& options,
                                                       std::string& error);

// "virtual" as a backend of the host's --comN options: --com2=virtual:maxspeed=38400. The
// settings are checked when the option is read; each machine built gets a fresh modem.
host::ComBackend host_backend();

}  // namespace vmodem
