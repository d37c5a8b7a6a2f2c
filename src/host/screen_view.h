// How the 25 rows of the emulated screen show on a terminal of 24 rows, the size most terminal
// windows open at: one row is left out, one that holds nothing the user needs at that moment,
// chosen again at each redraw. The screen itself keeps its 25 rows (the screen log, the pages).
//
// The row left out is the first row from 1 to 23 whose cells, characters and attributes alike,
// repeat the row above it: a blank row inside the screen's frame, or inside a box, shows the same
// as its neighbour, so leaving it out loses nothing. Where no row repeats (a page that fills the
// screen), the top border goes, and its title is shown as the terminal's window title instead
// (view_title). The last row, the status row with the key help, always shows, and so does the
// row that holds the visible cursor.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The row of the cells (TEXT_CELLS pairs of character and attribute) that a 24-row view leaves
// out, by the rule above. keep_row is a row that must show (the visible cursor's), or -1.
int view_row_left_out(const uint8_t* cells, int keep_row);

// The title in the top border of the cells: its printable ASCII text with the blanks at either
// end taken off; the frame glyphs and any other byte are left out, so that nothing but plain text
// reaches the terminal's title.
std::string view_title(const uint8_t* cells);

}  // namespace host
