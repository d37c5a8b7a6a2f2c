// The code page 437 table: the glyphs the program draws with, and the table's consistency.
#include <gtest/gtest.h>

#include <set>

#include "host/cp437.h"

namespace {

TEST(Cp437, FrameBlockAndControlGlyphs) {
    struct Case {
        uint8_t code;
        char32_t unicode;
    };
    const Case cases[] = {
        {0xC9, U'╔'}, {0xCD, U'═'}, {0xBB, U'╗'},      {0xBA, U'║'}, {0xC8, U'╚'}, {0xBC, U'╝'},
        {0xDA, U'┌'}, {0xC4, U'─'}, {0xBF, U'┐'},      {0xB3, U'│'}, {0xC0, U'└'}, {0xD9, U'┘'},
        {0xC7, U'╟'}, {0xB6, U'╢'}, {0xCE, U'╬'},      {0xD8, U'╪'}, {0xC5, U'┼'}, {0xD1, U'╤'},
        {0xDB, U'█'}, {0xDC, U'▄'}, {0xDF, U'▀'},      {0xB0, U'░'}, {0xB1, U'▒'}, {0xB2, U'▓'},
        {0x01, U'☺'}, {0x10, U'►'}, {0x11, U'◄'},      {0x18, U'↑'}, {0x19, U'↓'}, {0x1E, U'▲'},
        {0x7F, U'⌂'}, {0xFB, U'√'}, {0xFE, U'■'},      {0x82, U'é'}, {0xE1, U'ß'}, {0x9E, U'₧'},
        {0x00, U' '}, {0x20, U' '}, {0xFF, U'\u00A0'}, {'A', U'A'},  {'~', U'~'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::cp437_unicode(c.code), c.unicode) << std::hex << int(c.code);
}

TEST(Cp437, EveryCodeButNulHasItsOwnCharacterBothWays) {
    std::set<char32_t> seen;
    for (int c = 1; c < 256; ++c) {
        const char32_t u = host::cp437_unicode(static_cast<uint8_t>(c));
        EXPECT_TRUE(seen.insert(u).second) << "code " << std::hex << c << " repeats U+" << int(u);
        EXPECT_EQ(host::cp437_from_unicode(u), c) << std::hex << c;
    }
    EXPECT_EQ(host::cp437_from_unicode(U'€'), -1);
}

TEST(Cp437, Utf8Encoding) {
    std::string text;
    for (char32_t u : {U'A', U'é', U'╔', U'\U0001F600'})
        host::utf8_append(text, u);
    EXPECT_EQ(text, "A\xc3\xa9\xe2\x95\x94\xf0\x9f\x98\x80");
}

}  // namespace
