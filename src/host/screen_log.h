// Plain-text snapshots of the screen, for logs and support: what the text memory shows, as the
// user would read it.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The cells (TEXT_CELLS pairs of character and attribute) as text: TEXT_ROWS lines of
// TEXT_COLUMNS characters in UTF-8 (code page 437 as Unicode, blanks kept), each ending in LF.
std::string screen_snapshot_text(const uint8_t* cells);

// The time the screen must stand still after a change before it is logged.
constexpr uint64_t SCREEN_LOG_SETTLE_MILLIS = 100;
// A screen that keeps changing without standing still is logged at least this often.
constexpr uint64_t SCREEN_LOG_MOVING_SECONDS = 5;

// Appends a snapshot of the active page to the file at path each time the screen has changed and
// then stood still for SCREEN_LOG_SETTLE_MILLIS of machine time, and while it keeps changing at
// least every SCREEN_LOG_MOVING_SECONDS (at its first change after that time). Each snapshot is a
// header line "--- screen at S.mmm s, TIME" (machine time, then the time of day as iso_time_now
// gives it) and the snapshot text; a screen whose text is the same as the last one logged (only
// colours moved, as with a menu highlight) is not logged again. A mode set (the program's end
// puts the mode it found back) logs the screen that stood before it: the log's last snapshot is
// the program's last screen, not the one given back. Returns false when the file cannot be opened
// for appending.
bool screen_log_start(const char* path);
// Appends "--- note at S.mmm s, TIME: " and text as one line, for what the host has to tell about
// the run (a device's notice). False when no log is open.
bool screen_log_note(const std::string& text);
// Logs the screen once more if its text changed since the last snapshot (unless a mode set came
// after it), and closes the file.
void screen_log_stop();

}  // namespace host
