// The start-up banner's artwork: the maker's name in block letters, the company and rights lines,
// and a star at the right end, between a blank line above and below.
//
// The art is drawn here in plain characters and turned into code page 437 glyphs when the program
// is built: '#' a full block, '|' and '-' the single-line frame glyphs, '@' the sun at the star's
// centre.
#include "driver/guidance_pages.h"

namespace {

constexpr const char* LOGO_ART[LOGO_ART_LINES] = {
    "                                                                .       ",
    "  #####   ###   ####   #   #  #####  #   #  #####  #   #   \\    |    /  ",
    "    #    #   #  #   #  #   #  #      ##  #    #     # #      \\  |  /    ",
    "    #    #####  ####   #   #  ####   # # #    #      #         \\|/      ",
    "    #    #   #  #  #    # #   #      #  ##    #     # #   ------@------ ",
    "    #    #   #  #   #    #    #####  #   #  #####  #   #       /|\\      ",
    "                                                             /  |  \\    ",
    "  T A R V E N I X   T E C H N O L O G I E S                /    |    \\  ",
    "  (C) 1995 Tarvenix Technologies. All Rights Reserved.          '       ",
};

constexpr char glyph(char c) {
    switch (c) {
        case '#':
            return '\xDB';
        case '|':
            return '\xB3';
        case '-':
            return '\xC4';
        case '@':
            return '\x0F';
        default:
            return c;
    }
}

struct LogoArt {
    char lines[LOGO_ART_LINES][LOGO_ART_WIDTH + 1];
};

constexpr LogoArt logo_glyphs() {
    LogoArt art{};
    for (int line = 0; line < LOGO_ART_LINES; ++line) {
        for (int i = 0; i < LOGO_ART_WIDTH && LOGO_ART[line][i] != '\0'; ++i)
            art.lines[line][i] = glyph(LOGO_ART[line][i]);
    }
    return art;
}

constexpr bool logo_lines_full() {
    for (const char* line : LOGO_ART) {
        int length = 0;
        while (line[length] != '\0')
            ++length;
        if (length != LOGO_ART_WIDTH) return false;
    }
    return true;
}
// Every art line is as wide as the box holds, so the banner is 76 cells wide with its frame.
static_assert(logo_lines_full());

constexpr LogoArt LOGO_GLYPHS = logo_glyphs();

}  // namespace

const char* const LOGO[LOGO_LINES] = {
    " ",
    LOGO_GLYPHS.lines[0],
    LOGO_GLYPHS.lines[1],
    LOGO_GLYPHS.lines[2],
    LOGO_GLYPHS.lines[3],
    LOGO_GLYPHS.lines[4],
    LOGO_GLYPHS.lines[5],
    LOGO_GLYPHS.lines[6],
    LOGO_GLYPHS.lines[7],
    LOGO_GLYPHS.lines[8],
    " ",
};
