// Frames, cleared areas and joining lines, cell by cell through the video BIOS.
#include "screen/frames.h"

#include <utility>

#include "screen/draw_cursor.h"

namespace {

// Code page 437 line glyphs.
constexpr uint8_t SINGLE_VERTICAL = 0xB3;
constexpr uint8_t SINGLE_HORIZONTAL = 0xC4;
constexpr uint8_t DOUBLE_VERTICAL = 0xBA;
constexpr uint8_t DOUBLE_HORIZONTAL = 0xCD;
constexpr uint8_t ASTERISK = 0x2A;

constexpr FrameGlyphs FRAME_STYLES[] = {
    {0, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
    {1, 0xDA, 0xC4, 0xBF, 0xC0, 0xD9, 0xB3},
    {2, 0xC9, 0xCD, 0xBB, 0xC8, 0xBC, 0xBA},
    {3, 0x2F, 0x2A, 0x5C, 0x5C, 0x2F, 0x2A},
};

}  // namespace

FrameGlyphs frame_glyphs = FRAME_STYLES[1];

namespace {

// The glyph of one cell of a line by the character found there: the rows are the start, middle
// and end cell of the line; the columns the style, 1, 2, 3 and any other.
enum LineCell { LINE_START, LINE_MIDDLE, LINE_END };
using JunctionTable = uint8_t[3][4];

// The junctions of a line with the lines it crosses: a double one, a single one, anything else.
struct LineJunctions {
    uint8_t double_line, single_line;
    JunctionTable over_double, over_single, plain;
};

// A horizontal line over verticals.
constexpr LineJunctions HORIZONTAL_JUNCTIONS = {
    DOUBLE_VERTICAL,
    SINGLE_VERTICAL,
    {{0xC7, 0xCC, 0x2A, 0xBA}, {0xD7, 0xCE, 0x2A, 0xBA}, {0xB6, 0xB9, 0x2A, 0xBA}},
    {{0xC3, 0xC6, 0x2A, 0xB3}, {0xC5, 0xD8, 0x2A, 0xB3}, {0xB4, 0xB5, 0x2A, 0xB3}},
    {{0xC4, 0xCD, 0x2A, 0x20}, {0xC4, 0xCD, 0x2A, 0x20}, {0xC4, 0xCD, 0x2A, 0x20}},
};

// A vertical line over horizontals.
constexpr LineJunctions VERTICAL_JUNCTIONS = {
    DOUBLE_HORIZONTAL,
    SINGLE_HORIZONTAL,
    {{0xD1, 0xCB, 0x2A, 0xCD}, {0xD8, 0xCE, 0x2A, 0xCD}, {0xCF, 0xCA, 0x2A, 0xCD}},
    {{0xC2, 0xD2, 0x2A, 0xC4}, {0xC5, 0xD7, 0x2A, 0xC4}, {0xC1, 0xD0, 0x2A, 0xC4}},
    {{0xB3, 0xBA, 0x2A, 0x20}, {0xB3, 0xBA, 0x2A, 0x20}, {0xB3, 0xBA, 0x2A, 0x20}},
};

uint8_t junction_glyph(const LineJunctions& junctions, uint8_t found, LineCell cell) {
    const int style = frame_glyphs.style == 0 ? 3 : frame_glyphs.style - 1;
    if (found == ASTERISK) return ASTERISK;
    if (found == junctions.double_line) return junctions.over_double[cell][style];
    if (found == junctions.single_line) return junctions.over_single[cell][style];
    return junctions.plain[cell][style];
}

void run_at(int16_t x, int16_t y, uint8_t glyph, int16_t count) {
    cursor_goto(y, x);
    cursor_put_run(glyph, count);
}

// Cells first to last of a line, each drawn by what is found under it.
template <typename Place>
void line_cells(int16_t first, int16_t last, const LineJunctions& junctions, Place place) {
    for (int32_t i = first; i <= last; ++i) {
        place(static_cast<int16_t>(i));
        LineCell cell = i == first ? LINE_START : i == last ? LINE_END : LINE_MIDDLE;
        cursor_put_char(junction_glyph(junctions, cursor_read_char(), cell));
    }
}

}  // namespace

void frame_style_select(int16_t style) {
    frame_glyphs = style >= 1 && style <= 3 ? FRAME_STYLES[style] : FRAME_STYLES[0];
}

void border_draw(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const BorderGlyphs& glyphs,
                 bool keep_background) {
    auto glyph_at = [keep_background](int16_t x, int16_t y, uint8_t glyph) {
        cursor_goto(y, x);
        keep_background ? cursor_put_char_keep_bg(glyph) : cursor_put_char(glyph);
    };
    auto run_from = [keep_background](int16_t x, int16_t y, uint8_t glyph, int16_t count) {
        cursor_goto(y, x);
        keep_background ? cursor_put_run_keep_bg(glyph, count) : cursor_put_run(glyph, count);
    };
    const int16_t inner = static_cast<int16_t>(x2 - x1 - 1);
    const int16_t after_left = static_cast<int16_t>(x1 + 1);
    glyph_at(x1, y1, glyphs.top_left);
    run_from(after_left, y1, glyphs.top, inner);
    glyph_at(x2, y1, glyphs.top_right);
    for (int32_t r = y1 + 1; r <= y2; ++r) {
        glyph_at(x1, static_cast<int16_t>(r), glyphs.side);
        glyph_at(x2, static_cast<int16_t>(r), glyphs.side);
    }
    glyph_at(x2, y2, glyphs.bottom_right);
    glyph_at(x1, y2, glyphs.bottom_left);
    run_from(after_left, y2, glyphs.bottom, inner);
}

void frame_draw(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t style) {
    frame_style_select(style);
    const FrameGlyphs& f = frame_glyphs;
    border_draw(x1, y1, x2, y2,
                BorderGlyphs{f.top_left, f.horizontal, f.top_right, f.bottom_left, f.horizontal,
                             f.bottom_right, f.vertical},
                false);
}

void area_clear(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    for (int32_t y = y1; y <= y2; ++y) {
        run_at(x1, static_cast<int16_t>(y), ' ', static_cast<int16_t>(x2 - x1 + 1));
    }
}

int line_draw(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (x1 == x2) {
        if (y1 == y2) return 1;
        line_cells(y1, y2, VERTICAL_JUNCTIONS, [x1](int16_t y) { cursor_goto(y, x1); });
        return 1;
    }
    if (y1 == y2) {
        line_cells(x1, x2, HORIZONTAL_JUNCTIONS, [y1](int16_t x) { cursor_goto(y1, x); });
        return 1;
    }
    return 0;
}

void frames_reset() {
    frame_glyphs = FRAME_STYLES[1];
}
