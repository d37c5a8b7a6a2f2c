#include "firmware/download_entry.h"

#include "driver/guidance_pages.h"
#include "driver/pass_record.h"
#include "driver/recovery_files.h"
#include "driver/run_events.h"
#include "driver/run_settings.h"
#include "firmware/progress_bar.h"
#include "firmware/srecord.h"
#include "line/serial_line.h"
#include "machine/dos_console.h"
#include "modem/at_exchange.h"
#include "screen/boxes.h"
#include "screen/colour_schemes.h"
#include "screen/keyboard_input.h"
#include "screen/windows.h"

namespace {

constexpr int KEY_ESCAPE = 0x1B;
constexpr uint16_t CONFIRMATION_TICKS = 54;  // for "Download initiated .."
constexpr uint16_t AFTERWORD_TICKS = 4;      // whatever the modem says after it

// Both entries: the command, the awaited confirmation, then whatever else the modem says.
int enter_download(const char* command, const char* confirmation) {
    run_event_stage(RunStage::download_entry);
    at_send_command(command);
    if (at_wait_for_text(CONFIRMATION_TICKS, confirmation) != 1) return 0;
    at_collect_reply(AFTERWORD_TICKS);
    return 1;
}

}  // namespace

const char DRY_RUN_TEXT[] = "Dry run: the modem answered and the files passed their check";

// The CAUTION page's line that names the file.
constexpr char READY_LINE[] = ".c Ready to Upload Firmware File %s to Modem. ";

int confirm_upload() {
    key_pause_flush(KEY_SETTLE);
    // The path takes what the line leaves of the page's room (less its ".c" and "%s"), so that
    // the page and its shadow stay inside the frame.
    const int path_room = page_line_room() - (static_cast<int>(sizeof READY_LINE - 1) - 4);
    char file[SHOWN_PATH_SIZE];
    const PageLine caution_page[] = {
        {".c**** CAUTION ****", {}},
        {READY_LINE, {path_shown(file, run_settings.firmware_file, path_room)}},
        {" ", {}},
        {".l If this process is interrupted your Modem may be left in an", {}},
        {".l unusable state and may require factory repair.", {}},
        {" ", {}},
        {".l The Upload will take about 90sec.", {}},
        {" ", {}},
        {".l Call our Technical Support prior to returning your modem.", {}},
        {" ", {}},
        {".l Tarvenix Technologies assumes no liability for any damages", {}},
        {".l resulting from the use of this program.", {}},
    };
    text_page(-1, 9, colour_scheme.warning_fg, colour_scheme.warning_bg, 2, 1, 0, caution_page,
              static_cast<int16_t>(sizeof(caution_page) / sizeof(caution_page[0])));
    upload_status(" Press 'Y' To Proceed, 'N' To Exit ");
    int result = 0;
    // A dry run answers "N" at once: the modem was identified and the files passed their check.
    if (dry_run != 0) pass_record_outcome(PassOutcome::declined, DRY_RUN_TEXT);
    while (dry_run == 0) {
        int key = wait_for_key();
        if (key == 'Y' || key == 'y' || key == 0) {
            result = write_reload_log() == 1 ? 1 : 0;
            break;
        }
        // With no keyboard left the Escape that every read then gives means "N": nothing is sent.
        if (key == 'N' || key == 'n' || (key == KEY_ESCAPE && console_input_ended())) {
            pass_record_outcome(PassOutcome::declined, "Upload declined at the CAUTION page");
            break;
        }
    }
    window_close();
    upload_status("");
    return result;
}

int enter_download_mode() {
    return enter_download("AT**\r", "Download initiated ..\r\n\r\n");
}

int enter_resident_download() {
    const char* command = "AT**0\r";
    if (line_speed == 57600) {
        command = "AT**2\r";
    } else if (line_speed == 38400) {
        command = "AT**1\r";
    }
    return enter_download(command, "Download initiated ..");
}
