// The toolkit's cursor primitives: cells written at the hardware cursor through the video BIOS, on
// the active page. Frames, clears, lines and shadows step the cursor from cell to cell with them.
#pragma once

#include <cstdint>

// Where the toolkit last placed the hardware cursor.
struct DrawCursor {
    int16_t row;
    int16_t column;
};

extern DrawCursor draw_cursor;

// Moves the cursor to (row, column) and records it.
void cursor_goto(int16_t row, int16_t column);
// Writes the character at the cursor in current_colours; the cursor stays.
void cursor_put_char(uint8_t character);
// Writes count copies from the cursor onward in current_colours, then moves the cursor count
// columns on. A count below 1 writes nothing.
void cursor_put_run(uint8_t character, int16_t count);
// The character under the cursor.
uint8_t cursor_read_char();
// Moves the cursor to another row (or column) of the column (or row) it is on.
void cursor_to_row(int16_t row);
void cursor_to_col(int16_t column);
// As cursor_put_char and cursor_put_run, in the current foreground over the background already in
// the cell (for a run, the background of its first cell).
void cursor_put_char_keep_bg(uint8_t character);
void cursor_put_run_keep_bg(uint8_t character, int16_t count);

// The hardware cursor as a box or menu finds it, kept while it draws with the cursor hidden.
struct KeptCursor {
    uint16_t visible;
    uint16_t column;
    uint16_t row;
};

// Records the cursor's visibility and position, then hides it.
KeptCursor cursor_keep();
// Hides the cursor, moves it back to the kept position and gives it the kept visibility.
void cursor_give_back(const KeptCursor& kept);

// Puts draw_cursor back to its start value.
void draw_cursor_reset();
