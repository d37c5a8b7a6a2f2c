// What the modem has programmed, as text for whoever runs it: the modem process prints it on
// request and when it ends, and a test compares its hash with the one a firmware file gives.
#pragma once

#include <cstdint>
#include <string>

#include "virtual_modem/flash.h"
#include "virtual_modem/vmodem.h"

namespace vmodem {

// FNV-1a (64 bit) over every programmed byte of the flash in address order: its address (four
// bytes, most significant first) and its value. Two flashes with the same bytes programmed at the
// same addresses have the same hash, whatever else they hold.
uint64_t flash_hash(const Flash& flash);

// The hash of the flash that programming the S3 records of the file into an erased part at
// base, of size bytes, would leave. False with the reason in error when the file cannot be read,
// has a line that is no record, or reaches outside the part.
bool file_flash_hash(const std::string& path, uint32_t base, uint32_t size, uint64_t& hash,
                     std::string& error);

// The report, one "name: value" a line:
//   version: V1.220-V34_DS        what ATI3 answers now
//   mode: command                 command, download, bootstrap, resident, restarting or dead
//   records: 40                   data records its loaders programmed since the last erase (0
//                                 while the flash holds the firmware it started with)
//   erases: 1                     erases since the modem started
//   flash: 1248 bytes 0x00000000-0x000004DF whole    (or "holes", or "empty")
//   hash: 0123456789abcdef        flash_hash in hex
//   bootstrap: started            none, started, or why the last one download mode was given
//                                 did not start: "not started: header missing", "not started:
//                                 image short by 12 bytes", "not started: S7 address ... outside
//                                 the loader RAM ..."
std::string modem_report(const VirtualModem& modem);

}  // namespace vmodem
