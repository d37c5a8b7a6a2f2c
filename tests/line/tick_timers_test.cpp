// The timer tick service on the virtual-time machine: countdowns, the 32-bit count, the chain to
// the BIOS's handler, elapsed-time texts, the refresh-bit pause and the free-memory query.
#include "line/tick_timers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/line_harness.h"

using line_harness::idle_until;
using line_harness::TICK;

namespace {

// Runs the tick service on a simulated PC whose time is virtual, so tick counts can be checked
// exactly. The fixture starts a new machine, notes the interrupt 8 vector and then installs the
// service; the tests start countdowns, idle until the count has moved, and compare. The
// countdowns, the 32-bit count and the saved vector are global state shared with the handler. The
// tests outside the fixture, for elapsed-time texts, the refresh pause and free memory, set up
// what they need themselves.
class TickService : public ::testing::Test {
  protected:
    void SetUp() override {
        line_harness::machine_start();
        // Read before the service starts, because starting puts tick_handler into this vector.
        bios_vector = vector_peek(8);
        ASSERT_EQ(tick_service_start(), 1);
    }

    // Idles until tick_count has moved on by n.
    void ticks_pass(uint32_t n) {
        // The sum wraps like the count itself: from 0xFFFFFFFF with n = 1 the target is 0.
        uint32_t target = tick_count_get() + n;
        // Equality, not >=, keeps the wrap working, since a target of 0 would satisfy >= at once.
        // A failure here returns from this helper but not from the test that called it.
        ASSERT_TRUE(idle_until([&] { return tick_count_get() == target; }));
    }

