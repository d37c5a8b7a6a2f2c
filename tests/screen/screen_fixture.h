// The fixture of the toolkit's tests: a fresh machine with the toolkit at its start values, and
// short names for reading the screen.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/video_services.h"
#include "pc/vga.h"
#include "screen/toolkit.h"
#include "support/screen_harness.h"
#include "support/toolkit_harness.h"

class ToolkitTest : public ::testing::Test {
  protected:
    void SetUp() override { test_support::toolkit_start(); }
    void TearDown() override { test_support::toolkit_stop(); }

    static uint8_t ch(int x, int y) { return test_support::screen_char(x, y); }
    static uint8_t attr(int x, int y) { return test_support::screen_attr(x, y); }
    // n characters of row y from column x.
    static std::string text(int x, int y, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>(ch(x + i, y));
        return s;
    }
};

// A box's rectangle, with inclusive corners.
struct Box {
    int x1, y1, x2, y2;
};

// The text memory as it was at one moment.
struct ScreenCells {
    std::vector<uint8_t> bytes;
    static ScreenCells now() { return ScreenCells{{pc::vga_text(), pc::vga_text() + 4000}}; }
    uint8_t ch(int x, int y) const { return bytes[(y * 80 + x) * 2]; }
    uint8_t attr(int x, int y) const { return bytes[(y * 80 + x) * 2 + 1]; }
    bool operator==(const ScreenCells&) const = default;
};

// Asserts the frame of a box in a style (1 single, 2 double) and its attribute.
inline void expect_frame(const ScreenCells& s, const Box& b, int style, uint8_t attribute,
                         const std::string& what) {
    const uint8_t single[] = {0xDA, 0xC4, 0xBF, 0xC0, 0xD9, 0xB3};
    const uint8_t twin[] = {0xC9, 0xCD, 0xBB, 0xC8, 0xBC, 0xBA};
    const uint8_t* g = style == 2 ? twin : single;
    auto screen_char = [&s](int x, int y) { return s.ch(x, y); };
    auto screen_attr = [&s](int x, int y) { return s.attr(x, y); };
    EXPECT_EQ(screen_char(b.x1, b.y1), g[0]) << what << " top left";
    EXPECT_EQ(screen_char(b.x2, b.y1), g[2]) << what << " top right";
    EXPECT_EQ(screen_char(b.x1, b.y2), g[3]) << what << " bottom left";
    EXPECT_EQ(screen_char(b.x2, b.y2), g[4]) << what << " bottom right";
    for (int x = b.x1 + 1; x < b.x2; ++x) {
        EXPECT_EQ(screen_char(x, b.y1), g[1]) << what << " top at " << x;
        EXPECT_EQ(screen_char(x, b.y2), g[1]) << what << " bottom at " << x;
    }
    for (int y = b.y1 + 1; y < b.y2; ++y) {
        EXPECT_EQ(screen_char(b.x1, y), g[5]) << what << " left at " << y;
        EXPECT_EQ(screen_char(b.x2, y), g[5]) << what << " right at " << y;
    }
    EXPECT_EQ(screen_attr(b.x1, b.y1), attribute) << what;
    EXPECT_EQ(screen_attr(b.x2, b.y2), attribute) << what;
    EXPECT_EQ(screen_attr(b.x1, b.y2 - 1), attribute) << what;
}

inline void expect_frame(const Box& b, int style, uint8_t attribute, const std::string& what) {
    expect_frame(ScreenCells::now(), b, style, attribute, what);
}

// Asserts the visible part of a down-and-right shadow in colour 0: full blocks down the column
// right of the box, upper half blocks along the row below it, each over the background found.
inline void expect_shadow_right(const Box& b, const std::string& what) {
    using test_support::screen_attr;
    using test_support::screen_char;
    for (int y = b.y1 + 1; y <= b.y2; ++y) {
        EXPECT_EQ(screen_char(b.x2 + 1, y), 0xDB) << what << " shadow side at " << y;
        EXPECT_EQ(screen_attr(b.x2 + 1, y) & 0x0F, 0) << what << " shadow side at " << y;
    }
    for (int x = b.x1 + 1; x <= b.x2 + 1; ++x) {
        EXPECT_EQ(screen_char(x, b.y2 + 1), 0xDF) << what << " shadow bottom at " << x;
        EXPECT_EQ(screen_attr(x, b.y2 + 1) & 0x0F, 0) << what << " shadow bottom at " << x;
    }
}
