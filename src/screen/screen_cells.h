// The screen as a grid of cells in the colour text memory, and the primitives that write it
// directly. A cell is a code page 437 character and an attribute, background x 16 + foreground; x
// is the column and y the row, both from 0 at the top left; rectangles have inclusive corners. The
// cell of (x, y) lies at byte (y x columns + x) x 2 of segment B800h, so a run that passes the last
// column goes on at the start of the next row.
#pragma once

#include <cstdint>

constexpr uint16_t TEXT_MEMORY_SEGMENT = 0xB800;
// The colour text window, B800:0000 to B800:7FFF; a cell outside it is never touched.
constexpr int32_t TEXT_MEMORY_CELLS = 0x8000 / 2;

// The colours of every drawing that takes none of its own.
struct CurrentColours {
    uint8_t foreground;
    uint8_t background;
};

extern CurrentColours current_colours;

// background x 16 + foreground, each taken to its low 4 bits.
uint8_t cell_attribute(uint8_t foreground, uint8_t background);
// The attribute of current_colours.
uint8_t current_attribute();

// Writes the string's characters from (x, y) onward in current_colours; nothing for an empty
// string.
void text_put(const char* text, int16_t x, int16_t y);
// Writes one cell.
void cell_put(int16_t x, int16_t y, uint8_t character, uint8_t foreground, uint8_t background);
// Replaces the character of one cell, keeping its attribute.
void cell_put_char(int16_t x, int16_t y, uint8_t character);
// Gives count cells from (x, y) onward the attribute of the colours, keeping their characters.
void cells_recolour(int16_t x, int16_t y, uint8_t foreground, uint8_t background, int16_t count);
// Writes spaces from column x1 to x2 of row y in current_colours.
void row_clear(int16_t x1, int16_t x2, int16_t y);

// The two bytes (character, attribute) of the cell of (x, y) in text memory; nullptr when the cell
// lies outside the text window.
uint8_t* text_cell_at(int16_t x, int16_t y);

// Puts current_colours back to its start value.
void screen_cells_reset();