    FarAddress bios_vector{};
};

// INT 1Ah function 0 returns the BIOS's own count, high word in CX and low word in DX. It gives
// the tests a clock that does not depend on the service.
uint32_t bios_tick_count() {
    Regs regs;
    regs.ax = 0x0000;
    cpu_int(0x1A, regs);
    return (static_cast<uint32_t>(regs.cx) << 16) | regs.dx;
}

TEST_F(TickService, CountdownsReachZeroAfterTheirTicksAndStayThere) {
    uint32_t start = tick_count_get();
    wait_timer_start(36);
    pace_timer_start(5);
    ASSERT_TRUE(idle_until([] { return pace_timer_left() == 0; }));
    EXPECT_EQ(tick_count_get() - start, 5u);
    // Both countdowns run side by side: 36 less the 5 ticks that emptied the other leaves 31.
    EXPECT_EQ(wait_timer_left(), 31);
    ASSERT_TRUE(idle_until([] { return wait_timer_left() == 0; }));
    EXPECT_EQ(tick_count_get() - start, 36u);
    // Ten ticks past the end show that a finished countdown stays at 0 instead of wrapping below
    // it.
    ticks_pass(10);
    EXPECT_EQ(wait_timer_left(), 0);
    EXPECT_EQ(pace_timer_left(), 0);
}

TEST_F(TickService, StartingACountdownReplacesTheRunningOne) {
    wait_timer_start(100);
    ticks_pass(3);
    // 97 ticks are still left here; the new start discards them and does not add to them.
    wait_timer_start(4);
    EXPECT_EQ(wait_timer_left(), 4);
    ticks_pass(4);
    EXPECT_EQ(wait_timer_left(), 0);
}

TEST_F(TickService, DelayTicksWaitsItsTicksAndZeroReturnsAtOnce) {
    pc::Time before = pc::now();
    delay_ticks(0);
    // Under a millisecond is far less than one tick, so a zero delay does not even wait for the
    // next tick edge.
    EXPECT_LT(pc::now() - before, pc::NANOS_PER_MILLI);

    uint32_t start = tick_count_get();
    delay_ticks(18);
    EXPECT_EQ(tick_count_get() - start, 18u);
    EXPECT_EQ(wait_timer_left(), 0);
}

TEST_F(TickService, TickCountCarriesIntoItsHighWordAndWraps) {
    // The next tick turns 0x0000FFFF into 0x00010000, which needs the carry from the low word into
    // the high one.
    tick_count_set(65535);
    ticks_pass(1);
    EXPECT_EQ(tick_count_get(), 65536u);
    tick_count_set(0xFFFFFFFFu);
    ticks_pass(1);
    EXPECT_EQ(tick_count_get(), 0u);
}

TEST_F(TickService, SecondStartIsRefusedAndStopPutsTheBiosHandlerBack) {
    EXPECT_EQ(vector_peek(8), handler_address(tick_handler));
    // A second start that saved the vector again would save tick_handler itself. The handler would
    // then chain to itself, and stopping could not bring the BIOS handler back.
    EXPECT_EQ(tick_service_start(), 0);
    EXPECT_EQ(tick_timers.saved_vector, bios_vector);  // not saved again over our own handler

    EXPECT_EQ(tick_service_stop(), 1);
    EXPECT_EQ(vector_peek(8), bios_vector);
    EXPECT_EQ(tick_service_stop(), 0);
    EXPECT_EQ(vector_peek(8), bios_vector);
}

// Twenty ticks on both counts show that the handler passes each of these ticks on to the BIOS
// exactly once.
TEST_F(TickService, BiosCountKeepsRunningBesideTheService) {
    uint32_t bios_before = bios_tick_count();
    uint32_t ours_before = tick_count_get();
    ticks_pass(20);
    EXPECT_EQ(bios_tick_count() - bios_before, 20u);
    EXPECT_EQ(tick_count_get() - ours_before, 20u);
}

TEST_F(TickService, CountdownsStandStillWhileTheServiceIsStopped) {
    wait_timer_start(5);
    ASSERT_EQ(tick_service_stop(), 1);
    uint32_t bios_before = bios_tick_count();
    // tick_count stands still now, so ticks_pass would wait in vain; the BIOS count measures the
    // time instead.
    ASSERT_TRUE(idle_until([&] { return bios_tick_count() - bios_before >= 10; }));
    EXPECT_EQ(wait_timer_left(), 5);
}

TEST_F(TickService, ServiceStartsItsCountsFromZero) {
    wait_timer_start(9);
    ticks_pass(2);
    ASSERT_EQ(tick_service_stop(), 1);
    ASSERT_EQ(tick_service_start(), 1);
    // Stopping leaves a countdown's value in place, as the test above shows, so the zeros here
    // come from the start.
    EXPECT_EQ(tick_count_get(), 0u);
    EXPECT_EQ(wait_timer_left(), 0);
}

// The text carries two decimals but tenths holds just the first: 1234 ms gives "01.23" and tenths
// 2. PrintTo makes a failure show the case's name.
struct ElapsedCase {
    const char* name;
    uint32_t ms;
    const char* text;
    uint32_t hours, minutes, seconds, tenths;
    friend void PrintTo(const ElapsedCase& c, std::ostream* os) { *os << c.name; }
};

class ElapsedText : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(ElapsedText, SplitsAndFormats) {
    const ElapsedCase& c = GetParam();
    elapsed_format(c.ms);
    EXPECT_STREQ(elapsed_time.text, c.text) << c.ms << " ms";
    EXPECT_EQ(elapsed_time.milliseconds, c.ms);
    EXPECT_EQ(elapsed_time.hours, c.hours);
    EXPECT_EQ(elapsed_time.minutes, c.minutes);
    EXPECT_EQ(elapsed_time.seconds, c.seconds);
    EXPECT_EQ(elapsed_time.tenths, c.tenths);
}

// Decimals are cut, not rounded, so 59999 ms stays at 59.99. Hours may outgrow two digits:
// 0xFFFFFFFF ms is 1193 hours with 167295 ms over, which is 2 minutes 47.295 seconds.
INSTANTIATE_TEST_SUITE_P(
    Times, ElapsedText,
    ::testing::Values(ElapsedCase{"zero", 0, "00:00:00.00", 0, 0, 0, 0},
                      ElapsedCase{"fraction", 1234, "00:00:01.23", 0, 0, 1, 2},
                      ElapsedCase{"last_of_a_minute", 59999, "00:00:59.99", 0, 0, 59, 9},
                      ElapsedCase{"one_minute", 60000, "00:01:00.00", 0, 1, 0, 0},
                      ElapsedCase{"hour_minutes_seconds", 3725000, "01:02:05.00", 1, 2, 5, 0},
                      ElapsedCase{"hundred_hours", 360000000, "100:00:00.00", 100, 0, 0, 0},
                      ElapsedCase{"largest", 0xFFFFFFFFu, "1193:02:47.29", 1193, 2, 47, 2},
                      ElapsedCase{"upload_of_2000_ticks", 2000 * MS_PER_TICK, "00:01:50.00", 0, 1,
                                  50, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RefreshDelay, TwoHundredFiftyUnitsLastAbout3Point8Milliseconds) {
    line_harness::machine_start();
    pc::Time before = pc::now();
    refresh_delay(250, 0);
    pc::Time took = pc::now() - before;
    // The limits allow 14.4 to 16 microseconds a unit.
    EXPECT_GT(took, 3600 * pc::NANOS_PER_MICRO);
    EXPECT_LT(took, 4000 * pc::NANOS_PER_MICRO);
}

TEST(RefreshDelay, ZeroReturnsAtOnceWithTheFlagAsBefore) {
    line_harness::machine_start();
    interrupts_enable();
    pc::Time before = pc::now();
    refresh_delay(0, 1);
    EXPECT_LT(pc::now() - before, 20 * pc::NANOS_PER_MICRO);
    // critical_enter disables interrupts and returns the state before, so a nonzero result proves
    // that they were enabled. They stay off for the second half of the test.
    CpuFlags flags = critical_enter();
    EXPECT_NE(flags, 0);
    refresh_delay(0, 0);
    EXPECT_EQ(critical_enter(), 0);  // still disabled: the pause enabled nothing
    // Restores with the first saved flags; the 0 from the second call stands for the disabled
    // state.
    critical_leave(flags);
}

// With interrupts off for the whole pause, the ticks that fall in it are not taken one by one: at
// most the one latched request comes in afterwards.
TEST(RefreshDelay, InterruptsOffHoldsTheTicksBackUntilTheEnd) {
    line_harness::machine_start();
    interrupts_enable();
    ASSERT_EQ(tick_service_start(), 1);
    uint32_t before = tick_count_get();
    refresh_delay(20000, 0);  // about 300 ms: five ticks or so
    uint32_t with_interrupts = tick_count_get() - before;
    before = tick_count_get();
    refresh_delay(20000, 1);
    uint32_t without_interrupts = tick_count_get() - before;
    // 20000 units of about 15 microseconds span some 5.4 ticks of 55 ms, so four is a cautious
    // lower limit.
    EXPECT_GE(with_interrupts, 4u);
    EXPECT_LE(without_interrupts, 1u);
    CpuFlags flags = critical_enter();
    EXPECT_NE(flags, 0);  // enabled again afterwards
    critical_leave(flags);
}

struct MemoryCase {
    uint32_t paragraphs;
    uint32_t bytes;
    friend void PrintTo(const MemoryCase& c, std::ostream* os) {
        *os << c.paragraphs << " paragraphs";
    }
};

class FreeMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(FreeMemory, IsTheLargestBlockInBytes) {
    pc::MachineOptions options;
    // The memory size is a start-up option, so each case starts its own machine.
    options.free_memory_paragraphs = GetParam().paragraphs;
    line_harness::machine_start(options);
    EXPECT_EQ(free_memory_bytes(), GetParam().bytes);
}

// A paragraph is 16 bytes, so the first two cases lie either side of 100000 bytes. The last,
// 0x8C00 paragraphs, gives 573440 bytes, a result that needs more than 16 bits.
INSTANTIATE_TEST_SUITE_P(StartUpMinimum, FreeMemory,
                         ::testing::Values(MemoryCase{6249, 99984}, MemoryCase{6250, 100000},
                                           MemoryCase{0xA000 - 0x1400, 0x8C000}));

}  // namespace
