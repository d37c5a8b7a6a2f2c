// The two colour schemes. With bright backgrounds on, the mono scheme's background 8 is dark grey.
#include "screen/colour_schemes.h"

// One shared set of colour roles is filled by copying one of two constant tables over it whole, so
// nothing of a scheme loaded earlier remains. A load must come before the roles are read, because
// until then they are all 0.
ColourScheme colour_scheme;

namespace {

// In both tables the dim erase pair keeps the screen's background (1 here, 0 in mono) and lowers
// only the foreground, from 15 to 7.
constexpr ColourScheme COLOUR_VALUES = {
    .screen_fg = 15,
    .screen_bg = 1,
    .status_fg = 0,
    .status_bg = 15,
    .menu_fg = 0,
    .menu_bg = 5,
    .menu_hilite_fg = 15,
    .menu_hilite_bg = 13,
    .logo_fg = 15,
    .logo_bg = 4,
    .message_fg = 15,
    .message_bg = 4,
    .notice_fg = 15,
    .notice_bg = 5,
    .warning_fg = 15,
    .warning_bg = 4,
    .result_fg = 15,
    .result_bg = 2,
    .guide_fg = 15,
    .guide_bg = 5,
    .info2_fg = 15,
    .info2_bg = 6,
    .info4_fg = 15,
    .info4_bg = 5,
    .info7_fg = 15,
    .info7_bg = 6,
    .progress_fg = 15,
    .progress_bg = 3,
    .bar_fill = 14,
    .erase_dim_fg = 7,
    .erase_dim_bg = 1,
};

// Most roles share background 8 here, so the menu uses 7 on 0 to let its highlight, 15 on 8, stand
// out.
constexpr ColourScheme MONO_VALUES = {
    .screen_fg = 15,
    .screen_bg = 0,
    .status_fg = 0,
    .status_bg = 15,
    .menu_fg = 7,
    .menu_bg = 0,
    .menu_hilite_fg = 15,
    .menu_hilite_bg = 8,
    .logo_fg = 15,
    .logo_bg = 8,
    .message_fg = 15,
    .message_bg = 8,
    .notice_fg = 15,
    .notice_bg = 8,
    .warning_fg = 15,
    .warning_bg = 8,
    .result_fg = 15,
    .result_bg = 8,
    .guide_fg = 15,
    .guide_bg = 8,
    .info2_fg = 15,
    .info2_bg = 8,
    .info4_fg = 15,
    .info4_bg = 8,
    .info7_fg = 15,
    .info7_bg = 8,
    .progress_fg = 15,
    .progress_bg = 8,
    .bar_fill = 7,
    .erase_dim_fg = 7,
    .erase_dim_bg = 0,
};

}  // namespace

void scheme_load_colour() {
    colour_scheme = COLOUR_VALUES;
}

void scheme_load_mono() {
    colour_scheme = MONO_VALUES;
}

// With every role 0, foreground and background are both black.
void colour_schemes_reset() {
    colour_scheme = ColourScheme{};
}
