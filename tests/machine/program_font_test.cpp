// The program's font: its layout in code page 437 and the line-drawing glyphs that must meet the
// glyphs beside them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "machine/video_services.h"

namespace {

const uint8_t* glyph(int c) {
    return &PROGRAM_FONT[c * PROGRAM_FONT_HEIGHT];
}

bool lit(int c, int column, int row) {
    return (glyph(c)[row] & (0x80 >> column)) != 0;
}

bool blank(int c) {
    for (size_t row = 0; row < PROGRAM_FONT_HEIGHT; ++row) {
        if (glyph(c)[row] != 0) return false;
    }
    return true;
}

TEST(ProgramFont, BlanksBlocksAndMarksWhereCodePage437HasThem) {
    EXPECT_EQ(PROGRAM_FONT.size(), 4096u);
    EXPECT_TRUE(blank(0x00));
    EXPECT_TRUE(blank(0x20));
    EXPECT_TRUE(blank(0xFF));
    for (size_t row = 0; row < 16; ++row) {
        EXPECT_EQ(glyph(0xDB)[row], 0xFF) << "full block";
        EXPECT_EQ(glyph(0xDC)[row], row < 8 ? 0x00 : 0xFF) << "lower half";
        EXPECT_EQ(glyph(0xDF)[row], row < 8 ? 0xFF : 0x00) << "upper half";
        EXPECT_EQ(glyph(0xDD)[row], 0xF0) << "left half";
        EXPECT_EQ(glyph(0xDE)[row], 0x0F) << "right half";
    }
    EXPECT_FALSE(blank(0xFB)) << "check mark";
}

TEST(ProgramFont, EveryOtherGlyphIsDrawnAndNoTwoAreAlike) {
    std::set<std::vector<uint8_t>> seen;
    for (int c = 1; c < 255; ++c) {
        if (c == 0x20) continue;
        EXPECT_FALSE(blank(c)) << "glyph " << c;
        EXPECT_TRUE(seen.insert(std::vector<uint8_t>(glyph(c), glyph(c) + 16)).second)
            << "glyph " << c << " repeats another";
    }
}

TEST(ProgramFont, ShadesGrowDarker) {
    auto pixels = [](int c) {
        int n = 0;
        for (size_t row = 0; row < 16; ++row)
            n += __builtin_popcount(glyph(c)[row]);
        return n;
    };
    EXPECT_LT(pixels(0xB0), pixels(0xB1));
    EXPECT_LT(pixels(0xB1), pixels(0xB2));
    EXPECT_LT(pixels(0xB2), pixels(0xDB));
}

// The arms of the line glyphs B3h to DAh as code page 437 draws them: up, down, left, right, each
// 0 none, 1 single, 2 double.
struct Arms {
    int c;
    const char* udlr;
};
const Arms LINE_GLYPHS[] = {
    {0xB3, "1100"}, {0xB4, "1110"}, {0xB5, "1120"}, {0xB6, "2210"}, {0xB7, "0210"}, {0xB8, "0120"},
    {0xB9, "2220"}, {0xBA, "2200"}, {0xBB, "0220"}, {0xBC, "2020"}, {0xBD, "2010"}, {0xBE, "1020"},
    {0xBF, "0110"}, {0xC0, "1001"}, {0xC1, "1011"}, {0xC2, "0111"}, {0xC3, "1101"}, {0xC4, "0011"},
    {0xC5, "1111"}, {0xC6, "1102"}, {0xC7, "2201"}, {0xC8, "2002"}, {0xC9, "0202"}, {0xCA, "2022"},
    {0xCB, "0222"}, {0xCC, "2202"}, {0xCD, "0022"}, {0xCE, "2222"}, {0xCF, "1022"}, {0xD0, "2011"},
    {0xD1, "0122"}, {0xD2, "0211"}, {0xD3, "2001"}, {0xD4, "1002"}, {0xD5, "0102"}, {0xD6, "0201"},
    {0xD7, "2211"}, {0xD8, "1122"}, {0xD9, "1010"}, {0xDA, "0101"},
};

// The lit positions along one edge of a glyph.
std::set<int> edge(int c, bool vertical_edge, int at) {
    std::set<int> positions;
    for (int i = 0; i < (vertical_edge ? 16 : 8); ++i) {
        if (vertical_edge ? lit(c, at, i) : lit(c, i, at)) positions.insert(i);
    }
    return positions;
}

TEST(ProgramFont, LineGlyphsMeetTheirNeighboursAtTheEdges) {
    // A single line crosses an edge at the centre (column 3, row 7), a double one a pixel either
    // side of it; so any two glyphs whose arms face each other join.
    const std::set<int> none, single_column{3}, double_column{2, 4}, single_row{7},
        double_row{6, 8};
    auto columns = [&](char w) {
        return w == '0' ? none : w == '1' ? single_column : double_column;
    };
    auto rows = [&](char w) { return w == '0' ? none : w == '1' ? single_row : double_row; };
    for (const Arms& g : LINE_GLYPHS) {
        EXPECT_EQ(edge(g.c, false, 0), columns(g.udlr[0])) << std::hex << g.c << " top";
        EXPECT_EQ(edge(g.c, false, 15), columns(g.udlr[1])) << std::hex << g.c << " bottom";
        EXPECT_EQ(edge(g.c, true, 0), rows(g.udlr[2])) << std::hex << g.c << " left";
        EXPECT_EQ(edge(g.c, true, 7), rows(g.udlr[3])) << std::hex << g.c << " right";
    }
}

TEST(ProgramFont, DoubleCornersClose) {
    // The outer line of a double corner turns into the outer line of its other arm.
    EXPECT_TRUE(lit(0xC9, 2, 6) && lit(0xC9, 7, 6) && lit(0xC9, 4, 8) && !lit(0xC9, 3, 7));
    EXPECT_TRUE(lit(0xBC, 4, 8) && lit(0xBC, 0, 8) && lit(0xBC, 2, 6) && !lit(0xBC, 3, 7));
    EXPECT_TRUE(lit(0xCE, 2, 6) && lit(0xCE, 4, 8) && !lit(0xCE, 3, 6) && !lit(0xCE, 3, 7));
}

}  // namespace
