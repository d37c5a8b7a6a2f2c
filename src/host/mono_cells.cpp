#include "host/mono_cells.h"

namespace host {
namespace {

// The grey that a monochrome VGA's summing gives each colour (30% red, 59% green, 11% blue of the
// colour's DAC levels), in four steps: below 10 of 63 black, below 32 dark, below 55 light.
// Blue is nearly black there, so the colour scheme's blue screen reads as a black one.
constexpr int GREY[16] = {
    0, 0, 1, 1, 1, 1, 1, 2,  // black blue green cyan red magenta brown light-grey
    1, 1, 2, 2, 2, 2, 3, 3,  // dark-grey bright: blue green cyan red magenta, yellow, white
};

using L = MonoLook;
constexpr L B = L::blank, BR = L::blank_reverse, D = L::dim, N = L::normal, H = L::bold,
            R = L::reverse;

// By foreground grey (rows) and background grey (columns): black, dark, light, white.
// Text: a background of dark grey or lighter is reverse video, and text on it shows dark. White
// text on light grey would vanish in reverse, so it shows bright on dark (the colour scheme's menu
// highlight, white on bright magenta, beside its items, black on magenta).
constexpr L TEXT[4][4] = {
    {B, R, R, R},
    {D, BR, R, R},
    {N, R, BR, R},
    {H, R, H, BR},
};
// Block glyphs: the brighter colour shows light. A bar's fill (light or white blocks on a dark
// background) is the bright part, its empty cells (dark grey blocks on black) the dim one, and a
// black shadow on black shows nothing.
constexpr L BLOCK[4][4] = {
    {B, R, R, R},
    {D, BR, R, R},
    {N, N, BR, R},
    {H, H, H, BR},
};

}  // namespace

bool mono_block_glyph(uint8_t c) {
    return c >= 0xDB && c <= 0xDF;  // full, lower half, left half, right half, upper half
}

int mono_grey(int colour) {
    return GREY[colour & 0x0F];
}

MonoLook mono_look(uint8_t character, uint8_t attribute) {
    const int fg = mono_grey(attribute & 0x0F), bg = mono_grey(attribute >> 4);
    return mono_block_glyph(character) ? BLOCK[fg][bg] : TEXT[fg][bg];
}

}  // namespace host
