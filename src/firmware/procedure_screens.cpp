// The result boxes, the failure page, the reload information box, the checking notes and the stop
// messages of the upgrade and reload procedures.
#include "firmware/procedure_screens.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "driver/exit_status.h"
#include "driver/guidance_pages.h"
#include "driver/pass_record.h"
#include "driver/recovery_files.h"
#include "driver/run_events.h"
#include "driver/run_settings.h"
#include "firmware/box_line.h"
#include "firmware/progress_bar.h"
#include "firmware/srecord.h"
#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "modem/modem_discovery.h"
#include "screen/boxes.h"
#include "screen/colour_schemes.h"
#include "screen/keyboard_input.h"
#include "screen/screen_cells.h"
#include "screen/status_line.h"
#include "screen/windows.h"

namespace {

constexpr int16_t RESULT_BOX_ROW = 10;
constexpr int16_t RELOAD_BOX_ROW = 4;
constexpr int16_t NOTE_FRAME_STYLE = 1;
constexpr int16_t PAGE_FRAME_STYLE = 2;
constexpr uint8_t SHADOW_COLOUR = 0;

// What the one "%s" of a result line stands for.
enum class LineValue : uint8_t { none, elapsed, version };

// The format may hold at most one "%s", and value must name its source; a line with none has no
// "%s".
struct ResultLine {
    const char* format;
    LineValue value;
};

// One row describes a whole box. Rows are found by position, so their order must follow the values
// of ResultBox.
struct ResultBoxText {
    ResultLine lines[4];  // absent lines have a null format, given last
    bool warning;         // warning colours instead of the result colours
    bool launcher;        // the launcher batch file is written before the key wait
    PassOutcome outcome;  // what the pass came to
};

constexpr ResultLine UPLOADED{" Uploaded Firmware Successfully! ", LineValue::none};
constexpr ResultLine ELAPSED{" Elapsed Time: %s ", LineValue::elapsed};
constexpr ResultLine NEW_VERSION{" New Firmware Version: %s ", LineValue::version};
constexpr ResultLine POWER_CYCLE{" Please turn your Computer OFF and then ON ", LineValue::none};
constexpr ResultLine BEFORE_USE{" Before using your Modem.", LineValue::none};
// Its null format ends the formatting loop, so a real line placed after it would not be shown.
constexpr ResultLine NO_LINE{nullptr, LineValue::none};

// Indexed by ResultBox.
constexpr ResultBoxText RESULT_BOXES[] = {
    {{UPLOADED, ELAPSED, NEW_VERSION, NO_LINE}, false, false, PassOutcome::upgraded},
    {{UPLOADED, ELAPSED, POWER_CYCLE, BEFORE_USE}, false, false, PassOutcome::upgraded},
    {{UPLOADED, ELAPSED, POWER_CYCLE, BEFORE_USE}, false, true, PassOutcome::reloaded},
    {{{" Reloaded Firmware Successfully! ", LineValue::none}, ELAPSED, NEW_VERSION, NO_LINE},
     false,
     true,
     PassOutcome::reloaded},
    {{{" Modem Responding Normally ", LineValue::none},
      {" Reload Cancelled ", LineValue::none},
      {" Firmware Version: %s ", LineValue::version},
      NO_LINE},
     false,
     true,
     PassOutcome::declined},
    {{{" Modem Responding Abnormally! ", LineValue::none},
      {" Unable To Determine Firmware Version ", LineValue::none},
      NO_LINE,
      NO_LINE},
     true,
     false,
     PassOutcome::failed},
};

// The first entry also serves as the recorded outcome and the event message, where its first two
// characters are skipped. It must therefore keep a two-character mark and contain no "%s".
const PageLine FAILURE_PAGE[] = {
    {".c**** DO NOT TURN YOUR MODEM OFF! ****", {}},
    {" ", {}},
    {".l You must verify the operation of your modem before turning off the", {}},
    {".l power to the modem.  Please read the following instructions", {}},
    {".l carefully:", {}},
    {" ", {}},
    {".l   1. Do NOT Turn off power to your modem.", {}},
    {".l   2. Reboot your computer using the RESET button if available.", {}},
    {".l   3. Enter the terminal mode of your communications program and", {}},
    {".l      Type the following AT command:   ATI3", {}},
    {".l      This command will respond with the new version number.", {}},
    {".l      If the modems responds properly you have completed the update.", {}},
    {".l      If the modem does not respond then continue with step 4.", {}},
    {".l   4. Return to DOS, change to the ORVENTUP directory, and type the", {}},
    {".l      following command:   ORVENTUP LOG", {}},
    {" ", {}},
    {".l If this problem persists please call Tarvenix Technical Support.", {}},
    {".l  You will be asked for the following reference number:  4R2957", {}},
    {" ", {}},
};
// Taken from the array itself, so lines can be added or removed without changing a count.
constexpr int16_t FAILURE_PAGE_LINES = sizeof(FAILURE_PAGE) / sizeof(FAILURE_PAGE[0]);

}  // namespace

