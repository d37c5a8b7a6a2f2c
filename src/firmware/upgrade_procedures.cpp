// The upgrades: the bootstrap path for serial modems and most parallel ones, and the resident path
// for the parallel modems whose own loader takes the firmware.
#include "firmware/upgrade_procedures.h"

#include <cstring>

#include "driver/exit_status.h"
#include "driver/run_events.h"
#include "driver/run_settings.h"
#include "driver/text_rules.h"
#include "firmware/bootstrap_upload.h"
#include "firmware/download_entry.h"
#include "firmware/firmware_upload.h"
#include "firmware/procedure_screens.h"
#include "firmware/progress_bar.h"
#include "firmware/resident_upload.h"
#include "firmware/srecord.h"
#include "line/tick_timers.h"
#include "machine/platform.h"
#include "screen/colour_schemes.h"
#include "screen/screen_cells.h"
#include "screen/status_line.h"
#include "screen/windows.h"

namespace {

const char CHECKING_BOOTSTRAP[] = " Checking %s Bootstrap File, Please Wait...  ";
const char CHECKING_FIRMWARE[] = " Checking %s Firmware File, Please Wait... ";
const char NO_BOOTSTRAP[] = " Cannot Find %s Bootstrap File! ";
const char NO_FIRMWARE[] = " Cannot Find Firmware Hex File! ";
const char NOT_MAKERS_1[] = " Non Tarvenix Modem Detected, ";
const char NOT_MAKERS_2[] = " Cannot Upload Firmware! ";
const char BAD_BOOTSTRAP[] = " ERROR in Bootstrap File: %s ";
const char NO_DOWNLOAD[] = " Could NOT Initiate Modem Download ";

// The two firmware names that may go to a modem that is not the maker's own.
const char MAKE_RULE_SERIAL[] = "V34121DS.S37";
const char MAKE_RULE_PARALLEL[] = "V34121DP.S37";

constexpr int16_t BOOTSTRAP_NOTE_ROW = 10;
constexpr int16_t FIRMWARE_NOTE_ROW = 14;
constexpr int16_t RESIDENT_NOTE_ROW = 10;

// How long the notes stand, so that they can be read however fast the check is.
constexpr uint16_t BOOTSTRAP_NOTE_TICKS = 18;
constexpr uint16_t FIRMWARE_NOTE_TICKS = 54;
constexpr uint16_t RESIDENT_NOTE_TICKS = 72;

// Step 2 of both paths: the newest file of the pattern when none was named. 0 after the stop.
int firmware_file_found(const char* pattern) {
    if (run_settings.firmware_file[0] != '\0') return 1;
    if (find_firmware_file(pattern) == 1) return 1;
    procedure_stop(NO_FIRMWARE);
    return 0;
}

// A modem that is not the maker's own takes only the two special firmware names. 0 after the
// stop.
int make_rule_passed() {
    if (run_settings.makers_modem != 0 || run_settings.make_check != 1) return 1;
    if (keyword_matches(run_settings.firmware_file, MAKE_RULE_SERIAL) ||
        keyword_matches(run_settings.firmware_file, MAKE_RULE_PARALLEL)) {
        run_settings.makers_modem = 1;
        return 1;
    }
    procedure_stop(NOT_MAKERS_1, NOT_MAKERS_2);
    return 0;
}

void notes_close(int count) {
    for (int i = 0; i < count; ++i)
        window_close();
}

// Steps 4 to 8 of the bootstrap path: both files checked under their notes. 0 after the stop.
int bootstrap_path_files_checked() {
    run_event_stage(RunStage::checking_files);
    upload_status(PLEASE_WAIT);
    int notes =
        show_checking_note(CHECKING_BOOTSTRAP, update_files.bootstrap_file, BOOTSTRAP_NOTE_ROW);
    update_files.bootstrap_record_count = check_record_file(update_files.bootstrap_file);
    delay_ticks(BOOTSTRAP_NOTE_TICKS);
    if (update_files.bootstrap_record_count == -1) {
        notes_close(notes);
        procedure_stop_file(BAD_BOOTSTRAP, update_files.bootstrap_file);
        return 0;
    }
    to_upper_case(run_settings.firmware_file);
    wait_timer_start(FIRMWARE_NOTE_TICKS);
    notes += show_checking_note(CHECKING_FIRMWARE, run_settings.firmware_file, FIRMWARE_NOTE_ROW);
    update_files.firmware_record_count = check_record_file(run_settings.firmware_file);
    wait_timer_run_out();
    if (update_files.firmware_record_count == -1) {
        notes_close(notes);
        procedure_stop_file(BAD_FIRMWARE_TEXT, run_settings.firmware_file);
        return 0;
    }
    upload_status("");
    notes_close(notes);
    return 1;
}

int bootstrap_upgrade(ModemFamily family, const char* bootstrap_name) {
    // Both are path fields of the same size, each terminated.
    std::memcpy(update_files.bootstrap_file, bootstrap_name, PATH_FIELD_SIZE);
    return bootstrap_upload_finish(upgrade_with_bootstrap(family), ResultBox::upgraded);
}

}  // namespace

