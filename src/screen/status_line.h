// Status lines: a formatted text written into a border row of the screen, the title and version at
// start-up and the key prompts on the last row. Callers set current_colours to the status colours
// first.
#pragma once

#include <cstdint>

constexpr int STATUS_BUFFER_SIZE = 256;

// Status text alignments; any other value is left.
constexpr int16_t STATUS_RIGHT = 1;
constexpr int16_t STATUS_CENTRE = 2;
constexpr int16_t STATUS_LEFT = 0;

// Formats the text (bounded by the status buffer) and writes it on the row in current_colours. With
// redraw 1 the plain double border is drawn again under it first, columns 1 to the last but one, in
// the screen colours, which erases the previous text. A text of the last column's length or more is
// cut to the columns less two.
// (No format attribute: the prompt is cleared with an empty format, which the compiler would flag.)
void status_line(int16_t row, int16_t alignment, int16_t redraw, const char* format, ...);

// The status prompts that many screens share.
inline constexpr char PRESS_ANY_KEY[] = " Press any Key To Exit ";
inline constexpr char PLEASE_WAIT[] = " Please Wait ";

// current_colours becomes the scheme's status colours, in which every status text is drawn.
void status_colours_set();
// The last row put back to the plain border, erasing the text on it (current_colours unchanged).
void status_clear();

// Empties the status buffer.
void status_line_reset();
