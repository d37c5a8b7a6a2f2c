// The in-process byte peer of a COM port.
#include "pc/byte_endpoint.h"

namespace pc {

std::string ByteEndpoint::sent_text() const {
    std::string text;
    for (const Sent& s : sent_)
        text += static_cast<char>(s.byte);
    return text;
}

void ByteEndpoint::transmit(uint8_t byte, const LineFormat& format) {
    // Recorded before the reaction runs, so a reaction that reads sent() already finds this byte
    // there.
    sent_.push_back(Sent{byte, now(), format});
    if (reaction_) reaction_(byte);
}

void ByteEndpoint::send_at(Time at, const std::string& bytes, std::optional<LineFormat> format) {
    if (!port_) return;
    LineFormat f = format ? *format : port_->format();
    Time spacing = character_nanos(f);
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t byte = static_cast<uint8_t>(bytes[i]);
        SerialPortSink* port = port_;
        // Captured by value, so a byte already scheduled keeps the format chosen here even if the
        // port is reprogrammed before it arrives.
        event_at(at + i * spacing, [port, byte, f] { port->receive(byte, f); });
    }
}

// Does not queue behind an earlier send: if that one still has bytes due, the two interleave.
void ByteEndpoint::send(const std::string& bytes, std::optional<LineFormat> format) {
    send_at(now(), bytes, format);
}

void ByteEndpoint::hold(bool held) {
    if (port_) port_->transmitter_hold(held);
}

std::shared_ptr<ByteEndpoint> byte_endpoint_attach(int com) {
    auto endpoint = std::make_shared<ByteEndpoint>();
    // Until this assignment port_ is null, and send_at and hold do nothing.
    endpoint->port_ = com_attach(com, endpoint);
    return endpoint;
}

}  // namespace pc
