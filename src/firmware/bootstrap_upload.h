// The upload of the bootstrap loader, which the modem's download mode keeps in RAM and runs after
// the end record; it then takes the firmware. Also the preparation of a record line that all three
// uploads share.
#pragma once

#include <cstdint>

#include "screen/progress_box.h"

// The waits of every pass of the uploads, in ticks: the modem's output gathered and dropped after
// the receive buffer is emptied at the start of a pass, and the wait for the "." that answers a
// record.
constexpr uint16_t PASS_DRAIN_TICKS = 36;
constexpr uint16_t RECORD_ANSWER_TICKS = 18;

// Sends the bootstrap file of UpdateFiles record by record, each S3 record up to 10 times until the
// modem answers it with "."; an unanswered record is passed over. Shows the progress box meanwhile.
// 1 the file was sent; -1 it cannot be opened (after the stop message).
int upload_bootstrap();

// What a record line is to the uploads.
enum class RecordLineKind { data, end, other };
RecordLineKind record_line_kind(const char* line);

// Makes the line just read into command_buffer ready to send: its line end replaced by CR LF, and
// by CR LF CR when end_with_cr is 1; raises the record counter and shows it after the box's second
// line. Never writes past command_buffer: of a line that fills it, only the line end that fits is
// added.
void record_line_prepare(const ProgressLayout& layout, const char* second_line, int end_with_cr);

// Opens the record file for reading in text mode into RecordFileSlot (closing a file still held
// there); 1 open, 0 it cannot be opened.
int record_file_open(const char* path);