int upgrade_with_bootstrap(ModemFamily family) {
    // 1. The bootstrap must be there (an existence test; nothing is opened).
    if (dos_file_exists(update_files.bootstrap_file) != 1) {
        procedure_stop_file(NO_BOOTSTRAP, update_files.bootstrap_file);
        return 0;
    }
    // 2. The firmware file, by pattern when none was named.
    if (firmware_file_found(family == FAMILY_SERIAL ? FIRMWARE_PATTERN_SERIAL
                                                    : FIRMWARE_PATTERN_PARALLEL) != 1) {
        return 0;
    }
    // 3. The make rule.
    if (make_rule_passed() != 1) return 0;
    // 4 to 8. Both files checked.
    if (bootstrap_path_files_checked() != 1) return 0;
    // 9. The CAUTION page, which writes the reload LOG on "Y".
    if (confirm_upload() != 1) return 0;
    // 10. The download mode.
    if (enter_download_mode() != 1) {
        procedure_stop(NO_DOWNLOAD);
        return 0;
    }
    // 11. The bootstrap, then the firmware through it. A bootstrap that cannot be opened has shown
    // its own stop message.
    if (upload_bootstrap() != 1) {
        program_mark_failed();
        return 0;
    }
    return upload_firmware(0);
}

int upgrade_resident() {
    // 1. The firmware file, by pattern when none was named.
    if (firmware_file_found(FIRMWARE_PATTERN_PARALLEL) != 1) return 0;
    // 2. The check under its note.
    run_event_stage(RunStage::checking_files);
    to_upper_case(run_settings.firmware_file);
    upload_status(PLEASE_WAIT);
    wait_timer_start(RESIDENT_NOTE_TICKS);
    const int note =
        show_checking_note(CHECKING_FIRMWARE, run_settings.firmware_file, RESIDENT_NOTE_ROW);
    update_files.firmware_record_count = check_record_file(run_settings.firmware_file);
    wait_timer_run_out();
    notes_close(note);
    // 3. A bad file stops here.
    if (update_files.firmware_record_count == -1) {
        procedure_stop_file(BAD_FIRMWARE_TEXT, run_settings.firmware_file);
        return 0;
    }
    // 4. The CAUTION page.
    upload_status("");
    if (confirm_upload() != 1) return 0;
    // 5. The resident loader's download entry.
    if (enter_resident_download() != 1) {
        procedure_stop(NO_DOWNLOAD);
        return 0;
    }
    // 6. The firmware to the resident loader.
    return upload_firmware_resident(0);
}

int run_serial_upgrade() {
    return bootstrap_upgrade(FAMILY_SERIAL, update_files.serial_bootstrap_name);
}

int run_parallel_upgrade() {
    return bootstrap_upgrade(FAMILY_PARALLEL, update_files.parallel_bootstrap_name);
}

int run_resident_upgrade() {
    const int r = upgrade_resident();
    if (r == 1) show_result_box(ResultBox::resident_upgraded);
    if (r == -1) {
        show_failure_page();
        status_colours_set();
    }
    return r;
}
