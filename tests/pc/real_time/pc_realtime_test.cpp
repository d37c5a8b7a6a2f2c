// The machine on the host's clock: a halt sleeps in ppoll() until the next event or input, so a
// program that waits costs no processor time; timer ticks come at their real rate.
#include <gtest/gtest.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "machine/platform.h"
#include "pc/bus.h"
#include "pc/machine.h"

namespace {

pc::Time cpu_time_used() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return pc::Time(ts.tv_sec) * pc::NANOS_PER_SECOND + pc::Time(ts.tv_nsec);
}

pc::Time host_clock() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return pc::Time(ts.tv_sec) * pc::NANOS_PER_SECOND + pc::Time(ts.tv_nsec);
}

// Counts changes of the port-0x61 refresh toggle, as the program's pauses do.
void refresh_toggles(int count) {
    uint8_t expected = 0;
    for (int i = 0; i < count; ++i) {
        while ((port_in(0x61) & 0x10) == expected) {
        }
        expected ^= 0x10;
    }
}

uint32_t bios_ticks() {
    Regs regs;
    cpu_int(0x1A, regs);
    return (uint32_t{regs.cx} << 16) | regs.dx;
}

class PcRealTime : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::MachineOptions options;
        options.virtual_time = false;
        pc::machine_reset(options);
    }
    void TearDown() override { pc::machine_reset(pc::MachineOptions{}); }
};

TEST_F(PcRealTime, WaitingForTicksSleepsInsteadOfSpinning) {
    EXPECT_FALSE(pc::virtual_time());
    uint32_t start = bios_ticks();
    while (bios_ticks() == start)
        cpu_idle();  // onto a tick boundary
    pc::Time wall = pc::now();
    pc::Time cpu = cpu_time_used();
    uint32_t first = bios_ticks();
    while (bios_ticks() - first < 3)
        cpu_idle();
    wall = pc::now() - wall;
    cpu = cpu_time_used() - cpu;
    // Three ticks of 54.9 ms; the wait itself takes next to no processor time.
    EXPECT_GE(wall, 3 * 54 * pc::NANOS_PER_MILLI);
    EXPECT_LT(cpu, wall / 10) << "cpu " << cpu << " ns of " << wall << " ns";
}

// The host ran the machine late: a character's end fell due while the peer's XOFF was already
// waiting. The XOFF is taken first, as it came first, so the sender stops in time.
TEST_F(PcRealTime, InputThatCameWhileLateIsTakenBeforeWhatFellDue) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string order;
    pc::host_fd_watch(fds[0], POLLIN, [&](short) {
        char c;
        ASSERT_EQ(read(fds[0], &c, 1), 1);
        order += c;
    });
    ASSERT_EQ(write(fds[1], "X", 1), 1);
    pc::event_at(pc::now(), [&] { order += 'e'; });
    cpu_idle();
    EXPECT_EQ(order, "Xe");
    pc::host_fd_unwatch(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(PcRealTime, InputOnAWatchedDescriptorEndsTheHalt) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    char seen = 0;
    pc::host_fd_watch(fds[0], POLLIN, [&](short) { ASSERT_EQ(read(fds[0], &seen, 1), 1); });
    ASSERT_EQ(write(fds[1], "k", 1), 1);
    for (int i = 0; i < 3 && !seen; ++i)
        cpu_idle();  // a tick may come first
    EXPECT_EQ(seen, 'k');
    pc::host_fd_unwatch(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(PcRealTime, EventRunsOnTimeAndIdleHooksRunBeforeTheHalt) {
    int hooks = 0;
    pc::idle_hook_add([&] { ++hooks; });
    pc::Time due = pc::now() + 20 * pc::NANOS_PER_MILLI;
    pc::Time ran = 0;
    pc::event_at(due, [&] { ran = pc::now(); });
    while (!ran)
        cpu_idle();
    EXPECT_GE(ran, due);
    EXPECT_LT(ran - due, 50 * pc::NANOS_PER_MILLI);
    EXPECT_GT(hooks, 0);
}

// A pause that only reads the refresh toggle lasts its toggles of machine time but costs no
// spinning: the clock runs ahead and the host catches up in one sleep at the next other port
// access, before anything reaches a device.
TEST_F(PcRealTime, RefreshPauseRunsAheadAndCatchesUpBeforeTheNextAccess) {
    constexpr int TOGGLES = 2500;  // 37.5 ms
    constexpr pc::Time PAUSE = TOGGLES * 15 * pc::NANOS_PER_MICRO;
    cpu_idle();  // just after a tick: none falls due within the pause
    const pc::Time machine_start = pc::now();
    const pc::Time host_start = host_clock();
    const pc::Time cpu_start = cpu_time_used();
    refresh_toggles(TOGGLES);
    const pc::Time machine_took = pc::now() - machine_start;
    const pc::Time host_before_access = host_clock() - host_start;
    port_in(0x21);
    const pc::Time host_took = host_clock() - host_start;
    const pc::Time cpu = cpu_time_used() - cpu_start;
    EXPECT_GT(machine_took, PAUSE - 30 * pc::NANOS_PER_MICRO);  // the first change may be at once
    EXPECT_LT(host_before_access, machine_took) << "the clock did not run ahead";
    EXPECT_GE(host_took, machine_took) << "the host did not catch up before the access";
    EXPECT_LT(cpu, PAUSE / 4) << "cpu " << cpu << " ns";
}

// An event that falls due within the pause (a character's end, a tick) ends the running ahead:
// it runs at its machine time with the host's clock there too, never early.
TEST_F(PcRealTime, RefreshPauseMeetsAnEventOnTheHostsClock) {
    cpu_idle();
    const pc::Time host_at_due = host_clock() + 2 * pc::NANOS_PER_MILLI;
    const pc::Time due = pc::now() + 2 * pc::NANOS_PER_MILLI;
    pc::Time host_ran = 0;
    pc::event_at(due, [&] { host_ran = host_clock(); });
    refresh_toggles(500);  // 7.5 ms
    ASSERT_NE(host_ran, 0);
    EXPECT_GE(host_ran, host_at_due);
}

TEST_F(PcRealTime, RunForLetsTheClockPassWithInterrupts) {
    uint32_t start = bios_ticks();
    pc::Time before = pc::now();
    pc::machine_run_for(120 * pc::NANOS_PER_MILLI);
    EXPECT_GE(pc::now() - before, 120 * pc::NANOS_PER_MILLI);
    EXPECT_GE(bios_ticks() - start, 2u);
}

}  // namespace
