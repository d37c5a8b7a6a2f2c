// The window stack over the text memory, window shadows, and the opening of a framed box.
#include "screen/windows.h"

#include <cstdlib>

#include "machine/video_services.h"
#include "screen/draw_cursor.h"
#include "screen/frames.h"
#include "screen/screen_cells.h"

// Keeps what lies under each window so that closing can put it back. window_open works out the
// window and shadow rectangles from the shadow type, checks both, saves one rectangle covering
// them and only then draws the shadow; framed_box_open paints the box over that. window_close
// copies the newest saved rectangle back, so overlapping windows must be closed in the reverse
// order of opening.
WindowStack window_stack;

namespace {

constexpr uint8_t FULL_BLOCK = 0xDB;
// The half blocks make the shadow's outer horizontal edge half a row deep.
constexpr uint8_t LOWER_HALF_BLOCK = 0xDC;
constexpr uint8_t UPPER_HALF_BLOCK = 0xDF;

// What a shadow type saves and shades, as offsets from the window's corners, and its glyphs.
struct ShadowShape {
    int8_t save_dx1, save_dy1, save_dx2, save_dy2;
    int8_t shade_dx, shade_dy;  // the shadow rectangle is the window moved by these
    uint8_t top, side, bottom;
};

// Indexed by shadow type, so the order must match the SHADOW_ constants. For type 2, a window
// (10,5)-(30,12) saves (9,5)-(30,13) and shades (9,6)-(29,13).
constexpr ShadowShape SHADOW_SHAPES[] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 1, 1, 1, 1, FULL_BLOCK, FULL_BLOCK, UPPER_HALF_BLOCK},      // down and right
    {-1, 0, 0, 1, -1, 1, FULL_BLOCK, FULL_BLOCK, UPPER_HALF_BLOCK},    // down and left
    {-1, -1, 0, 0, -1, -1, LOWER_HALF_BLOCK, FULL_BLOCK, FULL_BLOCK},  // up and left
    {0, -1, 1, 0, 1, -1, LOWER_HALF_BLOCK, FULL_BLOCK, FULL_BLOCK},    // up and right
};

// An unknown type gets the all-zero shape, so the window is saved without a margin.
const ShadowShape& shadow_shape(int16_t shadow_type) {
    return shadow_type >= 1 && shadow_type <= 4 ? SHADOW_SHAPES[shadow_type] : SHADOW_SHAPES[0];
}

struct Rect {
    int16_t x1, y1, x2, y2;
};

Rect moved(Rect r, int dx1, int dy1, int dx2, int dy2) {
    return Rect{static_cast<int16_t>(r.x1 + dx1), static_cast<int16_t>(r.y1 + dy1),
                static_cast<int16_t>(r.x2 + dx2), static_cast<int16_t>(r.y2 + dy2)};
}

// Tests each corner by itself; an inverted rectangle passes here and is refused by
// screen_save_rect.
bool on_screen(Rect r) {
    const int last_column = static_cast<int16_t>(screen_metrics.last_column);
    const int last_row = static_cast<int16_t>(screen_metrics.last_row);
    auto column_ok = [&](int x) { return x >= 0 && x <= last_column; };
    auto row_ok = [&](int y) { return y >= 0 && y <= last_row; };
    return column_ok(r.x1) && column_ok(r.x2) && row_ok(r.y1) && row_ok(r.y2);
}

// Copies the cells of an entry's rectangle between text memory and its block.
template <typename Copy>
void saved_cells(const SavedRect& entry, Copy copy) {
    uint8_t* block = entry.cells;
    for (int32_t y = entry.y1; y <= entry.y2; ++y) {
        // The block advances even for a cell outside text memory, so the cells after it keep their
        // places in the block.
        for (int32_t x = entry.x1; x <= entry.x2; ++x, block += 2) {
            uint8_t* cell = text_cell_at(static_cast<int16_t>(x), static_cast<int16_t>(y));
            if (cell != nullptr) copy(cell, block);
        }
    }
}

}  // namespace

