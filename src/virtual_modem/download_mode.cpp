// Download mode, entered with AT**: the bootstrap loader arrives as S-records, each good S3 record
// answered with a period; the S7 record starts the bootstrap loader. A record that fails its
// checksum gets no answer, so the sender tries it again.
#include "virtual_modem/record.h"
#include "virtual_modem/vmodem.h"

namespace vmodem {

void VirtualModem::download_mode_enter() {
    mode_ = Mode::download;
    intake_reset(0, 0);
}

void VirtualModem::download_line(const std::string& line) {
    auto record = parse_record(line);
    if (!record) return;
    Time done = now_ + config_.record_time;
    intake_.busy_until = done;
    if (record->type == 7) {
        bootstrap_enter();
        return;
    }
    if (ack_due(line, faults_.boot_ack_after)) say_at(done, TEXT_ACK, listen_);
}

}  // namespace vmodem