void show_result_box(ResultBox which) {
    const ResultBoxText& box = RESULT_BOXES[static_cast<int>(which)];
    if (box.warning) program_mark_failed();
    BoxLine lines[4] = {};
    const char* shown[4] = {};
    for (int i = 0; i < 4 && box.lines[i].format != nullptr; ++i) {
        const ResultLine& line = box.lines[i];
        const char* value = line.value == LineValue::elapsed   ? elapsed_time.text
                            : line.value == LineValue::version ? firmware_version
                                                               : "";
        shown[i] = box_line_format(lines[i], line.format, value);
    }
    pass_record_outcome(box.outcome, shown[0], shown[1]);
    bool version_shown = false;
    bool elapsed_shown = false;
    for (const ResultLine& line : box.lines) {
        version_shown = version_shown || line.value == LineValue::version;
        elapsed_shown = elapsed_shown || line.value == LineValue::elapsed;
    }
    pass_record_result(version_shown ? firmware_version : "",
                       elapsed_shown ? elapsed_time.text : "",
                       elapsed_shown ? elapsed_time.milliseconds : 0);
    const uint8_t fg = box.warning ? colour_scheme.warning_fg : colour_scheme.result_fg;
    const uint8_t bg = box.warning ? colour_scheme.warning_bg : colour_scheme.result_bg;
    run_event_stage(RunStage::result);
    box_message_coloured(-1, RESULT_BOX_ROW, fg, bg, shown[0], shown[1], shown[2], shown[3]);
    upload_status(PRESS_ANY_KEY);
    if (box.launcher) write_launcher_batch();
    wait_for_key();
}

int bootstrap_upload_finish(int r, ResultBox box) {
    if (r == 1) {
        if (modem_identify() == 1) {
            show_result_box(box);
        } else {
            r = -1;
        }
    }
    if (r == -1) show_failure_page();
    return r;
}

// The file a reload works with: the one the LOG named even when it is gone.
const char* reload_file_name() {
    // An empty first name means that no firmware file was accepted for the run, and the other name
    // is used for display.
    return run_settings.firmware_file[0] != '\0' ? run_settings.firmware_file
                                                 : run_settings.missing_firmware_file;
}

void show_failure_page() {
    program_mark_failed();
    // The page's headline, without its centring mark.
    pass_record_outcome(PassOutcome::failed, FAILURE_PAGE[0].format + 2);
    run_event_stage(RunStage::result);
    key_pause_flush(KEY_SETTLE);
    text_page(-1, -1, colour_scheme.warning_fg, colour_scheme.warning_bg, PAGE_FRAME_STYLE,
              SHADOW_DOWN_RIGHT, SHADOW_COLOUR, FAILURE_PAGE, FAILURE_PAGE_LINES);
    upload_status(PRESS_ANY_KEY);
    wait_for_key();
}

// Every family but the serial one gets the parallel wording. The address is padded to four
// hexadecimal digits, so 0x3F8 appears as 0x03F8. There is no key wait here; the procedure goes on
// with the box on the screen.
void show_reload_information(ModemFamily family) {
    BoxLine file;
    BoxLine port;
    box_line_format_path(file, " Reloading Firmware File: %s ", reload_file_name());
    box_line_format(port,
                    family == FAMILY_SERIAL ? " Serial Modem: Addr = 0x%04X, IRQ = %d"
                                            : " Parallel Modem: Addr = 0x%04X, IRQ = %d",
                    line_address, line_irq);
    box_message_coloured(-1, RELOAD_BOX_ROW, colour_scheme.notice_fg, colour_scheme.notice_bg,
                         file.text, port.text);
}

// The format needs one "%s" for the file, whose path is shortened to fit. The result of box_note
// is handed on unchanged.
int show_checking_note(const char* format, const char* file, int16_t row) {
    BoxLine note;
    box_line_format_path(note, format, file);
    return box_note(-1, row, colour_scheme.notice_fg, colour_scheme.notice_bg, NOTE_FRAME_STYLE,
                    SHADOW_DOWN_RIGHT, SHADOW_COLOUR, note.text);
}

// The failure is marked before the message is shown, so that the mark does not depend on how the
// message ends. The variant for files comes through here as well and needs no mark of its own.
void procedure_stop(const char* line1, const char* line2) {
    program_mark_failed();
    show_stop_message(line1, line2);
}

void procedure_stop_file(const char* format, const char* file) {
    // Stays alive until procedure_stop returns, so the text it holds can be used throughout that
    // call.
    BoxLine line;
    procedure_stop(box_line_format_path(line, format, file));
}
