// The signals: an end signal puts back the devices, then the terminal (its escape, then its
// settings), and only then says the last words, and the process ends by that signal; a hang-up
// outside a hold ends the process as SIGHUP; a held one runs its handler once, on the machine's
// own loop, and the run goes on; a window size change wakes its descriptor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "host/signals.h"
#include "machine/platform.h"
#include "pc/machine.h"

namespace {

void device_put_back() {
    constexpr char TEXT[] = "device put back\n";
    ssize_t ignored = write(STDERR_FILENO, TEXT, sizeof TEXT - 1);
    (void)ignored;
}

TEST(SignalsDeathTest, EndSignalPutsBackDevicesThenTheTerminalThenSaysTheLastWords) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_TRUE(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios found{};
    ASSERT_EQ(tcgetattr(terminal, &found), 0);
    for (int number : {SIGTERM, SIGINT}) {
        EXPECT_EXIT(
            {
                host::signal_guard_add(device_put_back);
                host::terminal_guard_settings(terminal, found);
                host::terminal_guard_escape("[normal screen]\n", STDERR_FILENO);
                termios raw = found;
                cfmakeraw(&raw);
                tcsetattr(terminal, TCSANOW, &raw);
                host::signal_last_words("orventup: the hint\n");
                raise(number);
            },
            ::testing::KilledBySignal(number),
            "^device put back\n\\[normal screen\\]\norventup: the hint\n$");
        termios after{};
        ASSERT_EQ(tcgetattr(terminal, &after), 0);
        EXPECT_EQ(after.c_lflag, found.c_lflag) << "the terminal's settings as found";
        EXPECT_EQ(after.c_iflag, found.c_iflag);
        EXPECT_EQ(after.c_oflag, found.c_oflag);
    }
    close(terminal);
    close(master);
}

TEST(SignalsDeathTest, HangUpOutsideAHoldEndsTheProcessAsSighup) {
    EXPECT_EXIT(
        {
            host::signal_last_words("orventup: the hint\n");
            host::hangup_report();
        },
        ::testing::KilledBySignal(SIGHUP), "^orventup: the hint\n$");
    EXPECT_EXIT(
        {
            host::hangup_watch_start([] {});
            raise(SIGHUP);
        },
        ::testing::KilledBySignal(SIGHUP), "");
}

TEST(Signals, HeldHangUpRunsItsHandlerOnceOnTheMachinesLoop) {
    pc::machine_reset(pc::MachineOptions{});
    int ran = 0;
    host::hangup_watch_start([&] { ++ran; });
    host::hangup_hold(true);
    raise(SIGHUP);
    raise(SIGHUP);
    EXPECT_EQ(ran, 0) << "not in the signal's handler";
    cpu_idle();
    EXPECT_EQ(ran, 1);
    host::hangup_report();  // the input's end while held: as a hang-up already taken
    cpu_idle();
    EXPECT_EQ(ran, 1);
    host::hangup_hold(false);
    pc::machine_reset(pc::MachineOptions{});
}

TEST(Signals, WindowSizeChangeWakesItsDescriptorUntilDrained) {
    const int fd = host::resize_signal_fd();
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
    raise(SIGWINCH);
    raise(SIGWINCH);
    EXPECT_EQ(poll(&p, 1, 0), 1);
    host::resize_signal_drain();
    EXPECT_EQ(poll(&p, 1, 0), 0);
}

}  // namespace
