// The modem's clock, its transmitter and the dispatch of received bytes to the mode it is in.
#include "virtual_modem/vmodem.h"

#include <algorithm>

#include "virtual_modem/samples.h"

namespace vmodem {
namespace {

// Longest line a loader keeps; the rest of a longer line is lost, so it is no record.
constexpr size_t LINE_LIMIT = 600;

}  // namespace

pc::LineFormat line_8n1(uint32_t speed) {
    pc::LineFormat format;
    format.speed = speed;
    return format;
}

VirtualModem::VirtualModem(const ModemConfig& config)
    : config_(config),
      faults_(config.faults),
      flash_(config.flash_base, config.flash_size),
      listen_(line_8n1(config.initial_speed)) {
    // The factory firmware: its version text in the flash, as an upload would leave it.
    if (config.factory_records >= 2) {
        // With 64 factory records this programs 63 S3 records; the S7 carries no data. They bypass
        // the loaders, so records_programmed_ stays 0.
        for (const Record& record :
             sample_firmware(config.version, config.factory_records, config.flash_base)) {
            if (record.type == 3) flash_.program(record.address, record.data);
        }
    }
    command_mode_enter(listen_);
    take_version(config.version);
}

void VirtualModem::receive(uint8_t byte, const pc::LineFormat& format, Time at) {
    at = std::max(at, now_);
    // Everything due by the arrival time happens first, so the byte meets the modem in the state
    // it has at that moment. Characters that could start by then are already on the wire, and an
    // XOFF arriving now holds back only later ones.
    run_until(at);
    run_transmitter(at);
    if (dead()) return;
    ++bytes_received_;
    // Command mode accepts a range of speeds, while a loader hears only its own. The byte was
    // counted before this test, so one at the wrong speed counts towards xoff_after too.
    bool heard = mode_ == Mode::command ? format.data_bits == 8 && format.parity == 'N' &&
                                              format.speed > 0 && format.speed <= config_.max_speed
                                        : heard_by_loader(format);
    if (heard && (byte == XON || byte == XOFF)) {
        flow_control_char(byte);
    } else {
        switch (mode_) {
            case Mode::command:
                command_byte(byte, format);
                break;
            case Mode::download:
            case Mode::bootstrap:
                if (heard) intake_push(byte);
                break;
            case Mode::resident:
                if (heard) resident_byte(byte);
                break;
            case Mode::restarting:
                break;
        }
    }
    // The count passes this value once, so one XOFF is sent; xoff_held_ then keeps the resident
    // loader from sending XON.
    if (faults_.xoff_after > 0 && bytes_received_ == static_cast<uint64_t>(faults_.xoff_after)) {
        say_flow_control(XOFF);
        xoff_held_ = true;
    }
    run_until(at);
}

Time VirtualModem::next_event_time() const {
    Time t = next_internal();
    if (!on_wire_.empty()) t = std::min(t, on_wire_.front().done);
    // A queued character counts by its completion, not its start, since advance has nothing to
    // hand out before that.
    if (!tx_queue_.empty() && !tx_stopped_) {
        const Queued& next = tx_queue_.front();
        t = std::min(t, std::max(tx_free_, next.ready) + character_time(next.format));
    }
    return t;
}

void VirtualModem::advance(Time now, const Send& send) {
    now = std::max(now, now_);
    run_until(now);
    run_transmitter(now);
    while (!on_wire_.empty() && on_wire_.front().done <= now) {
        OnWire byte = on_wire_.front();
        on_wire_.pop_front();
        send(byte.byte, byte.format);
    }
}

void VirtualModem::set_faults(const Faults& faults) {
    bool was_dead = dead();
    faults_ = faults;
    // A loader that died at record 5 revives with die_at 0 or 8, but stays dead with 5 or less.
    if (died_ && (faults.die_at == 0 || records_taken_ < faults.die_at)) died_ = false;
    if (faults.xoff_after == 0) xoff_held_ = false;
    if (was_dead && !dead()) {
        // Back where it stopped, with its clocks taken up from now.
        intake_.busy_until = std::max(intake_.busy_until, now_);
        // Time went on while the modem was dead. With the old values the resident loader would
        // fall back at once, or send a burst of XONs to catch up on the missed intervals.
        last_heard_ = std::max(last_heard_, now_);
        if (signalling_) next_xon_ = std::max(next_xon_, now_);
    }
}

// ---- time

void VirtualModem::run_until(Time t) {
    // The due time is worked out again after each event, because an event can add, move or cancel
    // others. t must be below NEVER: an idle modem's due time is NEVER, and the loop would not
    // end.
    for (Time due = next_internal(); due <= t; due = next_internal()) {
        now_ = std::max(now_, due);
        fire_due(now_);
    }
    now_ = std::max(now_, t);
}

Time VirtualModem::next_internal() const {
    if (dead()) return NEVER;
    Time t = restart_at_;
    if (!later_.empty()) t = std::min(t, later_.front().at);
    if (!intake_.bytes.empty()) {
        // A byte is done one byte_cost after the loader is free and the byte has arrived. At 2400
        // bytes a second the cost is 416666 ns, so a byte arriving at 1000000 at an idle loader is
        // taken at 1416666. fire_due must use the same formula, or run_until would spin on a due
        // event that does not fire.
        t = std::min(t, std::max(intake_.busy_until, intake_.bytes.front().at) + intake_.byte_cost);
    }
    if (mode_ == Mode::resident) t = std::min(t, resident_next());
    return t;
}

void VirtualModem::fire_due(Time t) {
    while (!later_.empty() && later_.front().at <= t) {
        Later due = std::move(later_.front());
        later_.erase(later_.begin());
        say(due.text, due.format);
    }
    if (restart_at_ <= t) {
        restart();
        // The modem is in command mode now; whatever else is due comes up in the next round of
        // run_until.
        return;
    }
    if (!intake_.bytes.empty() &&
        std::max(intake_.busy_until, intake_.bytes.front().at) + intake_.byte_cost <= t) {
        intake_take(t);
    }
    if (mode_ == Mode::resident) resident_fire(t);
}

// ---- transmitter

Time VirtualModem::character_time(const pc::LineFormat& format) const {
    uint64_t bits = format.bits_per_character();
    uint64_t speed = std::max<uint32_t>(format.speed, 1);
    // Rounds up to a whole nanosecond: 10 bits at 9600 bit/s take 1041667 ns. Speed 0 is treated
    // as 1 to avoid dividing by zero.
    return (bits * NANOS_PER_SECOND + speed - 1) / speed;
}

void VirtualModem::run_transmitter(Time t) {
    while (!tx_queue_.empty() && !tx_stopped_) {
        const Queued& next = tx_queue_.front();
        Time start = std::max(tx_free_, next.ready);
        // A character that can start by t is committed in full, even if it completes after t;
        // advance holds it until then.
        if (start > t) break;
        tx_free_ = start + character_time(next.format);
        on_wire_.push_back({next.byte, next.format, tx_free_});
        tx_queue_.pop_front();
    }
}

void VirtualModem::say(std::string_view text, const pc::LineFormat& format) {
    if (dead()) return;
    for (char c : text)
        tx_queue_.push_back({static_cast<uint8_t>(c), format, now_});
}

// XON and XOFF go out before anything that waits, as soon as the transmitter is free.
void VirtualModem::say_flow_control(uint8_t byte) {
    if (dead()) return;
    // The byte still waits while the other end's XOFF has the transmitter stopped.
    tx_queue_.push_front({byte, listen_, now_});
}

void VirtualModem::say_at(Time at, std::string_view text, const pc::LineFormat& format) {
    if (dead() || text.empty()) return;
    if (at <= now_) {
        say(text, format);
        return;
    }
    // Keeps later_ sorted by time, which next_internal and fire_due rely on when they look only at
    // its front. Texts for the same time stay in the order they were given.
    auto place = std::upper_bound(later_.begin(), later_.end(), at,
                                  [](Time t, const Later& later) { return t < later.at; });
    later_.insert(place, Later{at, std::string(text), format});
}

void VirtualModem::flow_control_char(uint8_t byte) {
    if (byte == XOFF) {
        tx_stopped_ = true;
        return;
    }
    tx_stopped_ = false;
    // The transmitter starts again from now, not from when it stopped.
    tx_free_ = std::max(tx_free_, now_);
}

// ---- the modem's life

void VirtualModem::die() {
    died_ = true;
    // Characters already on the wire still complete. Mode, input and pass are kept, so that
    // set_faults can bring the loader back where it stopped.
    tx_queue_.clear();
    later_.clear();
}

void VirtualModem::restart_at(Time at) {
    mode_ = Mode::restarting;
    // Drops input that is still waiting, so no old byte is taken during the restart or after it.
    intake_reset(0, 0);
    restart_at_ = at;
}

void VirtualModem::restart() {
    // Cleared first, since a restart time left in the past would stay due and keep run_until
    // looping.
    restart_at_ = NEVER;
    take_version(flash_.version_text());
    command_mode_enter(listen_);
}

void VirtualModem::take_version(const std::string& version) {
    version_ = version;
    // The early parallel firmware is the one that carries the resident loader.
    resident_available_ = config_.resident == ResidentLoader::present ||
                          (config_.resident == ResidentLoader::by_version &&
                           (version == "V1.000-V34_DP" || version == "V0.870-V34_DP"));
}

bool VirtualModem::ack_due(const std::string& line, int ack_after) {
    // Sends are counted by comparing the whole line with the previous one. With ack_after 3 the
    // first two sends get false, the third and later repeats true; 0 gives false throughout.
    if (line == last_record_) {
        ++record_sends_;
    } else {
        last_record_ = line;
        record_sends_ = 1;
    }
    return ack_after > 0 && record_sends_ >= ack_after;
}

// ---- a loader's input

bool VirtualModem::heard_by_loader(const pc::LineFormat& format) const {
    return format.speed == listen_.speed && format.data_bits == 8 && format.parity == 'N';
}

void VirtualModem::intake_reset(Time byte_cost, size_t capacity) {
    intake_ = Intake{};
    intake_.busy_until = now_;
    intake_.byte_cost = byte_cost;
    intake_.capacity = capacity;
    // Without this, a first record equal to the last one before the reset would count as a repeat.
    last_record_.clear();
    record_sends_ = 0;
}

void VirtualModem::intake_push(uint8_t byte) {
    // A full buffer drops the new byte and keeps the old ones, so the line it belonged to arrives
    // damaged.
    if (intake_.capacity > 0 && intake_.bytes.size() >= intake_.capacity) {
        ++overruns_;
        return;
    }
    intake_.bytes.push_back({byte, now_});
}

void VirtualModem::intake_take(Time t) {
    uint8_t byte = intake_.bytes.front().value;
    intake_.bytes.pop_front();
    // Set before the line is handled, because a handler may move it further on, as resident_line
    // does for the erase.
    intake_.busy_until = t;
    if (mode_ == Mode::resident) resident_taken();
    if (byte != '\r' && byte != '\n') {
        if (intake_.line.size() < LINE_LIMIT) intake_.line.push_back(static_cast<char>(byte));
        return;
    }
    // The LF of a CR LF pair finds the line already empty and ends here, as blank lines do.
    if (intake_.line.empty()) return;
    // Moved out before the dispatch, because a handler can reach restart_at, which replaces the
    // whole intake_.
    std::string line = std::move(intake_.line);
    intake_.line.clear();
    switch (mode_) {
        case Mode::download:
            download_line(line);
            break;
        case Mode::bootstrap:
            bootstrap_line(line);
            break;
        case Mode::resident:
            resident_line(line);
            break;
        default:
            break;
    }
}

}  // namespace vmodem
