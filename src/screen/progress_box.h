// The frame of a progress display: a title line, a bar inside a small single frame, and an optional
// second line. The caller fills the bar and writes its changing figures into the box at the
// positions it gets back. The cursor is neither kept nor given back: it is left where the drawing
// ended.
#pragma once

#include <cstdint>

// The widest bar a progress box grants.
constexpr int16_t PROGRESS_BAR_MAX = 64;

// Where the parts of a progress box lie.
struct ProgressLayout {
    int16_t title_column, title_row;
    int16_t bar_column, bar_row;        // the first bar cell
    int16_t second_column, second_row;  // the title's position when there is no second line
    int16_t bar_width;
};

// Draws the box in the colours given (its bar frame too) and fills *layout. x or y of -1 centres
// it. 1 drawn; 0 refused (empty, or past the right edge), nothing drawn and *layout unchanged.
int box_progress(int16_t x, int16_t y, uint8_t foreground, uint8_t background, int16_t frame_style,
                 int16_t shadow_type, uint8_t shadow_colour, const char* title,
                 const char* second_line, int16_t bar_width, ProgressLayout* layout);
