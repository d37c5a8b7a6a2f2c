// The computer's end of the line for testing the virtual modem on its own, in virtual time: it
// sends bytes one character time apart at its own speed, holds back while the modem's XOFF is in
// force (as the updater's driver does), and keeps everything the modem sends with its time.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "virtual_modem/record.h"
#include "virtual_modem/vmodem.h"

namespace vmodem_test {

using vmodem::NANOS_PER_MILLI;
using vmodem::NANOS_PER_SECOND;
using vmodem::Time;

struct Got {
    Time at;  // when the byte had completely arrived
    uint8_t byte;
    pc::LineFormat format;
};

class LinePeer {
  public:
    explicit LinePeer(vmodem::VirtualModem& modem, uint32_t speed = 9600);

    Time now() const { return now_; }
    void set_speed(uint32_t speed) { format_ = vmodem::line_8n1(speed); }
    const pc::LineFormat& format() const { return format_; }
    Time character_time() const;

    // Lets time pass, taking in what the modem sends.
    void run_until(Time t);
    void wait(Time duration) { run_until(now_ + duration); }
    // Sends text byte by byte; with flow control, a byte waits while the modem's XOFF is in force,
    // and false is returned when one waited longer than hold_limit (the rest is not sent).
    bool send(std::string_view text, bool flow_control = true,
              Time hold_limit = 10 * NANOS_PER_SECOND);
    // Sends text and waits until the modem has been quiet for quiet_time; returns what it said.
    std::string exchange(std::string_view text, Time quiet_time = 200 * NANOS_PER_MILLI);

    const std::vector<Got>& got() const { return got_; }
    size_t mark() const { return got_.size(); }
    // What a UART at the peer's speed reads from position from on: bytes sent at another speed
    // and the flow-control characters left out.
    std::string text(size_t from = 0) const;
    int xon_count() const { return xons_; }
    int xoff_count() const { return xoffs_; }
    bool held() const { return held_; }
    uint64_t bytes_sent() const { return bytes_sent_; }

  private:
    vmodem::VirtualModem& modem_;
    pc::LineFormat format_;
    Time now_ = 0;
    std::vector<Got> got_;
    bool held_ = false;
    int xons_ = 0;
    int xoffs_ = 0;
    uint64_t bytes_sent_ = 0;
};

// A path for a scratch file of this test alone (ctest runs tests side by side).
std::string scratch_path(const std::string& name);

// "" when the flash holds exactly the image of records, written as a firmware file and compared
// with it; otherwise the first difference.
std::string flash_differs_from_records(const vmodem::Flash& flash,
                                       const std::vector<vmodem::Record>& records);

std::vector<std::string> lines_of(const std::vector<vmodem::Record>& records);

// Sends a record as the updater's bootstrap upload does (CR LF CR after it) and gives the modem
// wait to answer; returns what it said.
std::string send_record(LinePeer& peer, const std::string& line, Time wait = NANOS_PER_SECOND);

// A modem in its bootstrap loader, reached through AT** and a bootstrap file.
struct BootstrapFixture : ::testing::Test {
    vmodem::ModemConfig config;
    std::unique_ptr<vmodem::VirtualModem> modem;
    std::unique_ptr<LinePeer> peer;

    void start(uint32_t speed = 38400);
    // One whole pass, the first record given the erase time; what the modem said during it.
    std::string pass(const std::vector<std::string>& lines);
};

// The file text of records as the updater's resident upload puts them on the line: CR LF before
// each record and CR LF after it.
std::string resident_stream(const std::string& file_text);

}  // namespace vmodem_test
