// Framed boxes of text lines: boxes of lines and of formatted page lines, one-line notes, message
// boxes and the information box of a highlighted menu item. A line that begins with ".l", ".c" or
// ".r" (either case) is left-aligned, centred or right-aligned in its box and the directive is not
// shown; any other line is shown whole, left-aligned. Each box is a window and stays on the screen
// until its caller's window_close; none of them waits for a key. x or y of -1 centres the box (for
// info_box 0 does). A box that is empty or would pass the right edge is refused with 0: nothing
// drawn, no stack entry taken; they do not check the bottom of the screen.
#pragma once

#include <cstdint>

#include "screen/text_format.h"

// The line buffer that every page line is formatted into: at most 255 characters.
constexpr int LINE_BUFFER_SIZE = 256;

// The lines of an information box.
constexpr int INFO_BOX_LINES = 8;

// A box of count lines (each at most 79 characters): one blank column between the frame and the
// text on each side, as wide as its widest line. current_colours stays at the box colours. The
// cursor is kept: hidden while drawing, then given back (a refused box leaves it hidden).
int text_box(int16_t x, int16_t y, uint8_t foreground, uint8_t background, int16_t frame_style,
             int16_t shadow_type, uint8_t shadow_colour, const char* const* lines, int16_t count);

// As text_box, for lines formatted from page lines.
int text_page(int16_t x, int16_t y, uint8_t foreground, uint8_t background, int16_t frame_style,
              int16_t shadow_type, uint8_t shadow_colour, const PageLine* lines, int16_t count);

// A one-line note, the text in its middle row; keeps the cursor as text_box does.
int box_note(int16_t x, int16_t y, uint8_t foreground, uint8_t background, int16_t frame_style,
             int16_t shadow_type, uint8_t shadow_colour, const char* text);

// The widest line that text_page (and text_box) centres with a shadow down and right so that the
// box and its shadow stay inside the screen's frame (its first and last columns); 72 on a screen
// of 80 columns. Its directive (".c") is not counted.
int16_t page_line_room();
// The same for box_message and box_message_coloured, which centre a box of their own; 73 on a
// screen of 80 columns.
int16_t message_line_room();

// A double-framed box with a shadow of up to four lines (absent lines null, given last), in the
// scheme's message colours or in the colours given. 1 when a line is given, whether or not the box
// could be drawn; 0 for none.
int box_message(int16_t x, int16_t y, const char* line1, const char* line2 = nullptr,
                const char* line3 = nullptr, const char* line4 = nullptr);
int box_message_coloured(int16_t x, int16_t y, uint8_t foreground, uint8_t background,
                         const char* line1, const char* line2 = nullptr,
                         const char* line3 = nullptr, const char* line4 = nullptr);

// A box of up to eight lines (absent lines null, present ones first) in the colours of a colour
// type: 1 message, 2 info2, 3 notice, 4 info4, 6 warning, 7 info7, 8 result, any other the current
// colours swapped. x or y of 0 centres it here, -1 lets text_box centre it. current_colours is
// kept. 1 when a line is given; 0 for none.
int info_box(int16_t x, int16_t y, const char* const lines[INFO_BOX_LINES], int16_t colour_type);

// The length of the longest of the first count lines, directives included.
int16_t lines_max_length(const char* const* lines, int16_t count);

// Empties the shared line buffer.
void boxes_reset();
