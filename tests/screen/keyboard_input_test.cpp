// The keyboard layer and the pauses, counted in ticks of the BIOS tick count, and the two colour
// schemes.
#include <vector>

#include "pc/keyboard.h"
#include "screen_fixture.h"

namespace {

using test_support::bios_ticks;
namespace keys = test_support::keys;

// Types keys into the machine's keyboard and checks what the key functions return and how long
// they and the pauses take. Time is read from the machine's clock and from the BIOS tick count,
// and TICK, one timer period, is the yardstick: a poll must return within it, and a wait must end
// less than one period after its key arrives. Pauses are counted in changes of the tick count. The
// last test loads the two colour schemes in turn into the shared colour_scheme.
constexpr pc::Time TICK = pc::PIT_TICK;

class KeyboardInput : public ToolkitTest {};

TEST_F(KeyboardInput, PollWithNothingWaitingLeavesTheOutputsAlone) {
    uint16_t scan = 0x1234, ascii = 0x5678;
    const pc::Time start = pc::now();
    EXPECT_EQ(key_poll(&scan, &ascii), 0);
    EXPECT_EQ(scan, 0x1234);
    EXPECT_EQ(ascii, 0x5678);
    EXPECT_LT(pc::now() - start, TICK) << "at once";
    EXPECT_EQ(key_ascii_poll(), 0);
}

TEST_F(KeyboardInput, PollReportsScanAndAsciiCodes) {
    struct Case {
        pc::KeyStroke key;
        uint16_t scan, ascii, ascii_poll;
    };
    // Both down arrows have scan code 0x50 and differ in the character, 0 against 0xE0.
    // key_ascii_poll keeps seven bits, 0xE0 & 0x7F = 0x60. For F1 it gives 0, the same as when no
    // key is waiting.
    const Case cases[] = {
        {keys::KEYPAD_DOWN, 0x50, 0x00, 0x00}, {keys::DOWN, 0x50, 0xE0, 0x60},
        {keys::F1, 0x3B, 0x00, 0x00},          {keys::ESCAPE, 0x01, 0x1B, 0x1B},
        {keys::ascii('y'), 0x15, 0x79, 0x79},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(test_support::key_push(c.key));
        uint16_t scan = 0, ascii = 0;
        EXPECT_EQ(key_poll(&scan, &ascii), 1);
        EXPECT_EQ(scan, c.scan);
        EXPECT_EQ(ascii, c.ascii);
        // The first poll took the key, so it is typed again for the second function.
        ASSERT_TRUE(test_support::key_push(c.key));
        EXPECT_EQ(key_ascii_poll(), c.ascii_poll) << "scan " << c.scan;
        EXPECT_EQ(pc::keyboard_buffered(), 0) << "the key is taken from the buffer";
    }
}

TEST_F(KeyboardInput, WaitReturnsTheSevenBitCodeWhenTheKeyComes) {
    struct Case {
        pc::KeyStroke key;
        uint16_t code;
    };
    const Case cases[] = {{keys::ENTER, 0x0D},
                          {keys::ESCAPE, 0x1B},
                          {keys::BACKSPACE, 0x08},
                          {keys::KEYPAD_DOWN, 0x00},
                          {keys::DOWN, 0x60}};
    for (const Case& c : cases) {
        const pc::Time start = pc::now();
        const pc::KeyStroke key = c.key;
        // The key arrives three seconds into the wait, so machine time has to pass inside
        // key_wait. The callback holds its own copy of the stroke.
        pc::event_at(start + 3 * pc::NANOS_PER_SECOND, [key] { pc::keyboard_push(key); });
        EXPECT_EQ(key_wait(), c.code);
        EXPECT_GE(pc::now() - start, 3 * pc::NANOS_PER_SECOND) << "it waited for the key";
        EXPECT_LT(pc::now() - start, 3 * pc::NANOS_PER_SECOND + TICK);
    }
}

TEST_F(KeyboardInput, TickPauseWaitsForTwoChangesOfTheTickCount) {
    // The offsets start the pause at different points within a period. The first change ends the
    // period already running and the second takes a full one: with two thirds of a period left,
    // the pause lasts 5/3 periods.
    for (pc::Time offset : {pc::Time{0}, TICK / 3, TICK - 1000}) {
        test_support::toolkit_start();
        pc::machine_run_for(TICK * 5 + offset);
        const uint32_t ticks = bios_ticks();
        const pc::Time start = pc::now();
        tick_pause();
        EXPECT_EQ(bios_ticks() - ticks, 2u);
        EXPECT_GT(pc::now() - start, TICK) << "more than one period";
        EXPECT_LE(pc::now() - start, 2 * TICK + pc::NANOS_PER_MICRO) << "two periods at most";
    }
}

TEST_F(KeyboardInput, PauseFlushCountsItsPausesAndDiscardsKeysTypedAhead) {
    struct Case {
        const char* name;
        uint16_t count;
        std::vector<pc::KeyStroke> ahead;
        uint32_t tick_changes;  // two a pause
        int keys_left;
    };
    // The pauses come to the low three bits of the count, at least one, plus one for each key
    // discarded with a non-zero seven-bit code. Three letters with count 3 give 6 pauses, or 12
    // changes; 11 & 7 = 3. F1 has code 0: it is taken but ends the flush, so the two letters
    // behind it stay.
    const Case cases[] = {
        {"three letters", 3, {keys::ascii('a'), keys::ascii('b'), keys::ascii('c')}, 12, 0},
        {"a function key first", 3, {keys::F1, keys::ascii('a'), keys::ascii('b')}, 6, 2},
        {"nothing typed", 3, {}, 6, 0},
        {"count 8 pauses once", 8, {}, 2, 0},
        {"count 0 pauses once", 0, {}, 2, 0},
        {"count 7", 7, {}, 14, 0},
        {"count 11 is 3", 11, {}, 6, 0},
        {"an arrow of the cursor block", 1, {keys::DOWN, keys::ENTER}, 6, 0},
    };
    for (const Case& c : cases) {
        test_support::toolkit_start();
        for (const pc::KeyStroke& key : c.ahead)
            ASSERT_TRUE(test_support::key_push(key));
        const uint32_t ticks = bios_ticks();
        key_pause_flush(c.count);
        EXPECT_EQ(bios_ticks() - ticks, c.tick_changes) << c.name;
        EXPECT_EQ(pc::keyboard_buffered(), c.keys_left) << c.name;
    }
}

TEST_F(KeyboardInput, ColourAndMonoSchemes) {
    scheme_load_mono();
    EXPECT_EQ(colour_scheme.menu_hilite_bg, 8);
    EXPECT_EQ(colour_scheme.bar_fill, 7);
    EXPECT_EQ(colour_scheme.screen_bg, 0);
    EXPECT_EQ(colour_scheme.menu_fg, 7);
    EXPECT_EQ(colour_scheme.erase_dim_bg, 0);
    scheme_load_colour();
    EXPECT_EQ(colour_scheme.menu_hilite_bg, 13);
    EXPECT_EQ(colour_scheme.bar_fill, 14);
    EXPECT_EQ(colour_scheme.screen_bg, 1);
    EXPECT_EQ(colour_scheme.progress_bg, 3);
    EXPECT_EQ(colour_scheme.erase_dim_bg, 1);
    // Every role but the status pair and the menu items is white text in both schemes.
    for (auto load : {scheme_load_colour, scheme_load_mono}) {
        load();
        const ColourScheme& s = colour_scheme;
        // The status pair is reversed, dark text on white, so here its background belongs among
        // the values of 15 and its foreground is checked apart.
        for (uint8_t fg : {s.screen_fg, s.menu_hilite_fg, s.logo_fg, s.message_fg, s.notice_fg,
                           s.warning_fg, s.result_fg, s.guide_fg, s.info2_fg, s.info4_fg,
                           s.info7_fg, s.progress_fg, s.status_bg}) {
            EXPECT_EQ(fg, 15);
        }
        EXPECT_EQ(s.status_fg, 0);
    }
}

}  // namespace
