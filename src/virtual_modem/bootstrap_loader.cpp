// The bootstrap loader, running in the modem's RAM after download mode: it takes the firmware
// record by record, erasing the flash on the first record of a pass and answering each record it
// has programmed with a period. After the S7 record it checks the pass: success when every record
// since the erase was programmed and the image has no holes, and then a restart with the new
// firmware at the same speed; otherwise a failure report, and it waits for the next pass. It waits
// for ever: a recovery after an interruption sends the firmware again to the same loader.
#include "virtual_modem/record.h"
#include "virtual_modem/vmodem.h"

namespace vmodem {

// Takes over download mode's input as it stands.
void VirtualModem::bootstrap_enter() {
    mode_ = Mode::bootstrap;
    pass_ = Pass{};
    last_record_.clear();
    record_sends_ = 0;
}

bool VirtualModem::loader_dies_at_record() {
    ++records_taken_;
    if (faults_.die_at == 0 || records_taken_ < faults_.die_at) return false;
    die();
    return true;
}

void VirtualModem::noise_after_record(Time at) {
    ++s3_taken_;
    if (faults_.garbage_every > 0 && s3_taken_ % faults_.garbage_every == 0) {
        say_at(at, TEXT_NOISE, listen_);
    }
}

// A record opens a new pass when none is running, or when it is the pass's first record again
// (the sender has started over). The flash is erased then.
bool VirtualModem::pass_starts_with(uint32_t address) {
    if (pass_.started && address != pass_.first_address) return false;
    pass_ = Pass{true, address, true};
    flash_.erase();
    records_programmed_ = 0;
    return true;
}

bool VirtualModem::pass_ends_good() {
    bool good = pass_.started && pass_.good && flash_.whole() && !faults_.refuse_image;
    pass_ = Pass{};
    return good;
}

void VirtualModem::bootstrap_line(const std::string& line) {
    auto record = parse_record(line);
    if (!record) return;
    if (loader_dies_at_record()) return;
    Time done = now_ + config_.record_time;
    if (record->type == 7) {
        intake_.busy_until = done;
        if (!pass_ends_good()) {
            say_at(done, TEXT_PROGRAMMING_FAILED, listen_);
            return;
        }
        if (!faults_.success_lost) say_at(done, TEXT_PROGRAMMED, listen_);
        restart_at(done + TEXT_PROGRAMMED.size() * character_time(listen_) + config_.restart_time);
        return;
    }
    if (pass_starts_with(record->address)) done += config_.erase_time;
    intake_.busy_until = done;
    if (flash_.program(record->address, record->data) != Flash::Write::ok) {
        pass_.good = false;
        return;
    }
    ++records_programmed_;
    if (ack_due(line, faults_.ack_after)) say_at(done, TEXT_ACK, listen_);
    noise_after_record(done);
}

}  // namespace vmodem
