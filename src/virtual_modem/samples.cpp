/*
 * Builds sets of S-records for a sample firmware or bootstrap loader and writes them as text
 * files. The version or the bootstrap file name seeds a generator that fills an image of whole
 * records; the builder then overwrites the start with the fields the modem looks for, and the
 * image is cut into S3 records closed by one S7. Filling has to come first, or the pattern would
 * wipe out those fields. No state is kept between calls, so equal arguments give equal records.
 */
#include "virtual_modem/samples.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "virtual_modem/bootstrap_image.h"

namespace vmodem {
namespace {

// A small fixed generator, so the files are the same on every machine.
class Pattern {
  public:
    // Folds the seed into the state one byte at a time, as FNV-1a does, so that different versions
    // start the sequence at different points.
    explicit Pattern(std::string_view seed) {
        for (char c : seed)
            state_ = (state_ ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    }
    uint8_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        // The top byte is used because the low bits of a generator modulo 2^64 repeat after short
        // periods.
        uint8_t byte = static_cast<uint8_t>(state_ >> 56);
        // No "V" in the data, so the version text is the only one in the image.
        return byte == 'V' ? 'W' : byte;
    }

  private:
    uint64_t state_ = 0xCBF29CE484222325ull;
};

std::vector<Record> records_of(const std::vector<uint8_t>& image, uint32_t base) {
    std::vector<Record> records;
    // Each step copies a full 32 bytes, so the image size must be a multiple of
    // SAMPLE_RECORD_BYTES, as pattern_image makes it; otherwise the last copy would run past the
    // end.
    for (size_t at = 0; at < image.size(); at += SAMPLE_RECORD_BYTES) {
        Record record;
        record.type = 3;
        record.address = base + static_cast<uint32_t>(at);
        record.data.assign(image.begin() + at, image.begin() + at + SAMPLE_RECORD_BYTES);
        records.push_back(std::move(record));
    }
    Record end;
    end.type = 7;
    end.address = base;
    records.push_back(end);
    return records;
}

std::vector<uint8_t> pattern_image(std::string_view seed, int record_count) {
    // One of the counted records is the S7: 7 gives 6 data records, 192 bytes. A count of 2 or
    // less gives one data record.
    size_t data_records = record_count > 2 ? static_cast<size_t>(record_count) - 1 : 1;
    std::vector<uint8_t> image(data_records * SAMPLE_RECORD_BYTES);
    Pattern pattern(seed);
    for (uint8_t& byte : image)
        byte = pattern.next();
    return image;
}

// Overwrites the image from offset with text and its terminating zero, as far as it reaches.
void put_text(std::vector<uint8_t>& image, size_t offset, std::string_view text) {
    for (size_t i = 0; i <= text.size() && offset + i < image.size(); ++i) {
        image[offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
    }
}

}  // namespace

std::vector<Record> sample_firmware(const std::string& version, int record_count, uint32_t base) {
    std::vector<uint8_t> image = pattern_image(version, record_count);
    // A reset entry, then the version text as the firmware's ATI3 answer reads it.
    static constexpr uint8_t RESET_ENTRY[] = {0x02, 0x00, 0x40, 0x00};
    std::copy(std::begin(RESET_ENTRY), std::end(RESET_ENTRY), image.begin());
    put_text(image, sizeof RESET_ENTRY, version);
    return records_of(image, base);
}

static_assert(SAMPLE_BOOTSTRAP_ADDRESS == LOADER_RAM_BASE, "the bootstrap loads into the RAM");

std::vector<Record> sample_bootstrap(char family, int record_count) {
    std::string name = bootstrap_file_name(family);
    std::vector<uint8_t> image = pattern_image(name, record_count);
    // The header download mode checks before it starts the loader: the name, then the length.
    put_text(image, 0, std::string(BOOTSTRAP_MAGIC) + " " + name.substr(0, 8));
    // The length covers the whole image, header included: 192 bytes are stored as 00 00 00 C0.
    const uint32_t length = static_cast<uint32_t>(image.size());
    for (uint32_t i = 0; i < 4; ++i)
        image[BOOTSTRAP_LENGTH_AT + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    return records_of(image, SAMPLE_BOOTSTRAP_ADDRESS);
}

std::string records_text(const std::vector<Record>& records, std::string_view line_end) {
    std::string text;
    for (const Record& record : records) {
        text += format_record(record);
        text += line_end;
    }
    return text;
}

bool write_records_file(const std::string& path, const std::vector<Record>& records) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << records_text(records);
    // Closing flushes the buffered text, so a write that fails only then still shows in the state
    // returned below.
    file.close();
    return static_cast<bool>(file);
}

bool write_firmware_file(const std::string& path, const std::string& version, int record_count) {
    return write_records_file(path, sample_firmware(version, record_count));
}

bool write_bootstrap_file(const std::string& path, char family, int record_count) {
    return write_records_file(path, sample_bootstrap(family, record_count));
}

std::string firmware_file_name(const std::string& version) {
    std::string digits;
    // Only the first three digits count, which keeps the 34 of "V34" out: "V1.000-V34_DP" gives
    // 100. A version with fewer digits is filled up with zeros.
    for (char c : version) {
        if (std::isdigit(static_cast<unsigned char>(c)) && digits.size() < 3) digits += c;
    }
    while (digits.size() < 3)
        digits += '0';
    char family = version.find("_DP") != std::string::npos ? 'P' : 'S';
    return "V34" + digits + "D" + family + ".S37";
}

std::string bootstrap_file_name(char family) {
    return family == 'P' ? "AMD_DP14.S37" : "AMD_DS14.S37";
}

}  // namespace vmodem
