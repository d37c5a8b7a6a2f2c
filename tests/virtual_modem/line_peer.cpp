#include "line_peer.h"

#include "virtual_modem/samples.h"

namespace vmodem_test {

LinePeer::LinePeer(vmodem::VirtualModem& modem, uint32_t speed)
    : modem_(modem), format_(vmodem::line_8n1(speed)) {}

Time LinePeer::character_time() const {
    return (format_.bits_per_character() * NANOS_PER_SECOND + format_.speed - 1) / format_.speed;
}

void LinePeer::run_until(Time t) {
    for (Time due = modem_.next_event_time(); due <= t; due = modem_.next_event_time()) {
        now_ = std::max(now_, due);
        modem_.advance(now_, [&](uint8_t byte, const pc::LineFormat& format) {
            got_.push_back({now_, byte, format});
            if (format.speed != format_.speed) return;
            if (byte == vmodem::XOFF) {
                held_ = true;
                ++xoffs_;
            } else if (byte == vmodem::XON) {
                held_ = false;
                ++xons_;
            }
        });
    }
    now_ = std::max(now_, t);
}

bool LinePeer::send(std::string_view text, bool flow_control, Time hold_limit) {
    for (char c : text) {
        Time held_from = now_;
        while (flow_control && held_) {
            Time due = modem_.next_event_time();
            if (due == vmodem::NEVER || due > held_from + hold_limit) {
                run_until(held_from + hold_limit);
                return false;
            }
            run_until(due);
        }
        Time done = now_ + character_time();
        run_until(done);
        modem_.receive(static_cast<uint8_t>(c), format_, done);
        ++bytes_sent_;
    }
    return true;
}

std::string LinePeer::exchange(std::string_view text, Time quiet_time) {
    size_t from = mark();
    send(text);
    for (;;) {
        Time due = modem_.next_event_time();
        Time last = got_.size() > from ? std::max(got_.back().at, now_) : now_;
        if (due == vmodem::NEVER || due > last + quiet_time) {
            run_until(last + quiet_time);
            break;
        }
        run_until(due);
    }
    return this->text(from);
}

std::string LinePeer::text(size_t from) const {
    std::string text;
    for (size_t i = from; i < got_.size(); ++i) {
        const Got& got = got_[i];
        if (got.format.speed != format_.speed || got.byte == vmodem::XON ||
            got.byte == vmodem::XOFF) {
            continue;
        }
        text.push_back(static_cast<char>(got.byte));
    }
    return text;
}

std::string scratch_path(const std::string& name) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string prefix =
        test ? std::string(test->test_suite_name()) + "." + test->name() + "." : "";
    return ::testing::TempDir() + prefix + name;
}

std::string flash_differs_from_records(const vmodem::Flash& flash,
                                       const std::vector<vmodem::Record>& records) {
    std::string path = scratch_path("firmware.S37");
    if (!vmodem::write_records_file(path, records)) return "cannot write " + path;
    return vmodem::flash_differs_from_file(flash, path);
}

std::vector<std::string> lines_of(const std::vector<vmodem::Record>& records) {
    std::vector<std::string> lines;
    for (const auto& record : records)
        lines.push_back(vmodem::format_record(record));
    return lines;
}

std::string send_record(LinePeer& peer, const std::string& line, Time wait) {
    size_t from = peer.mark();
    peer.send(line + "\r\n\r");
    peer.wait(wait);
    return peer.text(from);
}

void BootstrapFixture::start(uint32_t speed) {
    modem = std::make_unique<vmodem::VirtualModem>(config);
    peer = std::make_unique<LinePeer>(*modem, speed);
    peer->exchange("AT**\r");
    for (const std::string& line : lines_of(vmodem::sample_bootstrap('S'))) {
        send_record(*peer, line, 50 * NANOS_PER_MILLI);
    }
    ASSERT_EQ(modem->mode(), vmodem::Mode::bootstrap);
}

std::string BootstrapFixture::pass(const std::vector<std::string>& lines) {
    size_t from = peer->mark();
    for (size_t i = 0; i < lines.size(); ++i) {
        send_record(*peer, lines[i], i == 0 ? 5 * NANOS_PER_SECOND : 100 * NANOS_PER_MILLI);
    }
    return peer->text(from);
}

std::string resident_stream(const std::string& file_text) {
    std::string stream;
    size_t at = 0;
    while (at < file_text.size()) {
        size_t end = file_text.find('\n', at);
        std::string line = file_text.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? file_text.size() : end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (!line.empty()) stream += "\r\n" + line + "\r\n";
    }
    return stream;
}

}  // namespace vmodem_test
