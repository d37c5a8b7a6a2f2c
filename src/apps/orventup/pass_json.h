// The pass record as the world outside reads it: the program's record (driver/pass_record.h) with
// what only the host knows of the pass, as one JSON object, the report's line and the events
// stream's end object alike (README "Unattended runs" and docs/events.md; a value not known is
// null):
//   passes          the passes of the run so far, this one included: its number, from 1
//   start, end      ISO 8601 UTC times with milliseconds, "2026-12-25T12:40:01.234Z"
//   outcome         "upgraded", "reloaded", "declined", "stopped" or "failed"
//   exit_status     the exit status the run has at the end of this pass (0 or 1)
//   message         the message shown, lines joined by one blank, outer blanks dropped
//   port            {"com": "COM1", "address": "0x3F8", "irq": 4, "device": "/dev/ttyUSB0"}
//   speed           the upload speed in bit/s
//   firmware        {"file": "V34122DS.S37", "path": host path, "size": bytes, "sha256": hex}
//   family          "serial" or "parallel"
//   version_before  the version the modem told when found (null for a reload)
//   version_after   the version the result box showed
//   make            the modem's answer to ATI4
//   records_sent    the records the pass sent, of every upload, end records included
//   log_written     whether the reload LOG was written (or replayed) in this pass
//   elapsed_seconds the upload's time as the result box showed it
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "driver/pass_record.h"

// What the host knows of a pass besides the program's record.
struct PassHostFacts {
    bool clock = false;  // the host's clock told the times (a test's run may have none)
    int64_t start_ms = 0, end_ms = 0;  // UTC milliseconds
    std::string device;                // behind the pass's COM port, as given to --comN
    std::string firmware_path;         // the firmware file's host path, its size and digest
    int64_t firmware_size = -1;
    std::string firmware_sha256;
};

// The devices behind COM1 to COM4 as the host options gave them ("" for none).
using ComDevices = std::array<std::string, 4>;

// The port object for the line at address and irq ("com" null for an address of no COM port).
nlohmann::ordered_json pass_port_json(uint16_t address, uint16_t irq, const ComDevices& devices);
// The pass as its JSON object (the fields above, in that order).
nlohmann::ordered_json pass_record_json(const PassRecord& record, const PassHostFacts& facts);
