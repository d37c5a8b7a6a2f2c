// The floor of an upgrade: the time that the upgrade's own steps require when the program costs
// nothing. A program without overhead is played against the same virtual modem, in the modem's own
// time: every character takes its 10 bits at the line speed, the modem takes its configured answer,
// record, erase and programming times (the resident loader fed so that its buffer never runs dry,
// which no sender paced by its XON and XOFF can better), and the fixed waits of the upgrade (the
// checking notes, the CAUTION page's pause, the erase wait, the collections that run out, the pause
// after each resident record) end on the timer ticks where the program's countdowns end. Nothing
// else takes time: a byte is answered the instant it arrives, the next character starts the instant
// the last one left.
//
// The steps follow the successful upgrade from the first checking note to the result box: a
// serial upgrade (bootstrap loader, then the firmware with an acknowledgement per record) and a
// resident upgrade (the firmware streamed to the resident loader).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "pc/bus.h"
#include "virtual_modem/vmodem.h"

namespace bench {

// The line between a program without overhead and the virtual modem. The PC's side is the
// machine's 8250, whose THR takes the next character when the last one has left, so the program's
// own time (now) runs up to a character ahead of the wire: the one it has just handed over. The
// modem hears each character when its last bit has arrived.
class FloorLine {
  public:
    explicit FloorLine(const vmodem::ModemConfig& config);

    pc::Time now() const { return now_; }
    void set_speed(uint32_t speed);
    // Lets the program's time pass until t (not earlier than now).
    void pass_until(pc::Time t);

    // Hands text to the transmitter byte by byte, each as soon as THR is free and the modem's
    // XOFF does not hold it; returns when the last one has been handed over.
    void send(std::string_view text);
    // Clears the reply, then gathers until text stands in it or the countdown of ticks runs out.
    bool wait_for_text(uint16_t ticks, std::string_view text);
    // Clears the reply, then gathers until it ends in OK or ERROR, 511 characters came, or the
    // countdown runs out.
    void collect(uint16_t ticks);
    // A countdown of ticks, polled until it runs out.
    void wait_ticks(uint16_t ticks);
    // Waits for n changes of the BIOS tick count.
    void tick_changes(int n);
    // Drops what has been received by now.
    void flush();
    bool pending();
    // count units of the port-0x61 refresh toggle (15 microseconds each).
    void refresh_delay(uint32_t count);

    // From now on the characters are paced by the room in the modem's input buffer of capacity
    // bytes, not by its XON and XOFF: as fast as any sender could go without overrunning it.
    void pace_by_room(size_t capacity) { room_ = capacity; }

    const std::string& reply() const { return reply_; }
    vmodem::VirtualModem& modem() { return modem_; }

  private:
    struct Received {
        uint8_t byte;
        pc::Time at;
    };
    struct FlowChange {
        pc::Time at;
        bool held;
    };
    // Runs the modem until t, keeping each byte it completes with its time.
    void run_until(pc::Time t);
    // Moves now to the next arrival, not beyond limit; false when nothing arrives by then.
    bool next_arrival(pc::Time limit);
    // Whether the modem's XOFF holds the transmitter at t; the modem has run until t.
    bool held_at(pc::Time t) const;
    // Takes the next received byte into the reply, if one has arrived by now.
    bool take_received();
    pc::Time countdown_end(uint16_t ticks) const;

    vmodem::VirtualModem modem_;
    pc::LineFormat format_;
    pc::Time character_ = 0;
    pc::Time now_ = 0;         // the program's time
    pc::Time modem_time_ = 0;  // how far the modem has run
    size_t room_ = 0;  // pace by the modem's room (its buffer's capacity), 0: by XON and XOFF
    pc::Time wire_free_ = 0;  // when the last character handed over has left: THR is free
    std::deque<FlowChange> flow_;
    std::deque<Received> received_;
    std::string reply_;
};

// The records of an S-record file as the uploads send them: each line without its line end,
// blank lines left out.
std::vector<std::string> file_records(const std::string& path);

// Brings the modem where the program leaves it before the upgrade (set up at 9600 bit/s with
// AT&FQ0E1, then probed with AT at the upload speed), then plays the upgrade from start, the
// moment its first checking note appeared, and returns the moment of the result box.
pc::Time serial_upgrade_floor(FloorLine& line, uint32_t speed, pc::Time start,
                              const std::vector<std::string>& bootstrap,
                              const std::vector<std::string>& firmware);
pc::Time resident_upgrade_floor(FloorLine& line, uint32_t speed, pc::Time start,
                                const std::vector<std::string>& firmware);

}  // namespace bench
