// Plain-text snapshots of the screen, for logs and support: what the text memory shows, as the
// user would read it.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// The cells (TEXT_CELLS pairs of character and attribute) as text: TEXT_ROWS lines of
// TEXT_COLUMNS characters in UTF-8 (code page 437 as Unicode, blanks kept), each ending in LF.
std::string screen_snapshot_text(const uint8_t* cells);

// The time the screen must stand still after a change before it is logged.
constexpr uint64_t SCREEN_LOG_SETTLE_MILLIS = 100;

// Appends a snapshot of the active page to the file at path each time the screen has changed and
// then stood still for SCREEN_LOG_SETTLE_MILLIS of machine time. Each snapshot is a header line
// "--- screen at S.mmm s" (machine time) and the snapshot text; a screen whose text is the same
// as the last one logged (only colours moved, as with a menu highlight) is not logged again.
// Returns false when the file cannot be opened for appending.
bool screen_log_start(const char* path);
// Appends "--- note at S.mmm s: " and text as one line, for what the host has to tell about the
// run (a device's notice). False when no log is open.
bool screen_log_note(const std::string& text);
// Logs the screen once more if its text changed since the last snapshot, and closes the file.
void screen_log_stop();

}  // namespace pc
