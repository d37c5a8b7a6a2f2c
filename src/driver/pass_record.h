// The one record of each pass of the run, gathered while it runs: the events stream's end object,
// the host's report and its result line are all made of it, so that they cannot disagree. The
// program fills the record and tells the observer that run_program was handed at each step.
//
// A pass: the first from the start-up (the start page included) to its upgrade's end, each further
// pass in loop mode from its main-menu step to its upgrade's end; a reload is a pass of its own.
// A pass that the run's end cuts short ends at the shutdown.
//
// The record holds the program's own facts; the host entry adds its clock, the device behind the
// port and the firmware file's path, size and digest, and makes the report line and the events
// stream's end object of them (apps/orventup/pass_json.h).
#pragma once

#include <cstdint>

#include "driver/run_settings.h"
#include "machine/platform.h"

// How a pass ended. declined: nothing was sent because the user (or the input's end) said so, or
// the modem was found working (a reload cancelled); stopped: a stop message before or during the
// upload; failed: the failure page, or a modem that answered abnormally after a reload.
enum class PassOutcome : uint8_t { none, upgraded, reloaded, declined, stopped, failed };

// What the observer is told, in this order for each pass (upload_begun and upload_ended only when
// something is sent).
enum class PassEvent : uint8_t { begun, upload_begun, upload_ended, ended };

inline constexpr int PASS_MESSAGE_SIZE = 160;
inline constexpr int PASS_VERSION_SIZE = 64;

// Its fields, as the report names them (a field not known is empty, or 0):
//   pass            the passes of the run so far, this one included ("passes"): its number, from 1
//   outcome         how it ended; exit_status: the exit status the run has at its end (0 or 1)
//   message         the message shown, lines joined by one blank, outer blanks dropped
//   port_address, port_irq, speed, firmware_file, family
//   version_before  the version the modem told when found (empty for a reload)
//   version_after   the version the result box showed
//   make            the modem's answer to ATI4
//   records_sent    the records the pass sent, of every upload, end records included
//   log_written     whether the reload LOG was written (or replayed) in this pass
//   elapsed_text, elapsed_ms  the upload's time as the result box showed it
struct PassRecord {
    uint16_t pass;         // 1 for the run's first pass
    uint8_t open;          // between begun and ended
    uint8_t uploading;     // from the reload LOG written (or the reload begun) to the result
    uint8_t log_written;   // the LOG was written this pass, or a reload replayed it
    uint8_t command_mode;  // a record was answered as a modem in command mode answers a command
    PassOutcome outcome;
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
};

extern PassRecord pass_record;

// Who watches the passes (the host entry: its clock, its report, its hold on a hang-up): told at
// each PassEvent, with the record as it stands then.
class PassObserver {
  public:
    virtual void pass_event(PassEvent event, const PassRecord& record) = 0;

  protected:
    ~PassObserver() = default;
};

// The observer from now on (run_program sets the one it was handed); nullptr: nobody watches.
void pass_record_observer_set(PassObserver* observer);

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
// Ends an open pass: the fields from the run's state, then the observer. Nothing when none is
// open.
void pass_record_end();

// Whether the pass may have left the modem waiting in its loader: it stopped or failed after
// records went out, and the modem did not answer them as in command mode.
bool pass_record_loader_may_wait(const PassRecord& record);

// The names of the report: "upgraded", ..., and "serial" or "parallel".
const char* pass_outcome_name(PassOutcome outcome);
const char* pass_family_name(ModemFamily family);

// Empties the record and forgets the observer.
void pass_record_reset();
