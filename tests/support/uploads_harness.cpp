#include "support/uploads_harness.h"

#include <cstdlib>
#include <fstream>

#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "machine/video_services.h"
#include "pc/machine.h"
#include "screen/toolkit.h"
#include "support/line_harness.h"
#include "support/screen_harness.h"
#include "support/startup_harness.h"
#include "virtual_modem/samples.h"

namespace test_support {

std::string bytes_text(const std::vector<LineByte>& bytes) {
    std::string text;
    for (const LineByte& b : bytes)
        text += static_cast<char>(b.byte);
    return text;
}

std::vector<LineText> split_sent(const std::vector<LineByte>& sent, const std::string& terminator) {
    std::vector<LineText> pieces;
    LineText piece{};
    for (const LineByte& b : sent) {
        if (piece.text.empty()) piece.first = b.at;
        piece.text += static_cast<char>(b.byte);
        piece.last = b.at;
        // The terminator stays in its piece, and bytes after the last one form a piece of their
        // own: with "\r", "AT\rATZ" splits into "AT\r" and "ATZ".
        if (piece.text.size() >= terminator.size() &&
            piece.text.compare(piece.text.size() - terminator.size(), terminator.size(),
                               terminator) == 0) {
            pieces.push_back(piece);
            piece = LineText{};
        }
    }
    if (!piece.text.empty()) pieces.push_back(piece);
    return pieces;
}

void LineTap::transmit(uint8_t byte, const pc::LineFormat& format) {
    // Recorded before it is passed on, so the byte is already in sent when the modem reacts or
    // on_sent looks at the record.
    sent.push_back(LineByte{byte, pc::now()});
    modem_->transmit(byte, format);
    if (on_sent) on_sent(byte);
}

void LineTap::receive(uint8_t byte, const pc::LineFormat& format) {
    received.push_back(LineByte{byte, pc::now()});
    port_->receive(byte, format);
}

UploadRig::UploadRig() {
    pc::MachineOptions options;
    options.virtual_time = true;
    pc::machine_reset(options);
    program_modules_reset();
    // With the scratch directory current, the bare names that write_firmware and write_bootstrap
    // return can be opened as they are.
    directory_.enter();
}

vmodem::VirtualModem& UploadRig::attach_modem(const vmodem::ModemConfig& config) {
    port_ =
        std::make_shared<vmodem::VirtualModemPort>(std::make_shared<vmodem::VirtualModem>(config));
    // The tap stands as the device at COM1 and as the port towards the modem, so bytes pass
    // through it both ways.
    tap_ = std::make_shared<LineTap>(port_);
    tap_->connect(pc::com_attach(1, tap_));
    port_->connect(tap_.get());
    // observer_ is looked up at each byte, so on_sent() may be called before or after attaching.
    // The callback holds this, so the rig must stay in place while the line is in use.
    tap_->on_sent = [this](uint8_t byte) {
        if (observer_) observer_(byte);
    };
    return port_->modem();
}

void UploadRig::attach_script(LineScript script) {
    endpoint_ = pc::byte_endpoint_attach(1);
    endpoint_->on_byte([this, script](uint8_t byte) {
        endpoint_sent_.push_back(LineByte{byte, pc::now()});
        if (byte == '\r') {
            std::string line;
            // The swap empties script_line_ for the next command before script runs. "AT\r\n"
            // calls script with "AT"; an empty line or an empty answer sends nothing, and other
            // answers start 2 ms of machine time later.
            line.swap(script_line_);
            std::string answer = line.empty() ? std::string() : script(line);
            if (!answer.empty()) endpoint_->send_at(pc::now() + 2 * pc::NANOS_PER_MILLI, answer);
        } else if (byte != '\n') {
            script_line_ += static_cast<char>(byte);
        }
        if (observer_) observer_(byte);
    });
}

const std::vector<LineByte>& UploadRig::sent() const {
    return tap_ ? tap_->sent : endpoint_sent_;
}

bool UploadRig::sent_ends_with(const std::string& text) const {
    const std::vector<LineByte>& bytes = sent();
    // Also keeps the unsigned subtraction below from wrapping. An empty text always matches.
    if (bytes.size() < text.size()) return false;
    size_t start = bytes.size() - text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        if (bytes[start + i].byte != static_cast<uint8_t>(text[i])) return false;
    }
    return true;
}

void UploadRig::on_sent(std::function<void(uint8_t)> observer) {
    observer_ = std::move(observer);
}

void UploadRig::after_ticks(double ticks, std::function<void()> callback) {
    // Ticks may be fractional; the product is cut to whole units of pc::Time.
    pc::event_at(pc::now() + static_cast<pc::Time>(ticks * static_cast<double>(line_harness::TICK)),
                 std::move(callback));
}

void UploadRig::run(uint32_t speed, const std::function<void()>& body) {
    pc::run_process([&] {
        // Colours, tick service and line settings are in place before line_open, and the end
        // undoes the start in reverse. 3F8h with IRQ 4 is COM1, the port both attach methods use.
        screen_metrics_read();
        scheme_load_colour();
        current_colours.foreground = colour_scheme.screen_fg;
        current_colours.background = colour_scheme.screen_bg;
        tick_service_start();
        line_address = 0x3F8;
        line_irq = 4;
        line_speed = speed;
        line_open();
        body();
        line_close();
        tick_service_stop();
    });
}

std::string UploadRig::write_firmware(const std::string& version, int record_count) {
    std::string name = vmodem::firmware_file_name(version);
    vmodem::write_firmware_file(directory_.path() + "/" + name, version, record_count);
    return name;
}

std::string UploadRig::write_bootstrap(char family, int record_count) {
    std::string name = vmodem::bootstrap_file_name(family);
    vmodem::write_bootstrap_file(directory_.path() + "/" + name, family, record_count);
    return name;
}

// Counts in half cells: the half block 221 is one step, the full block 219 two, but only in the
// bar's fill colour. Three filled cells and a half block make 7.
int bar_half_steps(int x, int y, int width) {
    int steps = 0;
    for (int i = 0; i < width; ++i) {
        uint8_t c = screen_char(x + i, y);
        uint8_t fg = screen_attr(x + i, y) & 0x0F;
        if (c == 221) {
            steps += 1;
        } else if (c == 219 && fg == colour_scheme.bar_fill) {
            steps += 2;
        }
    }
    return steps;
}

}  // namespace test_support

namespace test_support {

std::vector<std::string> file_lines(const std::string& name) {
    std::vector<std::string> lines;
    std::ifstream in(name, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // getline has taken the LF already; this drops the CR of DOS line ends, so "ABC\r\n" gives
        // "ABC". A missing file gives no lines.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

BarPlace find_bar(int row) {
    BarPlace place;
    int left = -1;
    for (int x = 0; x < 80; ++x) {
        // The first two B3h characters, vertical lines in code page 437, are taken as the frame:
        // at columns 10 and 51 they give x 11 and width 40. With fewer than two, place keeps its
        // start values.
        if (screen_char(x, row) != 0xB3) continue;
        if (left < 0) {
            left = x;
            continue;
        }
        place.x = left + 1;
        place.y = row;
        place.width = x - left - 1;
        break;
    }
    return place;
}

}  // namespace test_support
