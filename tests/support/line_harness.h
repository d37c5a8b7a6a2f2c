// The line and the machine as the tests of the serial line and the AT exchange use them: a fresh
// virtual-time machine with the program's line, tick and AT state at their start values, and a
// scripted peer behind a COM port. The peer is the emulated PC's byte endpoint (it records what the
// program sent with machine times and sends bytes as a peer on the wire would) with a script on
// top: answers to commands and a hook for each byte sent. Faults (a held XOFF, silence, a flood
// that ignores flow control) are staged by what the script sends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/bus.h"
#include "pc/byte_endpoint.h"
#include "pc/machine.h"

namespace line_harness {

class ScriptedPeer {
  public:
    explicit ScriptedPeer(int com);
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    pc::ByteEndpoint& line() { return *endpoint_; }
    std::string sent_text() const { return endpoint_->sent_text(); }
    void send(const std::string& bytes) { endpoint_->send(bytes); }
    void send_at(pc::Time when, const std::string& bytes) { endpoint_->send_at(when, bytes); }

    // Whenever what the program sent since the last answer ends with command, sends reply.
    void answer(std::string command, std::string reply);
    // Called for each byte the program sent, before the answers are looked at.
    std::function<void(uint8_t)> on_transmit;

  private:
    void transmitted(uint8_t byte);

    struct Answer {
        std::string command;
        std::string reply;
    };
    std::shared_ptr<pc::ByteEndpoint> endpoint_;
    std::vector<Answer> answers_;
    std::string since_answer_;
};

// A fresh virtual-time machine with every module of the program back at its start values.
void machine_start(pc::MachineOptions options = {});

// One period of the system timer, in machine time.
constexpr pc::Time TICK = pc::PIT_TICK;
// One character of 10 bits (8N1) at speed bits per second.
constexpr pc::Time character_time(uint32_t speed) {
    return 10ull * pc::NANOS_PER_SECOND / speed;
}

// Lets the program idle (interrupts taken) until done() or a stretch of machine time has passed;
// returns done().
bool idle_until(const std::function<bool()>& done, pc::Time limit = 60 * pc::NANOS_PER_SECOND);
// Lets the program idle for at least a stretch of machine time.
void idle_for(pc::Time duration);
// Lets the program idle until the tick service counts its next tick. A timed wait started right
// after it runs whole ticks, so its length compares exactly with the ticks it was given.
void tick_edge();

// Reads every byte pending in the line's ring, in order.
std::string read_pending();

// Bytes start..start+n-1 of a pattern of printable characters: no XON, XOFF, CR, LF or zero byte,
// so every byte is stored and none ends a reply.
std::string data_pattern(size_t n, size_t start = 0);

}  // namespace line_harness
