// The progress display that the three uploads share: the half-cell bar rule, the progress box with
// its record counter, the status line of the firmware update, and its one-box stop message.
#pragma once

#include <cstdint>

#include "screen/progress_box.h"

// One bar of one upload, kept by the upload itself. The bar advances by half cells: one half step
// for every `step` S3 records, and it is full after 2 x width half steps.
struct ProgressBar {
    int16_t width;       // bar cells as granted by the progress box (at most 64)
    int16_t half_steps;  // half-cell steps taken so far
    int16_t step;        // S3 records per half step: (record count / width) / 2
    int16_t threshold;   // record number after which the next half step is due
    int16_t records;     // S3 records counted so far
    int16_t cell;        // column of the cell that the next full step completes
    int16_t row;         // row of the bar
    int16_t column;      // column of the bar's first cell, where every pass starts again
};

// Paints the empty bar (a solid run of the progress background) and starts the counts afresh.
void progress_bar_start(ProgressBar& bar);
// Counts one S3 record; draws the next half cell when its step is due.
void progress_bar_record(ProgressBar& bar);
// Draws every half cell still missing.
void progress_bar_fill(ProgressBar& bar);
// Puts the left half block in the bar's first cell in colour fg: the mark of the first record of
// a firmware pass, which makes the loader erase the flash.
void progress_bar_mark_first(const ProgressBar& bar, uint8_t fg);

// Opens the progress box of an upload centred at row 10 in the progress colours, with the title,
// the second line and the requested bar width, shows " Please Wait ", and sets up bar for
// record_count records over the granted width (a width of 0 counting as 1 for the step). Returns
// the result of the box.
int upload_box_open(const char* title, const char* second_line, int16_t requested_width,
                    int16_t record_count, ProgressBar& bar, ProgressLayout& layout);

// Shows text centred on the last row in the status colours, the border redrawn beneath it; an
// empty text clears the status line. The caller's current colours are left as they were.
void upload_status(const char* text);

// Room for the file's path in the progress box's second line: short enough that the title stays the
// widest line, so the record counter after the path never runs over the frame.
constexpr int PROGRESS_PATH_ROOM = 20;

// A record file that cannot be opened: closes the progress box and shows the stop message made
// from message_format with the file name. Returns -1.
int upload_file_unopened(const char* message_format, const char* file);

// The stop message of the firmware update: a message box of one or two lines centred from row 10,
// the status line " Press any Key To Exit ", and a key wait. The box stays on the screen.
void show_stop_message(const char* line1, const char* line2 = nullptr);
