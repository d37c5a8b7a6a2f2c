// An in-process peer on a COM port: it keeps every byte the program put on the line with the
// machine time at which its last bit left and the format it was sent at, and sends bytes back as
// a peer on the wire would, one character after the other. For tests, and for anything else that
// speaks bytes on a line from inside the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace pc {

class ByteEndpoint : public SerialBackend {
  public:
    struct Sent {
        uint8_t byte;
        Time at;
        LineFormat format;
    };

    // What the program sent, in order; as text for the readable cases.
    const std::vector<Sent>& sent() const { return sent_; }
    std::string sent_text() const;
    // Every format the program programmed while attached, the first being the one at attach.
    const std::vector<LineFormat>& formats() const { return formats_; }
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    // Called for each byte as it arrives from the program.
    void on_byte(std::function<void(uint8_t)> reaction) { reaction_ = std::move(reaction); }

    // Sends bytes to the program: the first arrives complete at machine time at, each next one a
    // character time later at the format given (by default the port's programming now).
    void send_at(Time at, const std::string& bytes, std::optional<LineFormat> format = {});
    // The same, starting now.
    void send(const std::string& bytes, std::optional<LineFormat> format = {});
    // Holds or releases the port's transmitter, as a device that cannot take more.
    void hold(bool held);
    // Drives the modem status lines the port reads.
    void lines_set(const ModemLines& lines) { lines_ = lines; }
    SerialPortSink* port() const { return port_; }

    void transmit(uint8_t byte, const LineFormat& format) override;
    void format_changed(const LineFormat& format) override { formats_.push_back(format); }
    void modem_control(bool dtr, bool rts) override {
        dtr_ = dtr;
        rts_ = rts;
    }
    ModemLines modem_lines() override { return lines_; }

  private:
    friend std::shared_ptr<ByteEndpoint> byte_endpoint_attach(int com);
    SerialPortSink* port_ = nullptr;
    std::vector<Sent> sent_;
    std::vector<LineFormat> formats_;
    bool dtr_ = false, rts_ = false;
    ModemLines lines_;
    std::function<void(uint8_t)> reaction_;
};

// Puts a fresh endpoint behind COM n (1..4) of the present machine.
std::shared_ptr<ByteEndpoint> byte_endpoint_attach(int com);

}  // namespace pc
