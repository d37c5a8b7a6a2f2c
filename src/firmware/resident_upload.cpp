#include "firmware/resident_upload.h"

#include <cstdio>

#include "driver/run_events.h"
#include "driver/run_settings.h"
#include "firmware/bootstrap_upload.h"
#include "firmware/firmware_upload.h"
#include "firmware/progress_bar.h"
#include "firmware/srecord.h"
#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "modem/at_exchange.h"
#include "screen/colour_schemes.h"
#include "screen/windows.h"

namespace {

constexpr int PASSES = 5;
constexpr uint32_t RECORD_SETTLE_TOGGLES = 250;  // refresh toggles after each record
constexpr uint16_t DROP_PAUSE_TICKS = 5;         // before what the loader said is dropped
constexpr uint16_t VERDICT_TICKS = 36;           // silence after the last record: a good pass
constexpr uint16_t PROBE_TICKS = 90;             // the probe after the last pass
constexpr int TEXT_SIZE = 256;

// Takes whatever is waiting in the receive buffer and drops it. 1 something was there; 0 nothing.
int drop_received() {
    if (line_pending() == 0) return 0;
    while (line_pending() != 0)
        line_read_byte();
    return 1;
}

// Sends one record framed by CR LF: a separate CR LF, then the record with its own.
void send_framed_record() {
    at_send_text("\r\n");
    at_send_text(command_buffer);
}

// Streams one pass of the file that is open in RecordFileSlot. The first record makes the loader
// erase the flash; what the modem says while records stream is dropped after each record.
void stream_pass(ProgressBar& bar, const ProgressLayout& layout, const char* second_line) {
    while (dos_fgets(command_buffer, sizeof(command_buffer), record_file_slot.file) != nullptr) {
        record_line_prepare(layout, second_line, 0);
        RecordLineKind kind = record_line_kind(command_buffer);
        if (kind == RecordLineKind::data) {
            send_framed_record();
            if (update_files.record_counter == 1) {
                progress_bar_mark_first(bar, colour_scheme.bar_fill);
                wait_flash_erase();
            }
            refresh_delay(RECORD_SETTLE_TOGGLES, 0);
            if (line_pending() != 0) {
                pace_wait(DROP_PAUSE_TICKS);
                drop_received();
            }
            progress_bar_record(bar);
        } else if (kind == RecordLineKind::end) {
            send_framed_record();
            progress_bar_fill(bar);
            return;
        } else {
            update_files.record_counter = static_cast<int16_t>(update_files.record_counter - 1);
        }
    }
}

}  // namespace

int upload_firmware_resident(int reload) {
    int16_t count = firmware_record_count(reload);
    int16_t requested_width = firmware_bar_width(count);
    char title[TEXT_SIZE];
    char second_line[TEXT_SIZE];
    char shown_file[SHOWN_PATH_SIZE];
    firmware_title(title, sizeof(title), reload, count);
    int pass = 0;
    run_event_upload(RunStage::resident, count);

    for (;;) {
        snprintf(second_line, sizeof(second_line), "File: %s   Record: ",
                 path_shown(shown_file, run_settings.firmware_file, PROGRESS_PATH_ROOM));
        ProgressBar bar;
        ProgressLayout layout;
        upload_box_open(title, second_line, requested_width, count, bar, layout);
        tick_count_set(0);
        if (record_file_open(run_settings.firmware_file) != 1) return firmware_file_unopened();
        progress_bar_start(bar);
        update_files.record_counter = 0;
        line_flush(1);
        at_collect_reply(PASS_DRAIN_TICKS);

        stream_pass(bar, layout, second_line);
        progress_bar_fill(bar);
        record_file_close();

        // The loader is silent when the pass went well; anything it says after the last record is
        // its complaint.
        delay_ticks(VERDICT_TICKS);
        if (drop_received() == 0) break;
        pass += 1;
        if (pass == PASSES) break;
        window_close();
        snprintf(title, sizeof(title), "RELOADING #%d Firmware at %lu BPS, #Records: %d", pass,
                 static_cast<unsigned long>(line_speed), count);
    }

    firmware_upload_end();
    return at_probe(PROBE_TICKS) == 1 ? 1 : -1;
}
