// The resident loader of the early parallel firmware, entered with AT**0, AT**1 or AT**2. It
// acknowledges nothing: records framed by CR LF go into a small input buffer that it empties at
// its programming speed, and it paces the sender with XOFF when the buffer is three quarters full
// and XON once it is empty. The first record of a pass erases the flash (the buffer fills
// meanwhile). It is silent while all is well; after the S7 record it restarts with the new
// firmware, or reports an error line and waits for another pass. When records stop coming it falls
// back to 9600 bit/s and sends XON about every 100 ms until they come again, so that a recovery
// can find it and start over.
#include "virtual_modem/record.h"
#include "virtual_modem/vmodem.h"

namespace vmodem {

void VirtualModem::resident_enter(const pc::LineFormat& format) {
    mode_ = Mode::resident;
    listen_ = format;
    intake_reset(NANOS_PER_SECOND / std::max<uint32_t>(config_.program_speed, 1),
                 std::max<uint32_t>(config_.resident_buffer, 1));
    pass_ = Pass{};
    xoff_sent_ = false;
    last_heard_ = now_;
    signalling_ = false;
    next_xon_ = NEVER;
}

void VirtualModem::resident_byte(uint8_t byte) {
    last_heard_ = now_;
    signalling_ = false;
    next_xon_ = NEVER;
    intake_push(byte);
    size_t xoff_level = std::max<size_t>(intake_.capacity * 3 / 4, 1);
    if (!xoff_sent_ && intake_.bytes.size() >= xoff_level) {
        say_flow_control(XOFF);
        xoff_sent_ = true;
    }
}

// A byte has left the buffer.
void VirtualModem::resident_taken() {
    if (xoff_sent_ && intake_.bytes.empty() && !xoff_held_) {
        say_flow_control(XON);
        xoff_sent_ = false;
    }
}

void VirtualModem::resident_line(const std::string& line) {
    auto record = parse_record(line);
    if (!record) {
        if (pass_.started) pass_.good = false;
        return;
    }
    if (loader_dies_at_record()) return;
    if (record->type == 7) {
        if (pass_ends_good()) {
            restart_at(now_ + config_.restart_time);
        } else {
            say(TEXT_RESIDENT_FAILED, listen_);
        }
        return;
    }
    if (pass_starts_with(record->address)) intake_.busy_until = now_ + config_.erase_time;
    if (flash_.program(record->address, record->data) == Flash::Write::ok) {
        ++records_programmed_;
    } else {
        pass_.good = false;
    }
    noise_after_record(now_);
}

Time VirtualModem::resident_next() const {
    if (signalling_) return next_xon_;
    if (!intake_.bytes.empty()) return NEVER;
    return std::max(last_heard_, intake_.busy_until) + config_.fallback_time;
}

void VirtualModem::resident_fire(Time t) {
    if (signalling_) {
        if (t >= next_xon_) {
            if (!xoff_held_) say_flow_control(XON);
            next_xon_ += std::max<Time>(config_.xon_interval, 1);
        }
        return;
    }
    if (!intake_.bytes.empty() || t < resident_next()) return;
    // Fall back: start over at 9600, with a new pass on the next record.
    listen_ = line_8n1(FALLBACK_SPEED);
    pass_ = Pass{};
    intake_.line.clear();
    xoff_sent_ = false;
    signalling_ = true;
    next_xon_ = t;
}

}  // namespace vmodem
