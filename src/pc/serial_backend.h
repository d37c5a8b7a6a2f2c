// What stands behind a COM port of the emulated PC: a host serial device, a pseudo-terminal, or
// an in-process peer such as the virtual modem. The 8250 model calls the backend; the backend hands
// received bytes to the port. Neither knows what is on the other side.
#pragma once

#include <cstdint>
#include <memory>

namespace pc {

// Speed and framing as the UART's divisor latch and LCR program them.
struct LineFormat {
    uint32_t speed = 0;  // bits per second, 115200 / divisor (0: divisor 0)
    uint8_t data_bits = 8;
    char parity = 'N';  // N, E, O, M, S
    uint8_t stop_bits = 1;
    // Bits on the wire per character: start, data, parity, stop.
    uint32_t bits_per_character() const {
        return 1u + data_bits + (parity == 'N' ? 0u : 1u) + stop_bits;
    }
};

// One character's time on the wire in nanoseconds (0 without a speed).
inline uint64_t character_nanos(const LineFormat& format) {
    if (format.speed == 0) return 0;
    return uint64_t{format.bits_per_character()} * 1000000000u / format.speed;
}

// A speed that a device or server reports within this part of the one asked for is taken: the
// UARTs at both ends of a line tolerate that much.
constexpr uint32_t SPEED_TOLERANCE_PARTS = 50;
inline bool speed_taken(uint32_t asked, uint32_t got) {
    const uint32_t apart = asked > got ? asked - got : got - asked;
    return uint64_t{apart} * SPEED_TOLERANCE_PARTS <= asked;
}

inline bool operator==(const LineFormat& a, const LineFormat& b) {
    return a.speed == b.speed && a.data_bits == b.data_bits && a.parity == b.parity &&
           a.stop_bits == b.stop_bits;
}

// The modem status inputs as the far side drives them.
struct ModemLines {
    bool cts = true;
    bool dsr = true;
    bool dcd = true;
    bool ri = false;
};

class SerialBackend {
  public:
    virtual ~SerialBackend() = default;
    // The UART has finished putting a byte on the wire (at the end of its character time).
    virtual void transmit(uint8_t byte, const LineFormat& format) = 0;
    // The program reprogrammed speed or framing.
    virtual void format_changed(const LineFormat&) {}
    // MCR's DTR and RTS outputs.
    virtual void modem_control(bool /*dtr*/, bool /*rts*/) {}
    // CTS, DSR, DCD and RI now. A peer without such lines (a pseudo-terminal, the virtual modem)
    // shows them as a modem that is connected and ready: all up but RI.
    virtual ModemLines modem_lines() { return {}; }
};

// The receiving side of a COM port, given to the backend when it is attached. A byte arrives
// complete at the machine time it is handed over, sent at the format given. The UART places the
// bytes into RBR one per character time from their arrival; one that finds RBR still unread
// overruns it (LSR OE, the older byte lost), as on the chip.
class SerialPortSink {
  public:
    virtual ~SerialPortSink() = default;
    // What the UART has not yet placed is bounded by memory, not by time: a burst that a bridge
    // delivers late, or a peer writes in one go, arrives whole; beyond about a second of the
    // line (a peer faster than the line) a byte is lost and counted.
    virtual void receive(uint8_t byte, const LineFormat& format) = 0;
    // The UART's current programming.
    virtual LineFormat format() const = 0;
    // A backend that cannot take another byte yet (a host device whose output queue is not empty)
    // holds the transmitter: a character that ends its time on the wire while held leaves THRE
    // clear until the hold is released, as a slower wire would. Nothing is lost either way.
    virtual void transmitter_hold(bool /*held*/) {}
};

}  // namespace pc
