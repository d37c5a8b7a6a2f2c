// The system timer and the BIOS's time of day, the refresh toggle of port 0x61, and DOS's largest
// free block.
#include <gtest/gtest.h>

#include <vector>

#include "machine/platform.h"
#include "pc/machine.h"

namespace {

// Checks the machine's clock from a program's side: the BIOS tick count, the refresh bit of port
// 0x61 and DOS's answers to allocation requests. A test sets registers or ports, moves machine
// time with machine_run_for or by polling a port, and reads the result back. The fixture resets
// the machine before each test, and tests that loop over different set-ups reset it again, so no
// count carries over from one case to the next.
uint32_t bios_ticks(uint8_t* midnight = nullptr) {
    Regs regs;
    regs.ax = 0x0000;
    cpu_int(0x1A, regs);
    if (midnight) *midnight = regs.al();
    return (uint32_t{regs.cx} << 16) | regs.dx;
}

class PcTimer : public ::testing::Test {
  protected:
    void SetUp() override { pc::machine_reset(pc::MachineOptions{}); }
};

TEST_F(PcTimer, BiosCountsTicksAtTheTimerRate) {
    struct Case {
        uint64_t seconds;
        uint32_t ticks;  // seconds * 1,193,182 / 65,536, rounded down
    };
    // The last case needs both halves of the count: 3600 * 1,193,182 / 65,536 is 65543.4, so CX
    // holds 1 and DX holds 7.
    const Case cases[] = {{1, 18}, {10, 182}, {100, 1820}, {3600, 65543}};
    for (const Case& c : cases) {
        pc::machine_reset(pc::MachineOptions{});
        pc::machine_run_for(c.seconds * pc::NANOS_PER_SECOND);
        EXPECT_EQ(bios_ticks(), c.ticks) << c.seconds << " s";
    }
}

TEST_F(PcTimer, TickCountRollsOverAtMidnightAndFlagsItOnce) {
    Regs set;
    set.ax = 0x0100;
    set.cx = 0x0018;
    set.dx = 0x00AF;  // one tick before 0x1800B0, the ticks of a day
    cpu_int(0x1A, set);
    // A tick takes about 54.9 ms, so 60 ms after the reset lets exactly one through.
    pc::machine_run_for(60 * pc::NANOS_PER_MILLI);
    uint8_t midnight = 0;
    EXPECT_EQ(bios_ticks(&midnight), 0u);
    EXPECT_EQ(midnight, 1);
    EXPECT_EQ(bios_ticks(&midnight), 0u);
    EXPECT_EQ(midnight, 0) << "reading the count clears the flag";
}

int program_ticks = 0;
FarAddress bios_timer;
void chaining_tick_handler() {
    // The BIOS's handler ends the interrupt at the controller, so this one sends no end of
    // interrupt itself.
    interrupt_chain(bios_timer);
    ++program_ticks;
}

TEST_F(PcTimer, ProgramTickHandlerChainsToTheBiosAndBothCount) {
    program_ticks = 0;
    // The old vector is saved before the new one is set, because the handler chains through it
    // from its first tick.
    bios_timer = vector_get(0x08);
    vector_set(0x08, handler_address(chaining_tick_handler));
    pc::machine_run_for(pc::NANOS_PER_SECOND);
    EXPECT_EQ(program_ticks, 18);
    EXPECT_EQ(bios_ticks(), 18u);
    vector_set(0x08, bios_timer);
    pc::machine_run_for(pc::NANOS_PER_SECOND);
    EXPECT_EQ(program_ticks, 18);
    EXPECT_EQ(bios_ticks(), 36u) << "the BIOS's handler, sending its own end of interrupt";
}

TEST_F(PcTimer, RefreshBitOfPort61TogglesEvery15Microseconds) {
    std::vector<pc::Time> changes;
    bool last = port_in(0x61) & 0x10;
    // Reading the port is what moves the clock here, so the loop needs no machine_run_for.
    while (changes.size() < 20) {
        bool bit = port_in(0x61) & 0x10;
        if (bit != last) changes.push_back(pc::now());
        last = bit;
    }
    for (size_t i = 1; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i] - changes[i - 1], 15 * pc::NANOS_PER_MICRO) << "change " << i;
    }
}

TEST_F(PcTimer, Port61KeepsTheProgramsBitsOnly) {
    port_out(0x61, 0xFF);
    // Bit 4 is masked out because it toggles with time; of the 0xFF written, only the low four
    // bits read back.
    EXPECT_EQ(port_in(0x61) & 0xEF, 0x0F);
}

TEST_F(PcTimer, LargestFreeBlockComesBackFromAFailedAllocation) {
    struct Case {
        uint32_t free;
        uint16_t largest;
    };
    // A block of 0x20000 paragraphs does not fit in BX. The answer stops at 0xFFFE, which keeps
    // the request for 0xFFFF failing.
    const Case cases[] = {{6249, 6249}, {6250, 6250}, {35840, 35840}, {0x20000, 0xFFFE}};
    for (const Case& c : cases) {
        pc::MachineOptions options;
        options.free_memory_paragraphs = c.free;
        pc::machine_reset(options);
        Regs regs;
        regs.ax = 0x4800;
        regs.bx = 0xFFFF;
        cpu_int(0x21, regs);
        EXPECT_TRUE(regs.carry) << c.free;
        EXPECT_EQ(regs.ax, 8) << "insufficient memory";
        EXPECT_EQ(regs.bx, c.largest) << c.free;
    }
}

TEST_F(PcTimer, AllocationThatFitsSucceedsAndShrinksTheLargestBlock) {
    Regs regs;
    regs.ax = 0x4800;
    regs.bx = 0x100;
    cpu_int(0x21, regs);
    EXPECT_FALSE(regs.carry);
    Regs probe;
    probe.ax = 0x4800;
    probe.bx = 0xFFFF;
    cpu_int(0x21, probe);
    EXPECT_EQ(probe.bx, pc::MachineOptions{}.free_memory_paragraphs - 0x100);
}

}  // namespace
