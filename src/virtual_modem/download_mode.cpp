// Download mode, entered with AT**: the bootstrap loader arrives as S-records, each good S3 record
// answered with a period and its bytes loaded into RAM where they fall inside it. The S7 record
// starts the bootstrap loader when the image it points at is whole; a bootstrap cut short (the
// sender stopped part-way) is thrown away, and the modem restarts with the firmware in its flash,
// which download mode never touches. A record that fails its checksum gets no answer, so the
// sender tries it again.
#include <algorithm>

#include "virtual_modem/record.h"
#include "virtual_modem/vmodem.h"

namespace vmodem {

void VirtualModem::download_mode_enter() {
    mode_ = Mode::download;
    intake_reset(0, 0);
    ram_.assign(LOADER_RAM_SIZE, 0);
    ram_loaded_.assign(LOADER_RAM_SIZE, false);
}

void VirtualModem::download_load(uint32_t address, const std::vector<uint8_t>& data) {
    for (size_t i = 0; i < data.size(); ++i) {
        const uint64_t at = uint64_t{address} + i;
        if (at < LOADER_RAM_BASE || at - LOADER_RAM_BASE >= LOADER_RAM_SIZE) continue;
        ram_[at - LOADER_RAM_BASE] = data[i];
        ram_loaded_[at - LOADER_RAM_BASE] = true;
    }
}

bool VirtualModem::bootstrap_whole(uint32_t start) const {
    if (start < LOADER_RAM_BASE || start - LOADER_RAM_BASE >= LOADER_RAM_SIZE) return false;
    const size_t from = start - LOADER_RAM_BASE;
    const size_t header = BOOTSTRAP_LENGTH_AT + 4;
    auto loaded = [&](size_t begin, size_t end) {
        return end <= LOADER_RAM_SIZE &&
               std::all_of(ram_loaded_.begin() + static_cast<std::ptrdiff_t>(begin),
                           ram_loaded_.begin() + static_cast<std::ptrdiff_t>(end),
                           [](bool b) { return b; });
    };
    if (!loaded(from, from + header)) return false;
    if (!std::equal(BOOTSTRAP_MAGIC.begin(), BOOTSTRAP_MAGIC.end(), ram_.begin() + from))
        return false;
    size_t length = 0;
    for (size_t i = 0; i < 4; ++i)
        length = length << 8 | ram_[from + BOOTSTRAP_LENGTH_AT + i];
    return length >= header && loaded(from, from + length);
}

void VirtualModem::download_line(const std::string& line) {
    auto record = parse_record(line);
    if (!record) return;
    Time done = now_ + config_.record_time;
    intake_.busy_until = done;
    if (record->type == 7) {
        if (bootstrap_whole(record->address)) {
            bootstrap_enter();
        } else {
            restart_at(done + config_.restart_time);
        }
        ram_.clear();
        ram_loaded_.clear();
        return;
    }
    download_load(record->address, record->data);
    if (ack_due(line, faults_.boot_ack_after)) say_at(done, TEXT_ACK, listen_);
}

}  // namespace vmodem
