// The bootstrap image as the modem's download mode takes it, shared by the modem and the sample
// files that carry one.
#pragma once

#include <cstdint>
#include <string_view>

namespace vmodem {

// Download mode loads a bootstrap into the modem's RAM. It starts one only when the image is whole:
// it begins at the S7 record's address with BOOTSTRAP_MAGIC, and the 32-bit length there (most
// significant byte first, at BOOTSTRAP_LENGTH_AT) says how many bytes from its start must have
// arrived. A bootstrap cut short is never run.
constexpr uint32_t LOADER_RAM_BASE = 0x00400000;
constexpr uint32_t LOADER_RAM_SIZE = 64 * 1024;
inline constexpr std::string_view BOOTSTRAP_MAGIC = "BOOT";
constexpr uint32_t BOOTSTRAP_LENGTH_AT = 16;

}  // namespace vmodem
