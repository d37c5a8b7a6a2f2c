/*
 * Converts between S-record lines and Record values, and searches raw bytes for a version text.
 * Both directions share one layout: a count byte, four address bytes with the highest first, the
 * data, then a checksum, where the count covers all that follows it. A failed digit or length test
 * in hex_byte comes back as -1 and makes parse_record refuse the line.
 */
#include "virtual_modem/record.h"

#include <cstdio>

namespace vmodem {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte written as two hex digits at position i, or -1.
int hex_byte(std::string_view line, size_t i) {
    // This also catches a count larger than the line, as parse_record asks for bytes past its end.
    if (i + 2 > line.size()) return -1;
    int high = hex_digit(line[i]);
    int low = hex_digit(line[i + 1]);
    if (high < 0 || low < 0) return -1;
    return high * 16 + low;
}

constexpr size_t ADDRESS_BYTES = 4;  // S3 and S7 both carry a 32-bit address

}  // namespace

std::optional<Record> parse_record(std::string_view line) {
    if (line.size() < 4 || line[0] != 'S' || (line[1] != '3' && line[1] != '7')) return {};
    int count = hex_byte(line, 2);
    // At least 5, four address bytes and the checksum; bytes.back() and the data range below
    // depend on it.
    if (count < 0 || static_cast<size_t>(count) < ADDRESS_BYTES + 1) return {};
    std::vector<uint8_t> bytes;
    unsigned sum = static_cast<unsigned>(count);
    for (int i = 0; i < count; ++i) {
        int b = hex_byte(line, 4 + 2 * static_cast<size_t>(i));
        if (b < 0) return {};
        bytes.push_back(static_cast<uint8_t>(b));
        if (i + 1 < count) sum += static_cast<unsigned>(b);
    }
    // The checksum is the complement of the sum's low byte, so the two add up to 0xFF: in
    // S70500000000FA, 0x05 + 0xFA.
    if (((sum + bytes.back()) & 0xFF) != 0xFF) return {};
    Record record;
    record.type = line[1] - '0';
    for (size_t i = 0; i < ADDRESS_BYTES; ++i)
        record.address = record.address << 8 | bytes[i];
    record.data.assign(bytes.begin() + ADDRESS_BYTES, bytes.end() - 1);
    if (record.type == 7 && !record.data.empty()) return {};
    return record;
}

// The count is a single byte, so data may hold at most 250 bytes.
std::string format_record(const Record& record) {
    std::vector<uint8_t> bytes;
    bytes.push_back(static_cast<uint8_t>(ADDRESS_BYTES + record.data.size() + 1));
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(record.address >> shift & 0xFF);
    bytes.insert(bytes.end(), record.data.begin(), record.data.end());
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    bytes.push_back(static_cast<uint8_t>(~sum & 0xFF));
    std::string text = record.type == 7 ? "S7" : "S3";
    char hex[3];
    for (uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
    }
    return text;
}

std::string find_version_text(const uint8_t* bytes, size_t size) {
    // V d . d d d - V 3 4 _ D (S|P)
    static constexpr char SHAPE[] = "V#.###-V34_D?";
    constexpr size_t LENGTH = sizeof SHAPE - 1;
    // Adding LENGTH to at, not subtracting it from size, keeps the unsigned test right for inputs
    // shorter than 13 bytes.
    for (size_t at = 0; at + LENGTH <= size; ++at) {
        size_t i = 0;
        for (; i < LENGTH; ++i) {
            char c = static_cast<char>(bytes[at + i]);
            char want = SHAPE[i];
            bool fits = want == '#'   ? (c >= '0' && c <= '9')
                        : want == '?' ? (c == 'S' || c == 'P')
                                      : c == want;
            if (!fits) break;
        }
        if (i == LENGTH) return std::string(reinterpret_cast<const char*>(bytes + at), LENGTH);
    }
    return "";
}

}  // namespace vmodem
