// The screens that the upgrade and reload procedures share: the result boxes, the reload
// information box, the checking notes and the stop messages that mark the run failed.
#pragma once

#include <cstdint>

#include "modem/modem_family.h"

// The result boxes, each centred with its top at row 10, then " Press any Key To Exit " and a key
// wait; the box stays on the screen.
enum class ResultBox : uint8_t {
    upgraded,           // serial or parallel upgrade: elapsed time and new version
    resident_upgraded,  // resident upgrade: elapsed time and the advice to power-cycle the PC
    resident_reloaded,  // resident reload: the same box, then the launcher
    reloaded,           // serial or parallel reload: elapsed time and new version
    reload_cancelled,   // resident reload finding the modem answering normally
    abnormal,           // resident reload finding the modem answering abnormally
};
// Shows the box; the reload boxes write the launcher batch file after the status line and before
// the key wait. The abnormal-response box marks the run failed.
void show_result_box(ResultBox box);

// After an upload through the bootstrap loader (r as upload_firmware returned it): the modem is
// asked for its new version and the result box shown; the failure page instead when the upload
// failed or the modem does not tell its version. r, or -1 for a version not told.
int bootstrap_upload_finish(int r, ResultBox box);

// The reload information box: the firmware file and the line, centred from row 4 in the notice
// colours. It stays on the screen under the progress box.
void show_reload_information(ModemFamily family);

// The firmware file a reload names in its messages: the one in the run settings, or the one the
// LOG named when that file is gone.
const char* reload_file_name();

// A checking note for a file, centred at row in the notice colours. 1 when it took a window (to be
// closed by the caller), else 0.
int show_checking_note(const char* format, const char* file, int16_t row);

// The stop message of the firmware update (centred from row 10, a key wait), with the run marked
// failed. The second form formats line 1 with one file's path, shown by its end when long.
void procedure_stop(const char* line1, const char* line2 = nullptr);
void procedure_stop_file(const char* format, const char* file);

// The page of recovery instructions after a failed or doubtful upload, with " Press any Key To
// Exit " and a key wait. The page stays on the screen.
void show_failure_page();

// Stop messages that the reloads share with the main loop and the upgrades.
inline constexpr char PORT_NOT_AVAILABLE_TEXT[] = " Specified Port NOT available! ";
inline constexpr char NO_UPLOAD_SPEED_TEXT[] = " Cannot Set Baud for Upload ";
inline constexpr char BAD_FIRMWARE_TEXT[] = " ERROR in Firmware File: %s ";
