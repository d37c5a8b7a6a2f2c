// Download mode, entered with AT**: the bootstrap loader arrives as S-records, each good S3 record
// answered with a period and its bytes loaded into RAM where they fall inside it. The S7 record
// starts the bootstrap loader when the image it points at is whole; a bootstrap cut short (the
// sender stopped part-way) is thrown away, and the modem restarts with the firmware in its flash,
// which download mode never touches. A record that fails its checksum gets no answer, so the
// sender tries it again.
#include <algorithm>
#include <cstdio>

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

std::string VirtualModem::bootstrap_fault(uint32_t start) const {
    char text[128];
    if (start < LOADER_RAM_BASE || start - LOADER_RAM_BASE >= LOADER_RAM_SIZE) {
        std::snprintf(text, sizeof text, "S7 address 0x%08X outside the loader RAM 0x%08X-0x%08X",
                      start, LOADER_RAM_BASE, LOADER_RAM_BASE + LOADER_RAM_SIZE - 1);
        return text;
    }
    const size_t from = start - LOADER_RAM_BASE;
    const size_t header = BOOTSTRAP_LENGTH_AT + 4;
    // The bytes of [begin, end) that did not arrive, those past the RAM's end included.
    auto missing = [&](size_t begin, size_t end) {
        const size_t inside = std::min<size_t>(end, LOADER_RAM_SIZE);
        size_t count = end - inside;
        for (size_t at = begin; at < inside; ++at)
            count += ram_loaded_[at] ? 0 : 1;
        return count;
    };
    if (missing(from, from + header) != 0 ||
        !std::equal(BOOTSTRAP_MAGIC.begin(), BOOTSTRAP_MAGIC.end(), ram_.begin() + from))
        return "header missing";
    size_t length = 0;
    for (size_t i = 0; i < 4; ++i)
        length = length << 8 | ram_[from + BOOTSTRAP_LENGTH_AT + i];
    if (length < header) return "header missing";
    const size_t short_by = missing(from, from + length);
    if (short_by == 0) return "";
    std::snprintf(text, sizeof text, "image short by %zu bytes", short_by);
    return text;
}

void VirtualModem::download_line(const std::string& line) {
    auto record = parse_record(line);
    if (!record) return;
    Time done = now_ + config_.record_time;
    intake_.busy_until = done;
    if (record->type == 7) {
        const std::string fault = bootstrap_fault(record->address);
        if (fault.empty()) {
            bootstrap_started_ = true;
            bootstrap_refusal_.clear();
            bootstrap_enter();
        } else {
            // Told in the report and the trace: a bootstrap of another layout is no cut upload.
            bootstrap_refusal_ = "not started: " + fault;
            ++bootstrap_refusals_;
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