int screen_save_rect(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    // Saving fills the lowest gap and closing empties the highest entry, so the occupied entries
    // stay contiguous from 0 and the newest is the top one.
    int free_entry = 0;
    while (free_entry < WINDOW_STACK_SIZE && window_stack.entries[free_entry].cells != nullptr) {
        ++free_entry;
    }
    if (free_entry == WINDOW_STACK_SIZE) return 0;
    // The block's size is a 16-bit count of bytes; a rectangle that is empty, inverted or too big
    // for that is refused as the allocation would refuse it.
    const int32_t width = int32_t{x2} - x1 + 1;
    const int32_t height = int32_t{y2} - y1 + 1;
    // A full 80 by 25 screen needs 4000 bytes; the limit allows 32767 cells.
    if (width < 1 || height < 1 || width * height * 2 > 0xFFFF) return 0;
    auto* cells = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(width * height), 2));
    if (cells == nullptr) return 0;
    SavedRect& entry = window_stack.entries[free_entry];
    // Filled in before the copy, because saved_cells reads the rectangle and the block from the
    // entry.
    entry = SavedRect{cells, x1, y1, x2, y2};
    saved_cells(entry, [](const uint8_t* cell, uint8_t* saved) {
        saved[0] = cell[0];
        saved[1] = cell[1];
    });
    return 1;
}

int window_close() {
    int top = WINDOW_STACK_SIZE - 1;
    while (top >= 0 && window_stack.entries[top].cells == nullptr)
        --top;
    if (top < 0) return 0;
    SavedRect& entry = window_stack.entries[top];
    saved_cells(entry, [](uint8_t* cell, const uint8_t* saved) {
        cell[0] = saved[0];
        cell[1] = saved[1];
    });
    std::free(entry.cells);
    // The null pointer marks the entry free for the next save.
    entry = SavedRect{};
    return 1;
}

int window_open(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t shadow_type,
                uint8_t shadow_colour) {
    const ShadowShape& shape = shadow_shape(shadow_type);
    const Rect window{x1, y1, x2, y2};
    const Rect saved =
        moved(window, shape.save_dx1, shape.save_dy1, shape.save_dx2, shape.save_dy2);
    const Rect shade =
        moved(window, shape.shade_dx, shape.shade_dy, shape.shade_dx, shape.shade_dy);
    // Both rectangles are checked before anything is saved, so a refusal leaves the screen and the
    // stack as they were.
    if (!on_screen(saved) || !on_screen(shade)) return 0;
    if (screen_save_rect(saved.x1, saved.y1, saved.x2, saved.y2) != 1) return 0;
    if (shadow_type != SHADOW_NONE) {
        // The shadow is a whole border, part of which runs inside the window, so the window's
        // contents must be painted after this. A type above 4 or below 0 also gets here, and
        // shadow_draw refuses it.
        shadow_draw(shade.x1, shade.y1, shade.x2, shade.y2, shadow_type, shadow_colour);
    }
    return 1;
}

int shadow_draw(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t shadow_type,
                uint8_t shadow_colour) {
    if (shadow_type < 1 || shadow_type > 4) return 0;
    const ShadowShape& shape = SHADOW_SHAPES[shadow_type];
    // Only the foreground is changed, and it is not put back; a caller that draws afterwards must
    // set its own colours.
    current_colours.foreground = shadow_colour;
    border_draw(x1, y1, x2, y2,
                BorderGlyphs{shape.top, shape.top, shape.top, shape.bottom, shape.bottom,
                             shape.bottom, shape.side},
                true);
    return 1;
}

void framed_box_open(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t foreground,
                     uint8_t background, int16_t frame_style, int16_t shadow_type,
                     uint8_t shadow_colour) {
    window_open(x1, y1, x2, y2, shadow_type, shadow_colour);
    // Set after window_open, whose shadow changes the current foreground, and before the clearing
    // and the frame.
    current_colours = CurrentColours{FRAME_FG, background};
    area_clear(x1, y1, x2, y2);
    frame_draw(x1, y1, x2, y2, frame_style);
    current_colours = CurrentColours{foreground, background};
}

void windows_reset() {
    for (SavedRect& entry : window_stack.entries) {
        // Freeing a null pointer does nothing, so free entries need no test, and a second reset is
        // harmless.
        std::free(entry.cells);
        entry = SavedRect{};
    }
}
