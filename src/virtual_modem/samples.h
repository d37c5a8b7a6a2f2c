// Sample files of our own for tests, benchmarks and the demo: a bootstrap loader file in the style
// of AMD_DS14.S37 or AMD_DP14.S37 (with the header that download mode checks: its name and its
// length, vmodem.h), and firmware files of any version and size. Every S3 record
// carries 32 data bytes at consecutive addresses; one S7 record ends the file. The firmware image
// holds its version text near its start, where the modem finds it after programming. The data
// bytes are a fixed pseudo-random pattern drawn from the version (or family), so two versions
// differ throughout and the same version is the same file every time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "virtual_modem/record.h"

namespace vmodem {

constexpr size_t SAMPLE_RECORD_BYTES = 32;
constexpr uint32_t SAMPLE_BOOTSTRAP_ADDRESS = 0x00400000;

// record_count counts the records as the updater does: the S3 records and the S7 record (at least
// 2: one S3 record and the S7).
std::vector<Record> sample_firmware(const std::string& version, int record_count,
                                    uint32_t base = 0);
// family 'S' (serial, AMD_DS14.S37) or 'P' (parallel, AMD_DP14.S37).
std::vector<Record> sample_bootstrap(char family, int record_count = 7);

// The records as file text, each line ended by line_end (CR LF as in DOS files).
std::string records_text(const std::vector<Record>& records, std::string_view line_end = "\r\n");
// Writes the file; false when it cannot be written.
bool write_records_file(const std::string& path, const std::vector<Record>& records);
bool write_firmware_file(const std::string& path, const std::string& version, int record_count);
bool write_bootstrap_file(const std::string& path, char family, int record_count = 7);

// The file names the updater looks for: "V1.210-V34_DS" gives "V34121DS.S37"; 'S' gives
// "AMD_DS14.S37" and 'P' "AMD_DP14.S37".
std::string firmware_file_name(const std::string& version);
std::string bootstrap_file_name(char family);

}  // namespace vmodem
