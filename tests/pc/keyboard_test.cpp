// The keyboard BIOS and the DOS console input as the program uses them: the 15-key buffer, the
// enhanced read, check and shift-state services, DOS key-waiting and read without echo, the
// scripted keyboard, and the Windows and mouse presence services.
#include <gtest/gtest.h>

#include "machine/platform.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "support/screen_harness.h"

namespace {

namespace keys = test_support::keys;
using pc::KeyStroke;

Regs call(uint8_t number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    cpu_int(number, r);
    return r;
}

class Keyboard : public ::testing::Test {
  protected:
    void SetUp() override { pc::machine_reset(pc::MachineOptions{}); }
};

TEST_F(Keyboard, BufferHoldsFifteenKeysInOrderAndLosesTheSixteenth) {
    // Twice round, so the ring's wrap is crossed.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < pc::KEY_BUFFER_KEYS; ++i)
            EXPECT_TRUE(test_support::key_push({static_cast<uint8_t>(i + 1), 'a'}));
        EXPECT_FALSE(test_support::key_push(keys::ENTER)) << "round " << round;
        EXPECT_EQ(pc::keyboard_buffered(), 15);
        for (int i = 0; i < pc::KEY_BUFFER_KEYS; ++i)
            EXPECT_EQ(call(0x16, 0x1000).ax, Regs::pair(static_cast<uint8_t>(i + 1), 'a'));
        EXPECT_EQ(pc::keyboard_buffered(), 0);
    }
}

TEST_F(Keyboard, CheckReportsByTheZeroFlagAndLeavesTheKey) {
    Regs empty = call(0x16, 0x1100);
    EXPECT_TRUE(empty.zero);
    EXPECT_EQ(empty.ax, 0x1100) << "AX untouched without a key";

    test_support::key_push(keys::DOWN);
    test_support::key_push(keys::KEYPAD_DOWN);
    for (int look = 0; look < 2; ++look) {
        Regs r = call(0x16, 0x1100);
        EXPECT_FALSE(r.zero);
        EXPECT_EQ(r.ax, 0x50E0);
    }
    EXPECT_EQ(call(0x16, 0x1000).ax, 0x50E0) << "cursor block Down";
    EXPECT_EQ(call(0x16, 0x1000).ax, 0x5000) << "keypad Down";
    EXPECT_TRUE(call(0x16, 0x1100).zero);
}

TEST_F(Keyboard, ReadWaitsInMachineTimeForTheScriptedKey) {
    test_support::keyboard_script({{keys::F1, ""}, {keys::ESCAPE, ""}});
    const pc::Time start = pc::now();
    EXPECT_EQ(call(0x16, 0x1000).ax, 0x3B00);
    EXPECT_GE(pc::now() - start, test_support::SCRIPT_THINK);
    EXPECT_LT(pc::now() - start, test_support::SCRIPT_THINK + 60 * pc::NANOS_PER_MILLI)
        << "typed at the first look after the think time (a tick later at most)";
    EXPECT_EQ(call(0x16, 0x1000).ax, 0x011B);
    EXPECT_EQ(test_support::keyboard_script_left(), 0u);
    EXPECT_EQ(test_support::keyboard_script_screens().size(), 2u);
}

TEST_F(Keyboard, ScriptedKeyWaitsForItsScreenAndRecordsIt) {
    test_support::keyboard_script({{keys::ascii('y'), "Continue (Y/N)?"}});
    // The program polls as key_poll does, drawing its prompt after a second.
    const pc::Time start = pc::now();
    bool drawn = false;
    Regs r;
    for (;;) {
        if (!drawn && pc::now() - start >= pc::NANOS_PER_SECOND) {
            test_support::screen_put(10, 12, "Continue (Y/N)?", 0x4F);
            drawn = true;
        }
        r = call(0x16, 0x1100);
        if (!r.zero) break;
        cpu_idle();
    }
    EXPECT_TRUE(drawn) << "typed before its screen";
    EXPECT_EQ(call(0x16, 0x1000).ax, 0x1579);
    ASSERT_EQ(test_support::keyboard_script_screens().size(), 1u);
    EXPECT_NE(test_support::keyboard_script_screens()[0].find("Continue (Y/N)?"),
              std::string::npos);
}

TEST_F(Keyboard, ScriptedKeyIsNotTypedIntoChecksBetweenOtherWork) {
    test_support::keyboard_script({{keys::ESCAPE, ""}});
    // A search that looks for Escape once between candidates, half a second apart.
    for (int candidate = 0; candidate < 16; ++candidate) {
        EXPECT_EQ(call(0x21, 0x0B00).al(), 0x00) << "candidate " << candidate;
        pc::machine_run_for(500 * pc::NANOS_PER_MILLI);
    }
    EXPECT_EQ(test_support::keyboard_script_left(), 1u);
    // The prompt after it waits: the key comes.
    EXPECT_EQ(call(0x16, 0x1000).ax, 0x011B);
}

