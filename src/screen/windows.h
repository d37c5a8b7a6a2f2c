// Windows over saved screen rectangles: a stack of up to ten saved rectangles, opening a window
// with its drop shadow and closing it again, which puts back exactly what lay beneath.
#pragma once

#include <cstdint>

constexpr int WINDOW_STACK_SIZE = 10;

// One saved rectangle: its cells row by row from (x1, y1), character and attribute each, as text
// memory held them. An entry whose cells pointer is null is free.
struct SavedRect {
    uint8_t* cells;
    int16_t x1, y1, x2, y2;
};

// A save takes the free entry with the lowest index, a close the occupied one with the highest. The
// stack owns the heap blocks of the cells: the program's only heap.
struct WindowStack {
    SavedRect entries[WINDOW_STACK_SIZE];
};

extern WindowStack window_stack;

// Saves the rectangle's cells. 1 saved; 0 no free entry or no memory, nothing changed.
int screen_save_rect(int16_t x1, int16_t y1, int16_t x2, int16_t y2);

// Shadow types: the side on which the shadow falls.
constexpr int16_t SHADOW_NONE = 0;
constexpr int16_t SHADOW_DOWN_RIGHT = 1;
constexpr int16_t SHADOW_DOWN_LEFT = 2;
constexpr int16_t SHADOW_UP_LEFT = 3;
constexpr int16_t SHADOW_UP_RIGHT = 4;

// Saves the window with the cells its shadow will cover and draws the shadow (types 1 to 4; any
// other type has none). 1 done; 0 refused when a corner of the window or of its shadow lies off the
// screen or the save fails, nothing saved or drawn.
int window_open(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t shadow_type,
                uint8_t shadow_colour);

// Restores the top saved rectangle and frees it. 1 done; 0 the stack was empty.
int window_close();

// Draws the shadow glyphs of a shadow rectangle in the shadow colour over the backgrounds already
// there; the current foreground stays the shadow colour. 0 for a type other than 1 to 4, else 1.
int shadow_draw(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t shadow_type,
                uint8_t shadow_colour);

// Opens a framed box the one way every box and menu is opened: the window with its shadow, then the
// inside cleared and the frame drawn in FRAME_FG on the background (painted also when the window
// was refused), and current_colours left at the text colours.
void framed_box_open(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t foreground,
                     uint8_t background, int16_t frame_style, int16_t shadow_type,
                     uint8_t shadow_colour);

// Frees every saved rectangle without restoring it.
void windows_reset();
