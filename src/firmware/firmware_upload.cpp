#include "firmware/firmware_upload.h"

#include <cstdio>
#include <cstring>

#include "driver/pass_record.h"
#include "driver/run_events.h"
#include "driver/run_settings.h"
#include "firmware/bootstrap_upload.h"
#include "firmware/progress_bar.h"
#include "firmware/srecord.h"
#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "machine/platform.h"
#include "modem/at_exchange.h"
#include "screen/colour_schemes.h"
#include "screen/screen_cells.h"
#include "screen/windows.h"

namespace {

constexpr int RECORD_ATTEMPTS = 4;
constexpr int PASSES = 5;
constexpr int TEXT_SIZE = 256;
constexpr char ERASE_TEXT[] = "WAITING FOR FLASH ROM ERASE";
constexpr char ERASE_BLANKS[] = "                           ";
// Centred on a screen of 80 columns, whatever the screen's width.
constexpr int16_t ERASE_SCREEN_COLUMNS = 80;
constexpr int16_t ERASE_COLUMN = (ERASE_SCREEN_COLUMNS - (sizeof ERASE_TEXT - 1)) / 2;
constexpr int16_t ERASE_ROW = 21;

constexpr uint16_t UNANSWERED_REPLY_TICKS = 4;  // what an unanswered attempt still brings
constexpr uint16_t ERASE_TICKS = 72;            // the loader erases the flash meanwhile
constexpr uint16_t ERASE_FLASH_TICKS = 4;       // each half of the text's flashing
constexpr uint16_t REPORT_TICKS = 90;           // for the loader's report after the end record
constexpr uint16_t PASS_PAUSE_TICKS = 18;       // before another pass
constexpr uint16_t CLOSING_REPLY_TICKS = 36;    // the modem's output after the last pass
constexpr uint16_t COMMAND_PROBE_TICKS = 18;    // for a modem in command mode to answer "AT"

void text_put_in(const char* text, int16_t x, int16_t y, uint8_t fg, uint8_t bg) {
    current_colours.foreground = fg;
    current_colours.background = bg;
    text_put(text, x, y);
}

// Sends the S3 record in command_buffer until the loader answers it with ".". The first record of
// a pass makes the loader erase the flash, so it is followed by the erase wait, and its half cell
// turns red when it has to be sent again. 1 answered; -1 unanswered after every attempt.
int send_firmware_record(const ProgressBar& bar) {
    for (int attempt = 0; attempt < RECORD_ATTEMPTS; ++attempt) {
        at_send_command(nullptr);
        if (update_files.record_counter == 1) {
            progress_bar_mark_first(
                bar, attempt == 0 ? colour_scheme.bar_fill : colour_scheme.warning_bg);
            wait_flash_erase();
        }
        if (at_wait_for_text(RECORD_ANSWER_TICKS, ".") == 1) return 1;
        at_collect_reply(UNANSWERED_REPLY_TICKS);
    }
    return -1;
}

// A reload whose loader took not even its first record may have found the modem back in command
// mode (it came back to itself): a modem that answers "AT" is not waiting for its firmware, and
// the pass must not say it is. Nothing of a loader's records is lost by asking: it took none.
void command_mode_check() {
    if (at_probe(COMMAND_PROBE_TICKS) == 1) pass_record_command_mode();
}

}  // namespace

int16_t firmware_bar_width(int16_t record_count) {
    return static_cast<int16_t>(record_count / 100 + (record_count % 100 != 0 ? 1 : 0));
}

int16_t firmware_record_count(int reload) {
    if (reload == 1)
        update_files.firmware_record_count = check_record_file(run_settings.firmware_file);
    return update_files.firmware_record_count;
}

void firmware_title(char* title, size_t size, int reload, int16_t count) {
    snprintf(title, size,
             reload == 1 ? "Reloading Firmware at %lu BPS, #Records: %d"
                         : "Uploading Firmware at %lu BPS, #Records: %d",
             static_cast<unsigned long>(line_speed), count);
}

