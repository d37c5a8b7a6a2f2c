// The one record of each pass of the run, gathered while it runs: the events stream's end object,
// the host's report and its result line are all made of it, so that they cannot disagree. The
// program fills the record; the host adds what only it knows (its clock, the devices behind the
// COM ports, the firmware file's path, size and digest) and watches it through the hook.
//
// A pass: the first from the start-up (the start page included) to its upgrade's end, each further
// pass in loop mode from its main-menu step to its upgrade's end; a reload is a pass of its own.
// A pass that the run's end cuts short ends at the shutdown.
//
// Its JSON object (pass_record_json; README "Unattended runs" and docs/events.md; a value not
// known is null):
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
//   records_sent    the records the pass sent, of every upload, end records included
//   log_written     whether the reload LOG was written (or replayed) in this pass
//   elapsed_seconds the upload's time as the result box showed it
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "driver/run_settings.h"
#include "machine/platform.h"

// How a pass ended. declined: nothing was sent because the user (or the input's end) said so, or
// the modem was found working (a reload cancelled); stopped: a stop message before or during the
// upload; failed: the failure page, or a modem that answered abnormally after a reload.
enum class PassOutcome : uint8_t { none, upgraded, reloaded, declined, stopped, failed };

// What the hook is told, in this order for each pass (upload_begun and upload_ended only when
// something is sent).
enum class PassEvent : uint8_t { begun, upload_begun, upload_ended, ended };

inline constexpr int PASS_MESSAGE_SIZE = 160;
inline constexpr int PASS_VERSION_SIZE = 64;
// Host paths (a device, the firmware file) are kept whole up to the host's own limit.
inline constexpr int PASS_HOST_PATH_SIZE = 4096;
inline constexpr int PASS_DIGEST_SIZE = 65;  // SHA-256 in hex, with its end

struct PassRecord {
    uint16_t pass;         // 1 for the run's first pass
    uint8_t open;          // between begun and ended
    uint8_t uploading;     // from the reload LOG written (or the reload begun) to the result
    uint8_t log_written;   // the LOG was written this pass, or a reload replayed it
    uint8_t command_mode;  // a record was answered as a modem in command mode answers a command
    PassOutcome outcome;
    int64_t start_ms, end_ms;                // UTC milliseconds from the host's clock
    char message[PASS_MESSAGE_SIZE];         // the message shown, its lines joined by one blank
    char version_before[PASS_VERSION_SIZE];  // as the found box showed it; empty for a reload
    char version_after[PASS_VERSION_SIZE];   // as the result box showed it; empty when none did
    char make[PASS_VERSION_SIZE];            // the modem's answer to ATI4; empty when not asked
    char elapsed_text[16];                   // the result box's elapsed time; empty when none
    uint32_t elapsed_ms;
    int32_t records_done;  // records of the uploads (or upload passes) finished in this pass
    int16_t counter;       // the record counter of the upload running, as its box shows it
    // Filled at the end of the pass from the run's state:
    uint16_t port_address;  // the line's address and IRQ; 0 when no port was reached
    uint16_t port_irq;
    uint32_t speed;  // the upload speed; 0 when none was chosen
    char firmware_file[PATH_FIELD_SIZE];
    char family[SHORT_TEXT_SIZE];  // "serial", "parallel"; empty while not known
    int32_t records_sent;
    int16_t exit_status;  // the exit status the run would end with at this point
    // The host's facts (empty, or -1 for the size, where no host tells them):
    char device[PASS_HOST_PATH_SIZE];  // what stands behind the port's COM number
    char firmware_path[PASS_HOST_PATH_SIZE];
    int64_t firmware_size;
    char firmware_sha256[PASS_DIGEST_SIZE];
};

extern PassRecord pass_record;

// Called at each PassEvent; nullptr when nobody watches.
using PassRecordHook = void (*)(PassEvent event);
extern PassRecordHook pass_record_hook;

// The host's side: its clock (milliseconds since 1970-01-01 UTC, and a moment of it as ISO 8601
// text; without one the pass's start and end are null), the device behind COM com (1..4; the text
// is copied), and what it knows of the firmware file (filled into the record as the pass ends).
void pass_record_clock_set(int64_t (*utc_millis)(), std::string (*time_text)(int64_t utc_millis));
void pass_record_device_set(int com, const char* device);
void pass_record_facts_set(void (*facts)(PassRecord& record));

// A new pass begins (the last one, if still open, is ended first).
void pass_record_begin();
// The pass ended as outcome, with the message shown (blanks at the ends of each line dropped).
// A failure keeps the message of a stop shown before it in the same pass.
void pass_record_outcome(PassOutcome outcome, const char* line1, const char* line2 = nullptr);
// The modem found: its family and its version as the found box shows it.
void pass_record_identified(ModemFamily family, const char* version);
// The modem's answer to ATI4, which names the unit beside its port.
void pass_record_make(const char* answer);
// The result box's version and elapsed time.
void pass_record_result(const char* version, const char* elapsed_text, uint32_t elapsed_ms);
// The record counter of the upload running; a counter that goes back starts another upload (or
// another pass of the same file), whose records add to those sent.
void pass_record_counter(int16_t counter);
// The modem answered a record with a command's result code: it is not waiting in a loader.
void pass_record_command_mode();
// The firmware goes to the modem from now on, and the wait for the result: log_written when the
// LOG was written for it (or a reload replays one).
void pass_record_upload_begin(int log_written);
void pass_record_upload_end();
// Ends an open pass: the fields from the run's state, then the hook. Nothing when none is open.
void pass_record_end();

// Whether the pass may have left the modem waiting in its loader: it stopped or failed after
// records went out, and the modem did not answer them as in command mode.
bool pass_record_loader_may_wait(const PassRecord& record);

// The names of the JSON object.
const char* pass_outcome_name(PassOutcome outcome);
// "serial" or "parallel".
const char* pass_family_name(ModemFamily family);
// The port object for the line at address and irq ("com" null for an address of no COM port).
nlohmann::ordered_json pass_port_json(uint16_t address, uint16_t irq);
// The pass as its JSON object (the fields above, in that order).
nlohmann::ordered_json pass_record_json(const PassRecord& record);
// One JSON Lines line of object: whatever bytes its texts hold (a path, a modem's answer), what is
// not UTF-8 is replaced by U+FFFD, never a failure; every writer of the program uses it.
std::string json_line(const nlohmann::ordered_json& object);
std::string json_line(const nlohmann::json& object);

// Empties the record and forgets what the host gave; the hook stays.
void pass_record_reset();
