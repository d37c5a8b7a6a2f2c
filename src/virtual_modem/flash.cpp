/*
 * Models flash as a byte array with a parallel map of programmed bytes, plus a running count and
 * the lowest and highest programmed offsets. Programming updates all of these together and an
 * erase resets them together, so a hole shows up by arithmetic alone, without a scan. The version
 * search and the file comparison read the map too, which keeps an erased 0xFF distinct from a
 * programmed 0xFF.
 */
#include "virtual_modem/flash.h"

#include <cstdio>
#include <fstream>

#include "virtual_modem/record.h"

namespace vmodem {

Flash::Flash(uint32_t base, uint32_t size) : base_(base), bytes_(size, 0xFF), programmed_(size) {}

Flash::Write Flash::program(uint32_t address, const std::vector<uint8_t>& data) {
    uint64_t offset = uint64_t{address} - base_;
    // The address test comes first because the unsigned offset wraps to a huge value below base_.
    // The whole range is checked before the loop, so a refused record leaves no byte changed.
    if (address < base_ || offset + data.size() > bytes_.size()) return Write::outside;
    Write result = Write::ok;
    for (size_t i = 0; i < data.size(); ++i) {
        uint32_t at = static_cast<uint32_t>(offset + i);
        // Programming can only clear bits: 0x0F over 0xF0 leaves 0x00, a mismatch. The loop still
        // goes on, and the byte counts as programmed.
        bytes_[at] &= data[i];
        if (bytes_[at] != data[i]) result = Write::mismatch;
        // A byte programmed again is counted once, so a repeated record does not upset whole().
        if (!programmed_[at]) {
            programmed_[at] = true;
            ++programmed_count_;
            if (at < low_) low_ = at;
            if (at > high_) high_ = at;
        }
    }
    return result;
}

void Flash::erase() {
    std::fill(bytes_.begin(), bytes_.end(), 0xFF);
    std::fill(programmed_.begin(), programmed_.end(), false);
    programmed_count_ = 0;
    low_ = UINT32_MAX;
    high_ = 0;
    ++erase_count_;
}

uint8_t Flash::read(uint32_t address) const {
    uint64_t offset = uint64_t{address} - base_;
    return address >= base_ && offset < bytes_.size() ? bytes_[offset] : 0xFF;
}

bool Flash::programmed(uint32_t address) const {
    uint64_t offset = uint64_t{address} - base_;
    return address >= base_ && offset < bytes_.size() && programmed_[offset];
}

bool Flash::whole() const {
    // Offsets 0 to 15 and 32 to 47 give a count of 32 against a span of 48, so there is a hole.
    // The count test rejects the erased state, where low_ and high_ hold no real offsets.
    return programmed_count_ > 0 && programmed_count_ == size_t{high_} - low_ + 1;
}

std::string Flash::version_text() const {
    // Search each run of programmed bytes on its own: a text across a hole is no text.
    size_t at = 0;
    while (at < bytes_.size()) {
        if (!programmed_[at]) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < bytes_.size() && programmed_[end])
            ++end;
        std::string text = find_version_text(bytes_.data() + at, end - at);
        if (!text.empty()) return text;
        at = end;
    }
    return "";
}

std::string flash_differs_from_file(const Flash& flash, const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return "cannot open " + path;
    std::vector<bool> in_file(flash.size());
    size_t file_bytes = 0;
    std::string line;
    char where[96];
    for (int number = 1; std::getline(file, line); ++number) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.empty()) continue;
        auto record = parse_record(line);
        if (!record) return path + ": line " + std::to_string(number) + " is no record";
        if (record->type != 3) continue;
        for (size_t i = 0; i < record->data.size(); ++i) {
            uint32_t address = record->address + static_cast<uint32_t>(i);
            uint64_t offset = uint64_t{address} - flash.base();
            std::snprintf(where, sizeof where, "at 0x%08X: flash 0x%02X%s, file 0x%02X", address,
                          flash.read(address), flash.programmed(address) ? "" : " (not programmed)",
                          record->data[i]);
            // This must precede the use of in_file, which has no element for an outside offset.
            if (address < flash.base() || offset >= flash.size()) return where;
            if (!flash.programmed(address) || flash.read(address) != record->data[i]) return where;
            if (!in_file[offset]) {
                in_file[offset] = true;
                ++file_bytes;
            }
        }
    }
    // Every file byte was found programmed by now, so equal counts mean the same set of bytes.
    if (file_bytes == flash.programmed_count()) return "";
    for (uint32_t offset = 0; offset < flash.size(); ++offset) {
        if (flash.programmed(flash.base() + offset) && !in_file[offset]) {
            std::snprintf(where, sizeof where, "at 0x%08X: flash programmed, not in the file",
                          flash.base() + offset);
            return where;
        }
    }
    return "flash and file differ in size";
}

}  // namespace vmodem
