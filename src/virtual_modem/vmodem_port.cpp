#include "virtual_modem/vmodem_port.h"

#include <vector>

#include "host/host_options.h"
#include "pc/machine.h"
#include "virtual_modem/options.h"

namespace vmodem {

VirtualModemPort::VirtualModemPort(std::shared_ptr<VirtualModem> modem)
    : modem_(std::move(modem)) {}

void VirtualModemPort::connect(pc::SerialPortSink* sink) {
    sink_ = sink;
    schedule();
}

void VirtualModemPort::transmit(uint8_t byte, const pc::LineFormat& format) {
    modem_->receive(byte, format, pc::now());
    schedule();
}

void VirtualModemPort::schedule() {
    Time due = modem_->next_event_time();
    // An unchanged time leaves the booked event standing. If 500 is booked and a transmitted byte
    // brings the next event forward to 300, the old event is cancelled and one at 300 replaces it.
    if (due == event_time_) return;
    if (event_time_ != NEVER) pc::event_cancel(event_);
    event_time_ = due;
    if (due == NEVER) return;
    // The machine may outlive the port: the event holds it only weakly.
    std::weak_ptr<VirtualModemPort> port = weak_from_this();
    event_ = pc::event_at(due, [port] {
        if (auto self = port.lock()) {
            // Cleared before deliver(), whose closing schedule() would otherwise cancel an event
            // that has already fired, or take an equal due time as still booked.
            self->event_time_ = NEVER;
            self->deliver();
        }
    });
}

void VirtualModemPort::deliver() {
    // The sink is called only after the modem is done, so that nothing reaches the modem while it
    // is handing out bytes.
    std::vector<std::pair<uint8_t, pc::LineFormat>> bytes;
    modem_->advance(pc::now(), [&](uint8_t byte, const pc::LineFormat& format) {
        bytes.emplace_back(byte, format);
    });
    for (const auto& [byte, format] : bytes) {
        // With no sink connected the modem still advances and its bytes are dropped.
        if (sink_) sink_->receive(byte, format);
    }
    schedule();
}

namespace {

std::shared_ptr<VirtualModemPort> attach_new(int com, const ModemConfig& config) {
    auto port = std::make_shared<VirtualModemPort>(std::make_shared<VirtualModem>(config));
    // Connecting waits until the shared_ptr exists, because schedule() needs weak_from_this();
    // from the constructor that would be empty and the event would do nothing.
    port->connect(pc::com_attach(com, port));
    return port;
}

}  // namespace

std::shared_ptr<VirtualModemPort> attach_virtual_modem(int com, const std::string& options,
                                                       std::string& error) {
    ModemConfig config;
    if (!parse_modem_options(options, config, error)) return nullptr;
    return attach_new(com, config);
}

host::ComBackend host_backend() {
    return {"virtual", [](int, const std::string& value, std::string& error) -> host::ComAttach {
                ModemConfig config;
                if (!parse_modem_options(value, config, error)) return {};
                return [config](int com) { attach_new(com, config); };
            }};
}

}  // namespace vmodem
