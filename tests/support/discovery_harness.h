// The modem dialogue's test bench: a fresh virtual-time machine with the program's state as the
// start-up leaves it before the modem is looked for, the virtual modem behind a COM port with a
// record of the command lines it was sent, and a record of what the status row showed and when.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/bus.h"
#include "pc/machine.h"
#include "pc/serial_backend.h"
#include "virtual_modem/vmodem.h"
#include "virtual_modem/vmodem_port.h"

namespace test_support {

// Builds the machine with the program's modules at their start values, the screen metrics read
// and the colour scheme loaded; the line is closed at 9600. Attach the peers next, then run.
void dialogue_machine_start(const pc::MachineOptions& options = {});
// Runs body as the program, with the tick service started as the start-up leaves it.
void dialogue_run(const std::function<void()>& body);

// Machine time between two moments in ticks of the system timer.
double ticks_between(pc::Time from, pc::Time to);
// Whole ticks of the system timer between two moments: the tick edges after from, up to to.
int whole_ticks_between(pc::Time from, pc::Time to);

// The command lines the program sent on a port: the bytes up to each CR, with the line's speed.
class CommandLog {
  public:
    struct Command {
        std::string text;  // without its CR
        uint32_t speed;
    };
    void take(uint8_t byte, const pc::LineFormat& format);
    const std::vector<Command>& commands() const { return commands_; }

  private:
    std::string line_;
    std::vector<Command> commands_;
};

// The virtual modem, with a record of the command lines it was sent (heard or not).
class TappedModem : public pc::SerialBackend {
  public:
    explicit TappedModem(const vmodem::ModemConfig& config);
    vmodem::VirtualModem& modem() { return port_->modem(); }
    const std::vector<CommandLog::Command>& commands() const { return log_.commands(); }
    // The speed the program's UART is programmed to.
    uint32_t uart_speed() const { return sink_->format().speed; }

    void connect(pc::SerialPortSink* sink);
    void transmit(uint8_t byte, const pc::LineFormat& format) override;
    void format_changed(const pc::LineFormat& format) override { port_->format_changed(format); }
    void modem_control(bool dtr, bool rts) override { port_->modem_control(dtr, rts); }

  private:
    std::shared_ptr<vmodem::VirtualModemPort> port_;
    pc::SerialPortSink* sink_ = nullptr;
    CommandLog log_;
};

// Behind COM n (1 to 4) of the machine that has just been started.
std::shared_ptr<TappedModem> virtual_modem_attach(int com, const vmodem::ModemConfig& config = {});

// Watches the last screen row from the time it is started, once a millisecond of machine time:
// every text it shows, in order, with the machine time at which it first showed.
class StatusRowLog {
  public:
    struct Entry {
        std::string text;  // the row's printable ASCII (not its border), blanks at the ends cut
        pc::Time at;
    };
    void start();
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    void sample();
    std::vector<Entry> entries_;
};

}  // namespace test_support