TEST_F(Keyboard, ShiftStatesComeFromTheDataArea) {
    EXPECT_EQ(call(0x16, 0x1200).ax, 0x0000);
    *memory_at(0x40, 0x17) = 0x23;  // Num Lock, both Shifts... as the BIOS keeps them
    *memory_at(0x40, 0x18) = 0x01;  // left Ctrl held
    Regs r = call(0x16, 0x1200);
    EXPECT_EQ(r.al(), 0x23);
    EXPECT_EQ(r.ah(), 0x01);
}

TEST_F(Keyboard, DosReadGivesExtendedKeysAsZeroThenTheScanCode) {
    EXPECT_EQ(call(0x21, 0x0B00).al(), 0x00);
    test_support::key_push(keys::ascii('q'));
    test_support::key_push(keys::DOWN);
    test_support::key_push(keys::F10);
    test_support::key_push({0x00, 0xE0});  // alpha typed by its code: a character, not a key
    EXPECT_EQ(call(0x21, 0x0B00).al(), 0xFF);
    const uint8_t expected[] = {'q', 0x00, 0x50, 0x00, 0x44, 0xE0};
    for (uint8_t c : expected) {
        EXPECT_EQ(call(0x21, 0x0B00).al(), 0xFF) << "the scan code still waits";
        EXPECT_EQ(call(0x21, 0x0800).al(), c);
    }
    EXPECT_EQ(call(0x21, 0x0B00).al(), 0x00);
}

TEST_F(Keyboard, CtrlCIsAKeyLikeAnyOther) {
    test_support::key_push(keys::ascii('\x03'));
    EXPECT_EQ(call(0x21, 0x0800).al(), 0x03);
    test_support::key_push(keys::ascii('\x03'));
    EXPECT_EQ(call(0x16, 0x1000).ax, 0x2E03);
}

TEST_F(Keyboard, WindowsPresenceAnswersAsTheMachineOptionsSay) {
    struct Case {
        uint16_t mode;
        uint16_t ax_160a, cx_160a;  // AX and CX after AX=160Ah (CX given as 0x1234)
        uint8_t al_1600;            // AL after AX=1600h
    };
    const Case cases[] = {
        {0, 0x160A, 0x1234, 0x00},       // not running: neither answers
        {2, 0x0000, 0x0002, 0x00},       // standard mode
        {3, 0x0000, 0x0003, 0x03},       // enhanced mode
        {0xFFFF, 0x160A, 0x1234, 0x03},  // enhanced, without the 160Ah answer
    };
    for (const Case& c : cases) {
        pc::MachineOptions options;
        options.windows_mode = c.mode;
        pc::machine_reset(options);
        Regs r = call(0x2F, 0x160A, 0, 0x1234);
        EXPECT_EQ(r.ax, c.ax_160a) << "mode " << c.mode;
        EXPECT_EQ(r.cx, c.cx_160a) << "mode " << c.mode;
        EXPECT_EQ(call(0x2F, 0x1600).al(), c.al_1600) << "mode " << c.mode;
    }
}

TEST_F(Keyboard, MouseResetAnswersOnlyWithADriver) {
    EXPECT_EQ(call(0x33, 0x0000).ax, 0x0000);
    pc::MachineOptions options;
    options.mouse = true;
    pc::machine_reset(options);
    Regs r = call(0x33, 0x0000);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(r.bx, 2);
}

// Once no key can come, the reads answer Escape and the checks still answer "no key"; what was
// typed before the end is read first.
TEST_F(Keyboard, AfterTheInputEndsReadsAnswerEscapeAndChecksNoKey) {
    EXPECT_EQ(call(0x21, 0x4406).ax & 0xFF, 0xFF) << "keys may still come";
    pc::typist_start(0);
    pc::typist_queue({keys::ENTER, {}});
    pc::keyboard_input_end();
    EXPECT_EQ(call(0x21, 0x4406).ax & 0xFF, 0xFF) << "the typist still has Enter to type";
    EXPECT_EQ(call(0x16, 0x1000).ax, 0x1C0D) << "Enter first";
    for (int read = 0; read < 3; ++read) {
        EXPECT_TRUE(call(0x16, 0x1100).zero);
        EXPECT_EQ(call(0x21, 0x0B00).ax & 0xFF, 0x00);
        EXPECT_EQ(call(0x16, 0x1000).ax, 0x011B);
        EXPECT_EQ(call(0x21, 0x0800).ax & 0xFF, 0x1B);
        const Regs status = call(0x21, 0x4406);
        EXPECT_FALSE(status.carry);
        EXPECT_EQ(status.ax & 0xFF, 0x00) << "at its end";
    }
    EXPECT_TRUE(call(0x21, 0x4406, 1).carry) << "only standard input is answered for";
}

}  // namespace
