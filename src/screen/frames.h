// Frames in four styles, cleared areas, and horizontal and vertical lines that join the frames
// they meet. All of them draw through the cursor primitives in current_colours.
#pragma once

#include <cstdint>

// Every box frame is drawn white on the box's background, in both colour schemes.
constexpr uint8_t FRAME_FG = 15;

// The frame style now selected and its six glyphs.
struct FrameGlyphs {
    int16_t style;  // 1 single, 2 double, 3 slash and asterisk, 0 blank
    uint8_t top_left;
    uint8_t horizontal;
    uint8_t top_right;
    uint8_t bottom_left;
    uint8_t bottom_right;
    uint8_t vertical;
};

extern FrameGlyphs frame_glyphs;

// Loads frame_glyphs for a style; any style but 1, 2 and 3 is recorded as 0 (blanks).
void frame_style_select(int16_t style);
// Selects the style and draws the border of the rectangle; the inside is not touched.
void frame_draw(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t style);
// The glyphs of a rectangle's border, and how it is walked: the top-left corner, a run along the
// top, the top-right corner; both sides of every further row; the bottom-right corner, the
// bottom-left one and a run along the bottom. With keep_background each glyph is drawn in the
// current foreground over the background already there (shadows), else in current_colours.
struct BorderGlyphs {
    uint8_t top_left, top, top_right, bottom_left, bottom, bottom_right, side;
};
void border_draw(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const BorderGlyphs& glyphs,
                 bool keep_background);

// Fills the rectangle with spaces.
void area_clear(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// A vertical line when x1 = x2, else a horizontal one when y1 = y2, in the selected style; where it
// meets or crosses a frame line the proper junction glyph is drawn. Returns 1; 0 for a line that is
// neither, with nothing drawn. A line of one cell draws nothing.
int line_draw(int16_t x1, int16_t y1, int16_t x2, int16_t y2);

// Puts frame_glyphs back to the single style of the start.
void frames_reset();
