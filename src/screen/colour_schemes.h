// The colour roles by which every screen names its colours, filled once at start-up with the colour
// values or the monochrome ones. Only box frames (white) and shadows (black) name colours of their
// own.
#pragma once

#include <cstdint>

struct ColourScheme {
    uint8_t screen_fg, screen_bg;  // whole screen and its border; status-line border redraw
    uint8_t status_fg, status_bg;  // title, version and key prompts on the border rows
    uint8_t menu_fg, menu_bg;      // menu items and box
    uint8_t menu_hilite_fg, menu_hilite_bg;  // the highlighted menu item
    uint8_t logo_fg, logo_bg;                // start-up banner
    uint8_t message_fg, message_bg;          // message boxes; information box type 1
    uint8_t notice_fg, notice_bg;            // one-line notes, the modem found; type 3
    uint8_t warning_fg, warning_bg;          // caution, warning and failure pages; type 6
    uint8_t result_fg, result_bg;            // result boxes; type 8
    uint8_t guide_fg, guide_bg;              // instruction pages
    uint8_t info2_fg, info2_bg;              // information box type 2
    uint8_t info4_fg, info4_bg;              // information box type 4
    uint8_t info7_fg, info7_bg;              // information box type 7
    uint8_t progress_fg, progress_bg;        // progress box text, background and empty bar
    uint8_t bar_fill;                        // filled part of the progress bar
    uint8_t erase_dim_fg, erase_dim_bg;      // dim phase of the flashing erase message
};

extern ColourScheme colour_scheme;

void scheme_load_colour();
void scheme_load_mono();

// Puts colour_scheme back to its start value (all 0, before a scheme is loaded).
void colour_schemes_reset();
