// The firmware uploads as a test drives them: a fresh emulated PC in virtual time with the
// program's screen, tick service and line set up, the virtual modem (or a scripted peer) behind
// COM1, and a record of every byte that crossed the line with the machine time it completed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/bus.h"
#include "pc/byte_endpoint.h"
#include "pc/serial_backend.h"
#include "support/discovery_harness.h"
#include "support/process_harness.h"
#include "virtual_modem/vmodem.h"
#include "virtual_modem/vmodem_port.h"

namespace test_support {

struct LineByte {
    uint8_t byte;
    pc::Time at;
};

// A text sent by the program, with the times its first and last bytes completed.
struct LineText {
    std::string text;
    pc::Time first, last;
};
// Splits what the program sent into the pieces each ended by terminator (a rest without it last).
std::vector<LineText> split_sent(const std::vector<LineByte>& sent, const std::string& terminator);
std::string bytes_text(const std::vector<LineByte>& bytes);

// Stands between COM1 and the virtual modem and keeps what crosses in both directions.
class LineTap : public pc::SerialBackend, public pc::SerialPortSink {
  public:
    explicit LineTap(std::shared_ptr<vmodem::VirtualModemPort> modem) : modem_(std::move(modem)) {}

    void transmit(uint8_t byte, const pc::LineFormat& format) override;
    void format_changed(const pc::LineFormat& format) override { modem_->format_changed(format); }
    void modem_control(bool dtr, bool rts) override { modem_->modem_control(dtr, rts); }
    void receive(uint8_t byte, const pc::LineFormat& format) override;
    pc::LineFormat format() const override { return port_->format(); }
    void transmitter_hold(bool held) override { port_->transmitter_hold(held); }

    void connect(pc::SerialPortSink* port) { port_ = port; }
    std::vector<LineByte> sent, received;
    // Called after each byte the program sent has been passed on.
    std::function<void(uint8_t)> on_sent;

  private:
    std::shared_ptr<vmodem::VirtualModemPort> modem_;
    pc::SerialPortSink* port_ = nullptr;
};

// Answers each line the program sends (ended by CR; LFs dropped, empty lines ignored) with what
// the script returns, sent back after a short answer time.
using LineScript = std::function<std::string(const std::string& line)>;

// The machine of one upload test. Building it resets the emulated PC and every module of the
// program and makes a scratch directory the current one.
class UploadRig {
  public:
    UploadRig();

    // Behind COM1: the virtual modem, or a scripted peer.
    vmodem::VirtualModem& attach_modem(const vmodem::ModemConfig& config = {});
    void attach_script(LineScript script);

    // Runs body as the program at line_speed speed: screen metrics, colour scheme, tick service and
    // the line on COM1 are set up first, and taken down after it.
    void run(uint32_t speed, const std::function<void()>& body);

    // What the program sent and what it received.
    const std::vector<LineByte>& sent() const;
    std::string sent_text() const { return bytes_text(sent()); }
    // Whether what the program sent so far ends with text (cheap enough for every byte).
    bool sent_ends_with(const std::string& text) const;
    // Called after each byte the program sent.
    void on_sent(std::function<void(uint8_t)> observer);
    // Runs callback after the given number of ticks of machine time from now.
    void after_ticks(double ticks, std::function<void()> callback);

    vmodem::VirtualModem& modem() { return port_->modem(); }
    ScratchDirectory& directory() { return directory_; }
    // Writes sample files of the virtual modem into the scratch directory: a firmware file of the
    // version's family with record_count records, and the family's bootstrap.
    std::string write_firmware(const std::string& version, int record_count);
    std::string write_bootstrap(char family, int record_count = 7);

  private:
    ScratchDirectory directory_;
    std::shared_ptr<vmodem::VirtualModemPort> port_;
    std::shared_ptr<LineTap> tap_;
    std::shared_ptr<pc::ByteEndpoint> endpoint_;
    std::vector<LineByte> endpoint_sent_;
    std::string script_line_;
    std::function<void(uint8_t)> observer_;
};

// Reads the progress bar of the screen: the half steps drawn in the width cells from (x, y).
int bar_half_steps(int x, int y, int width);

}  // namespace test_support

namespace test_support {

// The lines of a text file in the current directory, their line ends removed, blank lines kept.
std::vector<std::string> file_lines(const std::string& name);

// Where the progress box's bar lies on the screen: found by its single frame on the bar row.
struct BarPlace {
    int x = -1, y = -1, width = 0;
};
BarPlace find_bar(int row = 13);

}  // namespace test_support
