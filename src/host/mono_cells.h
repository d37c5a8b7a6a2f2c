// How a cell of the VGA text screen reads on a monochrome PC monitor, in the few renditions a
// terminal without colours has: blank, dim, normal, bold, each in normal or reverse video.
//
// A monochrome monitor shows each of the 16 colours as a grey; the mono colour scheme builds its
// screens from black, dark grey, light grey and white. A terminal has only two background
// levels, so a dark grey or lighter background shows in reverse video (boxes and the menu's
// highlight stand out from the black screen), while a foreground on a black background keeps its
// intensity. Block glyphs (the progress bar, shadows) are pictures, not text: the brighter of
// their two colours must be the one that shows light, so a light block on a dark grey background
// is drawn in normal video, where text of those colours is drawn reversed.
#pragma once

#include <cstdint>

namespace host {

enum class MonoLook : uint8_t { blank, blank_reverse, dim, normal, bold, reverse };

// The grey of a VGA colour (0..15) on a monochrome monitor: 0 black, 1 dark, 2 light, 3 white.
int mono_grey(int colour);
// How a cell with this code page 437 character and attribute (background x 16 + foreground,
// bright backgrounds) is drawn.
MonoLook mono_look(uint8_t character, uint8_t attribute);
// The full and half blocks, drawn as pictures.
bool mono_block_glyph(uint8_t character);

}  // namespace host
