// Cells at the hardware cursor through the video BIOS (INT 10h, BH = the active page).
#include "screen/draw_cursor.h"

#include "machine/video_services.h"
#include "screen/screen_cells.h"

// Characters go to the screen at the hardware cursor, and draw_cursor records where these routines
// last put it. The BIOS write leaves the cursor in place, so a run has to move it on afterwards,
// and it counts from the recorded position. A cursor_goto, cursor_to_row or cursor_to_col
// therefore has to come before a run.
DrawCursor draw_cursor;

namespace {

uint16_t page_and(uint8_t bl) {
    return Regs::pair(static_cast<uint8_t>(screen_metrics.active_page), bl);
}

Regs cursor_bios(uint8_t function) {
    return video_bios(Regs::pair(function, 0), page_and(0));
}

void cursor_set(int16_t row, int16_t column) {
    // The row goes in the high byte and the column in the low one: row 2, column 10 is 020Ah.
    video_bios(Regs::pair(VIDEO_CURSOR_SET, 0), page_and(0), 0,
               Regs::pair(static_cast<uint8_t>(row), static_cast<uint8_t>(column)));
}

void cells_write(uint8_t character, uint8_t attribute, int16_t count) {
    video_bios(Regs::pair(VIDEO_CELL_WRITE, character), page_and(attribute),
               static_cast<uint16_t>(count));
}

// The high four bits of an attribute are the background and the low four the foreground: a cell of
// 1Eh with foreground 15 gives 1Fh.
uint8_t attribute_keep_bg() {
    uint8_t found = cursor_bios(VIDEO_CELL_READ).ah();
    return static_cast<uint8_t>((found & 0xF0) | (current_colours.foreground & 0x0F));
}

// A run of count cells from the cursor, which then moves count columns on.
void run_write(uint8_t character, uint8_t attribute, int16_t count) {
    // Callers have already refused a count below 1. From column 10 a count of 5 leaves the cursor
    // at column 15.
    cells_write(character, attribute, count);
    draw_cursor.column = static_cast<int16_t>(draw_cursor.column + count);
    cursor_set(draw_cursor.row, draw_cursor.column);
}

}  // namespace

void cursor_goto(int16_t row, int16_t column) {
    cursor_set(row, column);
    draw_cursor = DrawCursor{row, column};
}

void cursor_put_char(uint8_t character) {
    cells_write(character, current_attribute(), 1);
}

void cursor_put_run(uint8_t character, int16_t count) {
    // The BIOS would take a count of 0 as 65,536 cells.
    if (count < 1) return;
    run_write(character, current_attribute(), count);
}

uint8_t cursor_read_char() {
    return cursor_bios(VIDEO_CELL_READ).al();
}

void cursor_to_row(int16_t row) {
    // The column is read from the BIOS, not from the record, so it holds even if the cursor was
    // moved by other means.
    draw_cursor.column = cursor_bios(VIDEO_CURSOR_READ).dl();
    cursor_goto(row, draw_cursor.column);
}

void cursor_to_col(int16_t column) {
    draw_cursor.row = cursor_bios(VIDEO_CURSOR_READ).dh();
    cursor_goto(draw_cursor.row, column);
}

void cursor_put_char_keep_bg(uint8_t character) {
    cells_write(character, attribute_keep_bg(), 1);
}

void cursor_put_run_keep_bg(uint8_t character, int16_t count) {
    if (count < 1) return;
    run_write(character, attribute_keep_bg(), count);
}

void draw_cursor_reset() {
    draw_cursor = DrawCursor{};
}

KeptCursor cursor_keep() {
    // The state is copied before the cursor is hidden; afterwards the kept visibility would be
    // that of a hidden cursor.
    KeptCursor kept{cursor_visible, cursor_column(), cursor_row()};
    cursor_show(0);
    return kept;
}

void cursor_give_back(const KeptCursor& kept) {
    cursor_show(0);
    cursor_place(kept.column, kept.row);
    // A cursor that was already hidden when it was kept stays hidden, so keeps can be nested.
    cursor_show(kept.visible);
}
