// The modem's flash ROM: a range of bytes that an erase sets to 0xFF and that programming can only
// change from 1 bits to 0 bits, as on a real flash part. It remembers which bytes were programmed
// since the last erase, so the loaders can tell a whole image from one with holes and a test can
// compare it with a firmware file byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vmodem {

class Flash {
  public:
    Flash(uint32_t base, uint32_t size);

    enum class Write { ok, outside, mismatch };
    // Programs the bytes at address; a byte that does not read back as written (a 0 bit asked to
    // become 1 without an erase) makes it mismatch, bytes outside the part make it outside (nothing
    // is written then).
    Write program(uint32_t address, const std::vector<uint8_t>& data);
    void erase();

    uint32_t base() const { return base_; }
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
    uint8_t read(uint32_t address) const;
    bool programmed(uint32_t address) const;
    size_t programmed_count() const { return programmed_count_; }
    int erase_count() const { return erase_count_; }

    // Something was programmed, and every byte between the lowest and the highest programmed one
    // was programmed too.
    bool whole() const;
    // The first version text in the programmed bytes, in address order ("" when there is none).
    std::string version_text() const;

  private:
    uint32_t base_;
    std::vector<uint8_t> bytes_;
    std::vector<bool> programmed_;
    size_t programmed_count_ = 0;
    uint32_t low_ = UINT32_MAX;  // offsets of the lowest and highest programmed byte
    uint32_t high_ = 0;
    int erase_count_ = 0;
};

// "" when the flash holds exactly the image of the S3 records in the file (every byte of them, and
// no other byte programmed); otherwise what differs first, for a test's failure message.
std::string flash_differs_from_file(const Flash& flash, const std::string& path);

}  // namespace vmodem
