// The floor of an upgrade: the time that the upgrade's own steps require when the program costs
// nothing. A program without overhead is played against the same virtual modem, in the modem's
// own time: every character takes its 10 bits at the line speed, the modem takes its configured
// answer, record, erase and programming times (and paces with XON/XOFF as it does), and the fixed
// waits of the upgrade (the checking notes, the CAUTION page's pause, the erase wait, the
// collections that run out, the pause after each resident record) end on the timer ticks where the
// program's countdowns end. Nothing else takes time: a byte is answered the instant it arrives,
// the next character starts the instant the last one left.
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

// Machine time of timer tick k (ticks at 1,193,182 / 65,536 Hz from the machine's reset), and the
// number of ticks that have come by time t.
pc::Time tick_time(uint64_t k);
uint64_t ticks_by(pc::Time t);

// The line between a program without overhead and the virtual modem.
class FloorLine {
  public:
    explicit FloorLine(const vmodem::ModemConfig& config);

    pc::Time now() const { return now_; }
    void set_speed(uint32_t speed);
    // Lets time pass until t (not earlier than now); what the modem sends meanwhile is kept.
    void pass_until(pc::Time t);

    // Sends text byte by byte, each started the instant the line is free and not held by XOFF.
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
    // Drops what has been received.
    void flush();
    bool pending();
    // count units of the port-0x61 refresh toggle (15 microseconds each).
    void refresh_delay(uint32_t count);

    const std::string& reply() const { return reply_; }
    vmodem::VirtualModem& modem() { return modem_; }

  private:
    struct Received {
        uint8_t byte;
        pc::Time at;
    };
    // Runs the modem until t, keeping each byte it completes with its time.
    void run_until(pc::Time t);
    // Runs the modem to its next event, not beyond limit; false when nothing happens by then.
    bool run_next(pc::Time limit);
    // Takes the next received byte into the reply, if one has arrived by now.
    bool take_received();
    pc::Time countdown_end(uint16_t ticks) const;

    vmodem::VirtualModem modem_;
    pc::LineFormat format_;
    pc::Time character_ = 0;
    pc::Time now_ = 0;
    bool held_ = false;  // the modem's XOFF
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
