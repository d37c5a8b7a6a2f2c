// Direct writes to the colour text memory, a cell at a time.
#include "screen/screen_cells.h"

#include "machine/platform.h"
#include "machine/video_services.h"

// Turns positions into the character and attribute bytes of text memory. Single cells and runs
// alike go through text_cell_linear, which gives null outside the window, and the writers skip
// such a cell, so callers need not clip. text_put and row_clear take current_colours, which must
// be set before them; cell_put and cells_recolour are given their colours.
CurrentColours current_colours;

namespace {

// The cell a linear run reaches: index (y x columns + x) + step.
uint8_t* text_cell_linear(int16_t x, int16_t y, int32_t step) {
    // Only the final index is checked, not x or y: with 80 columns, x 78, y 1 and step 3 give 161,
    // column 1 of row 2.
    int32_t index = int32_t{y} * screen_metrics.columns + x + step;
    if (index < 0 || index >= TEXT_MEMORY_CELLS) return nullptr;
    return memory_at(TEXT_MEMORY_SEGMENT, static_cast<uint16_t>(index * 2));
}

}  // namespace

uint8_t cell_attribute(uint8_t foreground, uint8_t background) {
    // The masks keep an oversized foreground out of the background bits; foreground 14 on
    // background 1 gives 0x1E.
    return static_cast<uint8_t>((background & 0x0F) << 4 | (foreground & 0x0F));
}

uint8_t current_attribute() {
    return cell_attribute(current_colours.foreground, current_colours.background);
}

uint8_t* text_cell_at(int16_t x, int16_t y) {
    return text_cell_linear(x, y, 0);
}

void text_put(const char* text, int16_t x, int16_t y) {
    if (text == nullptr) return;
    uint8_t attribute = current_attribute();
    for (int32_t i = 0; text[i] != '\0'; ++i) {
        uint8_t* cell = text_cell_linear(x, y, i);
        // Skips instead of stopping, so a run that starts before the window still shows its later
        // characters.
        if (cell == nullptr) continue;
        cell[0] = static_cast<uint8_t>(text[i]);
        cell[1] = attribute;
    }
}

void cell_put(int16_t x, int16_t y, uint8_t character, uint8_t foreground, uint8_t background) {
    uint8_t* cell = text_cell_at(x, y);
    if (cell == nullptr) return;
    cell[0] = character;
    cell[1] = cell_attribute(foreground, background);
}

void cell_put_char(int16_t x, int16_t y, uint8_t character) {
    uint8_t* cell = text_cell_at(x, y);
    if (cell != nullptr) cell[0] = character;
}

void cells_recolour(int16_t x, int16_t y, uint8_t foreground, uint8_t background, int16_t count) {
    uint8_t attribute = cell_attribute(foreground, background);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* cell = text_cell_linear(x, y, i);
        if (cell != nullptr) cell[1] = attribute;
    }
}

void row_clear(int16_t x1, int16_t x2, int16_t y) {
    uint8_t attribute = current_attribute();
    // The 32-bit counter lets the loop end even when x2 is the largest int16_t.
    for (int32_t x = x1; x <= x2; ++x) {
        uint8_t* cell = text_cell_linear(x1, y, x - x1);
        if (cell == nullptr) continue;
        cell[0] = ' ';
        cell[1] = attribute;
    }
}

void screen_cells_reset() {
    current_colours = CurrentColours{};
}
