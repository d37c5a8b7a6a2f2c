// Keys from a real terminal (a pseudo-terminal here) on a machine in real time: an escape
// sequence is one key at once, a lone ESC is the Escape key after its 25 ms deadline, and the
// terminal's settings come back when the keys stop.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "host/host_input.h"
#include "host/signals.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace {

class HostInput : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
        pc::MachineOptions options;
        options.virtual_time = false;
        pc::machine_reset(options);
        ASSERT_TRUE(host::host_keys_start(slave_));
    }
    void TearDown() override {
        host::host_keys_stop();
        host::terminal_guard_release();
        close(master_);
        close(slave_);
    }
    void type(const char* bytes) { ASSERT_GT(write(master_, bytes, strlen(bytes)), 0); }
    // Runs the machine until a key is in the buffer; returns the machine time it took.
    pc::Time until_key(pc::Time limit) {
        const pc::Time start = pc::now();
        while (pc::keyboard_buffered() == 0 && pc::now() - start < limit)
            pc::machine_run_for(pc::NANOS_PER_MILLI);
        return pc::now() - start;
    }
    uint16_t take() {
        Regs r;
        r.ax = 0x1000;
        cpu_int(0x16, r);
        return r.ax;
    }
    int master_ = -1, slave_ = -1;
    termios before_{};
};

TEST_F(HostInput, TerminalIsInRawInputWhileKeysAreReadAndRestoredAfter) {
    termios raw;
    ASSERT_EQ(tcgetattr(slave_, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    host::host_keys_stop();
    host::terminal_guard_release();
    termios after;
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
}

TEST_F(HostInput, SequenceIsOneKeyAtOnceAndALoneEscapeWaitsItsDeadline) {
    type("\x1b[B");
    EXPECT_LT(until_key(pc::NANOS_PER_SECOND), 20 * pc::NANOS_PER_MILLI);
    EXPECT_EQ(take(), 0x50E0);
    EXPECT_EQ(pc::keyboard_buffered(), 0);

    type("\x1b");
    const pc::Time waited = until_key(pc::NANOS_PER_SECOND);
    EXPECT_GE(waited, 24 * pc::NANOS_PER_MILLI) << "an arrow's bytes may still come";
    EXPECT_LT(waited, 200 * pc::NANOS_PER_MILLI);
    EXPECT_EQ(take(), 0x011B);

    type("\x03");  // Ctrl-C: a key, no signal
    until_key(pc::NANOS_PER_SECOND);
    EXPECT_EQ(take(), 0x2E03);
}

}  // namespace
