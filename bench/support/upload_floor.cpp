#include "support/upload_floor.h"

#include <fstream>
#include <stdexcept>

namespace bench {
namespace {

constexpr pc::Time REFRESH_PERIOD = 15 * pc::NANOS_PER_MICRO;
constexpr size_t REPLY_LIMIT = 511;
constexpr std::string_view RESULT_OK = "\r\nOK\r\n";
constexpr std::string_view RESULT_ERROR = "\r\nERROR\r\n";
constexpr char XON = 0x11, XOFF = 0x13;

bool ends_with(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The steps before the upgrade that leave the modem as the program finds it at the first note.
void set_up_modem(FloorLine& line, uint32_t speed, pc::Time start) {
    line.set_speed(9600);
    line.send("AT&FQ0E1\r");
    line.collect(54);
    line.set_speed(speed);
    line.send("AT\r");
    line.collect(90);
    if (!ends_with(line.reply(), RESULT_OK)) throw std::runtime_error("floor: modem not set up");
    if (line.now() > start)
        throw std::runtime_error("floor: the modem's set-up ends after the upgrade began");
    line.pass_until(start);
}

// The CAUTION page: a short pause that drops keys typed ahead (three tick pauses of two changes
// of the BIOS tick count each), then the 9-tick pause that stands for the key without prompts.
void confirm_upload(FloorLine& line) {
    line.tick_changes(6);
    line.wait_ticks(9);
}

void download_entry(FloorLine& line, std::string_view command, std::string_view confirmation) {
    line.send(command);
    if (!line.wait_for_text(54, confirmation))
        throw std::runtime_error("floor: download entry not confirmed");
    line.collect(4);
}

void acknowledged_record(FloorLine& line, const std::string& record, bool erases) {
    line.send(record + "\r\n\r");
    // The first record of a pass makes the loader erase the flash; the program waits 72 ticks.
    if (erases) line.wait_ticks(72);
    if (!line.wait_for_text(18, ".")) throw std::runtime_error("floor: record not acknowledged");
}

bool is_data(const std::string& record) {
    return record.rfind("S3", 0) == 0;
}

}  // namespace

FloorLine::FloorLine(const vmodem::ModemConfig& config) : modem_(config) {
    set_speed(config.initial_speed);
}

void FloorLine::set_speed(uint32_t speed) {
    format_ = vmodem::line_8n1(speed);
    character_ = pc::character_nanos(format_);
}

void FloorLine::run_until(pc::Time t) {
    pc::Time at = 0;
    auto keep = [&](uint8_t byte, const pc::LineFormat&) {
        if (byte == XOFF || byte == XON) {
            flow_.push_back(FlowChange{at, byte == XOFF});
        } else {
            received_.push_back(Received{byte, at});
        }
    };
    for (int guard = 0;; ++guard) {
        pc::Time due = modem_.next_event_time();
        if (due == vmodem::NEVER || due > t) break;
        if (guard > 1000000) throw std::runtime_error("floor: the modem does not move on");
        at = due;
        modem_.advance(due, keep);
    }
    modem_time_ = std::max(t, modem_time_);
    at = modem_time_;
    modem_.advance(modem_time_, keep);
}

bool FloorLine::held_at(pc::Time t) const {
    bool held = false;
    for (const FlowChange& change : flow_) {
        if (change.at > t) break;
        held = change.held;
    }
    return held;
}

bool FloorLine::next_arrival(pc::Time limit) {
    run_until(now_);
    // What the modem completed while it ran ahead comes first; the modem has nothing earlier.
    pc::Time next = !received_.empty() ? received_.front().at : modem_.next_event_time();
    if (next == vmodem::NEVER || next > limit) return false;
    now_ = std::max(now_, next);
    run_until(now_);
    return true;
}

void FloorLine::pass_until(pc::Time t) {
    now_ = std::max(now_, t);
    run_until(now_);
}

void FloorLine::send(std::string_view text) {
    for (char c : text) {
        // The driver looks at the modem's XOFF first, then waits for THR: an XOFF that comes in
        // while the last character is still on the wire lets this one through.
        pc::Time allowed = now_;
        run_until(allowed);
        while (room_ == 0 && held_at(allowed)) {
            // Until the modem's XON: run it on, one event at a time.
            pc::Time due = modem_.next_event_time();
            if (due == vmodem::NEVER) throw std::runtime_error("floor: XOFF held for ever");
            run_until(due);
            for (const FlowChange& change : flow_)
                if (change.at > allowed && !change.held) {
                    allowed = change.at;
                    break;
                }
        }
        pc::Time write = std::max(allowed, wire_free_);
        pc::Time done = write + character_;
        run_until(done);
        // Paced by the modem's room instead: the character arrives as the modem takes the one
        // before it from a full buffer, never later.
        while (room_ > 0 && modem_.input_level() >= room_) {
            pc::Time taken = modem_.next_event_time();
            if (taken == vmodem::NEVER) throw std::runtime_error("floor: the modem takes nothing");
            run_until(taken);
            done = std::max(done, taken);
            write = done - character_;
        }
        modem_.receive(static_cast<uint8_t>(c), format_, done);
        now_ = write;
        wire_free_ = done;
    }
    // Flow changes before the program's time no longer matter, but the last one does.
    while (flow_.size() > 1 && flow_[1].at <= now_)
        flow_.pop_front();
}

bool FloorLine::take_received() {
    if (received_.empty() || received_.front().at > now_) return false;
    reply_ += static_cast<char>(received_.front().byte);
    received_.pop_front();
    return true;
}

pc::Time FloorLine::countdown_end(uint16_t ticks) const {
    return pc::pit_tick_time(pc::pit_ticks_by(now_) + ticks);
}

bool FloorLine::wait_for_text(uint16_t ticks, std::string_view text) {
    reply_.clear();
    pc::Time end = countdown_end(ticks);
    for (;;) {
        run_until(now_);
        while (take_received()) {
            if (reply_.size() >= REPLY_LIMIT) return false;
            if (reply_.find(text) != std::string::npos) return true;
        }
        if (!next_arrival(end)) {
            pass_until(end);
            return false;
        }
    }
}

void FloorLine::collect(uint16_t ticks) {
    reply_.clear();
    pc::Time end = countdown_end(ticks);
    for (;;) {
        run_until(now_);
        while (take_received()) {
            if (ends_with(reply_, RESULT_OK) || ends_with(reply_, RESULT_ERROR) ||
                reply_.size() >= REPLY_LIMIT)
                return;
        }
        if (!next_arrival(end)) {
            pass_until(end);
            return;
        }
    }
}

void FloorLine::wait_ticks(uint16_t ticks) {
    pass_until(countdown_end(ticks));
}

void FloorLine::tick_changes(int n) {
    pass_until(pc::pit_tick_time(pc::pit_ticks_by(now_) + static_cast<uint64_t>(n)));
}

void FloorLine::flush() {
    run_until(now_);
    while (!received_.empty() && received_.front().at <= now_)
        received_.pop_front();
}

bool FloorLine::pending() {
    run_until(now_);
    return !received_.empty() && received_.front().at <= now_;
}

void FloorLine::refresh_delay(uint32_t count) {
    uint64_t expected = 0;
    pc::Time t = now_;
    for (uint32_t unit = 0; unit < count; ++unit) {
        if (((t / REFRESH_PERIOD) & 1) == expected) t = (t / REFRESH_PERIOD + 1) * REFRESH_PERIOD;
        expected ^= 1;
    }
    pass_until(t);
}

std::vector<std::string> file_records(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<std::string> records;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (!line.empty()) records.push_back(line);
    }
    return records;
}

pc::Time serial_upgrade_floor(FloorLine& line, uint32_t speed, pc::Time start,
                              const std::vector<std::string>& bootstrap,
                              const std::vector<std::string>& firmware) {
    set_up_modem(line, speed, start);
    // The bootstrap note stands 18 ticks after its check; the firmware note at least 54 ticks.
    line.wait_ticks(18);
    line.wait_ticks(54);
    confirm_upload(line);
    download_entry(line, "AT**\r", "Download initiated ..\r\n\r\n");

    // The bootstrap: what the modem still says is dropped, then a "." for each S3 record.
    line.flush();
    line.collect(36);
    for (const std::string& record : bootstrap) {
        if (is_data(record)) {
            acknowledged_record(line, record, false);
        } else {
            line.send(record + "\r\n\r");
            break;
        }
    }
    line.collect(18);

    // The firmware through the bootstrap loader.
    line.flush();
    line.collect(36);
    bool first = true;
    for (const std::string& record : firmware) {
        if (is_data(record)) {
            acknowledged_record(line, record, first);
            first = false;
        } else {
            line.send(record + "\r\n\r");
            if (!line.wait_for_text(90, "Device successfully programmed\r\n"))
                throw std::runtime_error("floor: no success report");
            break;
        }
    }
    line.collect(36);

    // The new version, for the result box.
    line.send("ATI3\r");
    line.collect(36);
    if (!ends_with(line.reply(), RESULT_OK)) throw std::runtime_error("floor: no new version");
    return line.now();
}

pc::Time resident_upgrade_floor(FloorLine& line, uint32_t speed, pc::Time start,
                                const std::vector<std::string>& firmware) {
    set_up_modem(line, speed, start);
    // The firmware note stands at least 72 ticks.
    line.wait_ticks(72);
    confirm_upload(line);
    download_entry(line,
                   speed == 57600   ? "AT**2\r"
                   : speed == 38400 ? "AT**1\r"
                                    : "AT**0\r",
                   "Download initiated ..");

    line.flush();
    line.collect(36);
    // The loader's XON and XOFF keep its buffer from overrunning, and cost it a little idle time
    // each time it has drained; the floor is a sender that never lets it run dry.
    line.pace_by_room(line.modem().config().resident_buffer);
    bool first = true;
    for (const std::string& record : firmware) {
        line.send("\r\n");
        line.send(record + "\r\n");
        if (!is_data(record)) break;
        if (first) line.wait_ticks(72);
        first = false;
        // About 3.8 ms after each record; what the modem said meanwhile is dropped after 5 ticks.
        line.refresh_delay(250);
        if (line.pending()) {
            line.wait_ticks(5);
            line.flush();
        }
    }
    // Silence after the last record: the pass went well.
    line.wait_ticks(36);
    if (line.pending()) throw std::runtime_error("floor: the resident loader complained");
    line.collect(36);

    // The modem answers again with its new firmware.
    line.send("AT\r");
    line.collect(90);
    if (!ends_with(line.reply(), RESULT_OK))
        throw std::runtime_error("floor: no answer at the end");
    return line.now();
}

}  // namespace bench
