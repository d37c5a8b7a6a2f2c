// S-record lines as the modem's loaders read them, and as the sample writer produces them. The
// loaders are strict: upper-case hex digits only, the count byte must fit the line, the checksum
// must match. Characters after the checksum are ignored (the updater sends trailing
// blanks along with a record).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmodem {

struct Record {
    int type = 0;          // 3: data, 7: end with start address
    uint32_t address = 0;  // load address (S3) or start address (S7)
    std::vector<uint8_t> data;
};

// The record in a line without its line end; nothing when the line is not a well-formed S3 or S7
// record with a correct checksum.
std::optional<Record> parse_record(std::string_view line);

// The record as one line of text, without line end.
std::string format_record(const Record& record);

// The first version text V<digit>.<three digits>-V34_D<S or P> in bytes, or "" when there is none.
std::string find_version_text(const uint8_t* bytes, size_t size);

}  // namespace vmodem
