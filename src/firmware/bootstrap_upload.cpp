#include "firmware/bootstrap_upload.h"

#include <cstdio>
#include <cstring>

#include "driver/pass_record.h"
#include "driver/run_events.h"
#include "driver/text_rules.h"
#include "firmware/progress_bar.h"
#include "firmware/srecord.h"
#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "modem/at_exchange.h"
#include "screen/screen_cells.h"
#include "screen/windows.h"

namespace {

constexpr int BOOTSTRAP_ATTEMPTS = 10;
constexpr uint16_t RETRY_PAUSE_TICKS = 4;  // after an unanswered attempt, before the next
constexpr uint16_t END_REPLY_TICKS = 18;   // the modem's output after the end record
constexpr int TEXT_SIZE = 256;

// Bootstraps of 100 records and more get 50 cells; smaller ones a cell for every two records.
int16_t bootstrap_bar_width(int16_t count) {
    if (count >= 100) return 50;
    // An odd count rounds up: 7 records give 3 + 1 = 4 cells, and 99 give 50, the width used from
    // 100 on.
    return static_cast<int16_t>(count / 2 + count % 2);
}

// Sends the S3 record in command_buffer until the modem answers it with "." or the attempts are
// used up; each unanswered attempt is followed by a short pause and the receive buffer is emptied.
void send_bootstrap_record() {
    for (int attempt = 0; attempt < BOOTSTRAP_ATTEMPTS; ++attempt) {
        // With a null command the record already standing in command_buffer goes out, so nothing
        // may change that buffer between attempts.
        at_send_command(nullptr);
        if (at_wait_for_text(RECORD_ANSWER_TICKS, ".") == 1) return;
        // The pause comes before the flush so that a late "." is dropped too and is not taken for
        // the answer to the next send.
        delay_ticks(RETRY_PAUSE_TICKS);
        line_flush(0);
    }
}

// Cuts the tail where append_text would refuse it. With 254 of 256 bytes used, only the CR of a CR
// LF still fits before the closing zero.
void append_fitting(char* text, size_t size, const char* tail) {
    size_t length = strlen(text);
    while (*tail != '\0' && length + 1 < size)
        text[length++] = *tail++;
    text[length] = '\0';
}

}  // namespace

RecordLineKind record_line_kind(const char* line) {
    if (keyword_matches(line, "S3")) return RecordLineKind::data;
    if (keyword_matches(line, "S7")) return RecordLineKind::end;
    return RecordLineKind::other;
}

void record_line_prepare(const ProgressLayout& layout, const char* second_line, int end_with_cr) {
    strip_line_end(command_buffer);
    append_fitting(command_buffer, sizeof(command_buffer), "\r\n");
    update_files.record_counter = static_cast<int16_t>(update_files.record_counter + 1);
    char counter[16];
    snprintf(counter, sizeof(counter), "%04d", update_files.record_counter);
    text_put(counter, static_cast<int16_t>(layout.second_column + strlen(second_line)),
             layout.second_row);
    pass_record_counter(update_files.record_counter);
    run_event_records(update_files.record_counter);
    if (end_with_cr == 1) append_fitting(command_buffer, sizeof(command_buffer), "\r");
}

int record_file_open(const char* path) {
    // The slot holds a single file, so an earlier one is closed before its pointer is overwritten.
    record_file_close();
    record_file_slot.file = dos_fopen(path, "r");
    return record_file_slot.file != nullptr ? 1 : 0;
}

int upload_bootstrap() {
    int16_t count = update_files.bootstrap_record_count;
    char title[TEXT_SIZE];
    char second_line[TEXT_SIZE];
    snprintf(title, sizeof(title), "Uploading Bootstrap at %lu BPS, #Records: %d",
             static_cast<unsigned long>(line_speed), count);
    snprintf(second_line, sizeof(second_line), "File: %s   Record: ", update_files.bootstrap_file);
    ProgressBar bar;
    ProgressLayout layout;
    run_event_upload(RunStage::bootstrap, count);
    upload_box_open(title, second_line, bootstrap_bar_width(count), count, bar, layout);

    if (record_file_open(update_files.bootstrap_file) != 1)
        return upload_file_unopened(" Could NOT Open Bootstrap File: %s ",
                                    update_files.bootstrap_file);
    progress_bar_start(bar);
    // What the modem still says after the download entry is dropped.
    line_flush(1);
    // The flush drops what has already arrived and this wait what is still on its way; a stray "."
    // could otherwise pass for the answer to the first record.
    at_collect_reply(PASS_DRAIN_TICKS);

    update_files.record_counter = 0;
    while (dos_fgets(command_buffer, sizeof(command_buffer), record_file_slot.file) != nullptr) {
        record_line_prepare(layout, second_line, 1);
        RecordLineKind kind = record_line_kind(command_buffer);
        if (kind == RecordLineKind::data) {
            // No result comes back, so the bar moves on even after ten unanswered attempts, and
            // the final 1 does not mean that every record was answered.
            send_bootstrap_record();
            progress_bar_record(bar);
        } else if (kind == RecordLineKind::end) {
            at_send_command(nullptr);
            // The end record is sent once without waiting for a ".", and lines after it in the
            // file are not read.
            break;
        } else {
            // Undoes the count made while preparing the line: a header line before the data leaves
            // the counter at 0, so the first S3 record is number 1.
            update_files.record_counter = static_cast<int16_t>(update_files.record_counter - 1);
        }
    }
    progress_bar_fill(bar);
    at_collect_reply(END_REPLY_TICKS);
    record_file_close();
    window_close();
    upload_status("");
    return 1;
}
