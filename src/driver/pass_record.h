// What each pass of the run came to, gathered while it runs, for whoever watches the run from
// outside the program: the host's report, its result line and its progress events. The program
// only fills the record and calls the hook; what is made of it is the watcher's business.
//
// A pass: the first from the start-up (the start page included) to its upgrade's end, each further
// pass in loop mode from its main-menu step to its upgrade's end; a reload is a pass of its own.
// A pass that the run's end cuts short ends at the shutdown.
#pragma once

#include <cstdint>

#include "driver/run_settings.h"

// How a pass ended. declined: nothing was sent because the user (or the input's end) said so, or
// the modem was found working (a reload cancelled); stopped: a stop message before or during the
// upload; failed: the failure page, or a modem that answered abnormally after a reload.
enum class PassOutcome : uint8_t { none, upgraded, reloaded, declined, stopped, failed };

// What the hook is told, in this order for each pass (upload_begun and upload_ended only when
// something is sent).
enum class PassEvent : uint8_t { begun, upload_begun, upload_ended, ended };

inline constexpr int PASS_MESSAGE_SIZE = 160;
inline constexpr int PASS_VERSION_SIZE = 64;

struct PassRecord {
    uint16_t pass;        // 1 for the run's first pass
    uint8_t open;         // between begun and ended
    uint8_t uploading;    // from the reload LOG written (or the reload begun) to the result
    uint8_t log_written;  // the LOG was written this pass, or a reload replayed it
    PassOutcome outcome;
    char message[PASS_MESSAGE_SIZE];         // the message shown, its lines joined by one blank
    char version_before[PASS_VERSION_SIZE];  // as the found box showed it; empty for a reload
    char version_after[PASS_VERSION_SIZE];   // as the result box showed it; empty when none did
    char make[PASS_VERSION_SIZE];            // the modem's answer to ATI4; empty when not asked
    char elapsed_text[16];                   // the result box's elapsed time; empty when none
    uint32_t elapsed_ms;
    // Filled at the end of the pass from the run's state:
    uint16_t port_address;  // the line's address and IRQ; 0 when no port was reached
    uint16_t port_irq;
    uint32_t speed;  // the upload speed; 0 when none was chosen
    char firmware_file[PATH_FIELD_SIZE];
    char family_text[SHORT_TEXT_SIZE];
    int16_t records_sent;  // the record counter as the progress box last showed it
    int16_t exit_status;   // the exit status the run would end with at this point
};

extern PassRecord pass_record;

// Called at each PassEvent; nullptr when nobody watches.
using PassRecordHook = void (*)(PassEvent event);
extern PassRecordHook pass_record_hook;

// A new pass begins (the last one, if still open, is ended first).
void pass_record_begin();
// The pass ended as outcome, with the message shown (blanks at the ends of each line dropped).
// A failure keeps the message of a stop shown before it in the same pass.
void pass_record_outcome(PassOutcome outcome, const char* line1, const char* line2 = nullptr);
// The modem's version as the found box shows it.
void pass_record_version_before(const char* version);
// The modem's answer to ATI4, which names the unit beside its port.
void pass_record_make(const char* answer);
// The result box's version and elapsed time.
void pass_record_result(const char* version, const char* elapsed_text, uint32_t elapsed_ms);
// The firmware goes to the modem from now on (the LOG is written), and the wait for the result.
void pass_record_upload_begin();
void pass_record_upload_end();
// Ends an open pass: the fields from the run's state, then the hook. Nothing when none is open.
void pass_record_end();

// Empties the record; the hook stays.
void pass_record_reset();