int firmware_file_unopened() {
    return upload_file_unopened(" Could NOT Open Firmware File: %s ", run_settings.firmware_file);
}

void pace_wait(uint16_t ticks) {
    pace_timer_start(ticks);
    while (pace_timer_left() != 0)
        cpu_idle();
}

void firmware_upload_end() {
    elapsed_format(tick_count_get() * MS_PER_TICK);
    at_collect_reply(CLOSING_REPLY_TICKS);
    window_close();
    upload_status("");
}

int wait_flash_erase() {
    run_event_stage(RunStage::erase);
    CurrentColours kept = current_colours;
    upload_status(" Please Wait ");
    wait_timer_start(ERASE_TICKS);
    while (wait_timer_left() != 0) {
        text_put_in(ERASE_TEXT, ERASE_COLUMN, ERASE_ROW, colour_scheme.screen_fg,
                    colour_scheme.screen_bg);
        pace_wait(ERASE_FLASH_TICKS);
        text_put_in(ERASE_TEXT, ERASE_COLUMN, ERASE_ROW, colour_scheme.erase_dim_fg,
                    colour_scheme.erase_dim_bg);
        pace_wait(ERASE_FLASH_TICKS);
    }
    text_put_in(ERASE_BLANKS, ERASE_COLUMN, ERASE_ROW, colour_scheme.screen_fg,
                colour_scheme.screen_bg);
    current_colours = kept;
    return 1;
}

int upload_firmware(int reload) {
    int16_t count = firmware_record_count(reload);
    char title[TEXT_SIZE];
    char second_line[TEXT_SIZE];
    char shown_file[SHOWN_PATH_SIZE];
    firmware_title(title, sizeof(title), reload, count);
    snprintf(second_line, sizeof(second_line), "File: %s   Record: ",
             path_shown(shown_file, run_settings.firmware_file, PROGRESS_PATH_ROOM));
    ProgressBar bar;
    ProgressLayout layout;
    run_event_upload(RunStage::firmware, count);
    upload_box_open(title, second_line, firmware_bar_width(count), count, bar, layout);
    tick_count_set(0);
    int result = 0;
    int pass = 0;

    for (;;) {
        if (record_file_open(run_settings.firmware_file) != 1) return firmware_file_unopened();
        progress_bar_start(bar);
        update_files.record_counter = 0;
        line_flush(1);
        at_collect_reply(PASS_DRAIN_TICKS);

        while (dos_fgets(command_buffer, sizeof(command_buffer), record_file_slot.file) !=
               nullptr) {
            record_line_prepare(layout, second_line, 1);
            RecordLineKind kind = record_line_kind(command_buffer);
            if (kind == RecordLineKind::data) {
                // The box and the file stay as they are for the failure page and the shutdown.
                if (send_firmware_record(bar) != 1) {
                    if (reload == 1 && pass == 0 && update_files.record_counter == 1)
                        command_mode_check();
                    return -1;
                }
                progress_bar_record(bar);
            } else if (kind == RecordLineKind::end) {
                at_send_command(nullptr);
                progress_bar_fill(bar);
                at_wait_for_text(REPORT_TICKS, "Device successfully programmed\r\n");
                break;
            } else {
                update_files.record_counter = static_cast<int16_t>(update_files.record_counter - 1);
            }
        }
        progress_bar_fill(bar);
        record_file_close();

        // The loader's report counts when "success" stands anywhere in what the last wait gathered.
        if (strstr(reply_buffer, "success") != nullptr) {
            result = 1;
            break;
        }
        pass += 1;
        if (pass == PASSES) break;
        delay_ticks(PASS_PAUSE_TICKS);
        snprintf(title, sizeof(title), "RELOADING #%d - Firmware at %lu BPS, #Records: %d", pass,
                 static_cast<unsigned long>(line_speed), count);
        text_put(title, layout.title_column, layout.title_row);
    }

    firmware_upload_end();
    return result == 1 ? 1 : -1;
}
