// The emulated PC's CPU core: the 8259's delivery, masking, end of interrupt and priority; the
// interrupt flag; the vector table; software interrupts; the port space; the virtual clock.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/platform.h"
#include "pc/machine.h"

namespace {

constexpr uint16_t PIC_COMMAND = 0x20;
constexpr uint16_t PIC_MASK = 0x21;
constexpr uint8_t EOI = 0x20;
// OCW3: the next read of the command port gives the in-service or the request register.
constexpr uint8_t OCW3_READ_ISR = 0x0B, OCW3_READ_IRR = 0x0A;

// What the test handlers did, in order, and whether interrupts were enabled inside the last one.
std::string trace;
// Starts true, so that a check for false fails if no handler ran.
bool flag_inside = true;

// critical_enter hands back the flag as it was, and critical_leave restores it. With interrupts
// on, that leave is itself a fixed point and may run a waiting handler, so check the trace before
// calling this.
bool interrupts_on() {
    CpuFlags flags = critical_enter();
    critical_leave(flags);
    return flags != 0;
}

// A handler that notes its name and, unless told not to, ends its interrupt.
template <char NAME, bool ENDS = true>
void handler() {
    // The interrupt flag is still off here, so neither this probe nor the port access that ends
    // the interrupt lets another handler in.
    flag_inside = interrupts_on();
    trace += NAME;
    if (ENDS) port_out(PIC_COMMAND, EOI);
}

// The rising edge latches the request, which outlives the fall; the fall makes the next pulse a
// new edge.
void pulse(int irq) {
    pc::irq_line(irq, true);
    pc::irq_line(irq, false);
}

// IRQ 4's handler: raises IRQ 3 (higher priority) and IRQ 5 (lower), lets interrupts in, and ends
// its own only after a port access.
void irq4_nesting() {
    trace += "4(";
    pulse(3);
    pulse(5);
    interrupts_enable();
    // Enabling interrupts delivers nothing by itself. This access lets IRQ 3 in, while IRQ 5 waits
    // because IRQ 4 is still in service.
    port_in(PIC_MASK);
    // Noted before the end of interrupt, since IRQ 5 may run from that port access on; this gives
    // "4(3)5".
    trace += ")";
    port_out(PIC_COMMAND, EOI);
}

// The trace and the flag are globals that outlast a test, so they are cleared along with the
// machine.
class PcCore : public ::testing::Test {
  protected:
    void SetUp() override {
        trace.clear();
        flag_inside = true;
        pc::machine_reset(pc::MachineOptions{});
    }
    static void unmask(int irq) {
        // Clears one bit and keeps the others: for IRQ 3, B8 becomes B0. Both port accesses are
        // fixed points, so a latched request may run before this returns.
        port_out(PIC_MASK, static_cast<uint8_t>(port_in(PIC_MASK) & ~(1u << irq)));
    }
    static void install(int irq, InterruptHandler h) {
        // The master PIC's lines start at vector 8, so IRQ 3 is vector 0x0B. The vector goes in
        // first, because unmasking can deliver a latched request at once.
        vector_set(static_cast<uint8_t>(irq + 8), handler_address(h));
        unmask(irq);
    }
};

TEST_F(PcCore, InitialMaskLeavesTimerAndKeyboardOnAndSerialLinesOff) {
    EXPECT_EQ(port_in(PIC_MASK), 0xB8);
}

TEST_F(PcCore, RequestWaitsForAFixedPointAndRunsWithInterruptsOff) {
    install(3, handler<'3'>);
    pulse(3);
    Regs regs;
    // Neither a software interrupt nor enabling interrupts is a fixed point, so the request must
    // still be waiting after both.
    cpu_int(0x60, regs);
    interrupts_enable();
    EXPECT_EQ(trace, "") << "taken outside a port access, halt or critical_leave";
    port_in(0x61);
    EXPECT_EQ(trace, "3");
    EXPECT_FALSE(flag_inside);
    EXPECT_TRUE(interrupts_on()) << "the flag comes back after the handler";
}

TEST_F(PcCore, EveryFixedPointTakesAPendingRequest) {
    struct Case {
        const char* name;
        std::function<void()> point;
    };
    // Each entry must take the request on its own. The 1 given to critical_leave stands for a
    // saved flag with interrupts on.
    const Case cases[] = {
        {"port_in", [] { port_in(0x61); }},
        {"port_out", [] { port_out(0x80, 0); }},
        {"cpu_idle", [] { cpu_idle(); }},
        {"critical_leave", [] { critical_leave(1); }},
    };
    install(3, handler<'3'>);
    for (const Case& c : cases) {
        trace.clear();
        pulse(3);
        c.point();
        EXPECT_EQ(trace, "3") << c.name;
    }
}

TEST_F(PcCore, MaskedRequestStaysLatchedUntilUnmasked) {
    // Sets only the vector, as install would unmask the line too.
    vector_set(0x0B, handler_address(handler<'3'>));
    pulse(3);
    for (int i = 0; i < 5; ++i)
        port_in(0x61);
    cpu_idle();
    EXPECT_EQ(trace, "");
    unmask(3);
    port_in(0x61);
    // A second chance to run: delivery must have cleared the latch.
    port_in(0x61);
    EXPECT_EQ(trace, "3") << "one edge, one interrupt";
}

TEST_F(PcCore, OnlyARisingEdgeRequests) {
    install(3, handler<'3'>);
    pc::irq_line(3, true);
    port_in(0x61);
    // Raising a line that is already high is no edge, so nothing new is latched.
    pc::irq_line(3, true);
    port_in(0x61);
    EXPECT_EQ(trace, "3") << "a line held high requests once";
    pc::irq_line(3, false);
    port_in(0x61);
    EXPECT_EQ(trace, "3");
    pc::irq_line(3, true);
    port_in(0x61);
    EXPECT_EQ(trace, "33");
}

TEST_F(PcCore, InServiceIrqHoldsBackItsOwnLevelAndLowerUntilEndOfInterrupt) {
    // Leaves out the end of interrupt, so IRQ 5 stays in service until the test ends it.
    install(5, handler<'5', false>);
    install(4, handler<'4'>);
    install(7, handler<'7'>);
    pulse(5);
    port_in(0x61);
    EXPECT_EQ(trace, "5");
    pulse(5);
    pulse(7);
    port_in(0x61);
    EXPECT_EQ(trace, "5") << "IRQ 5 in service holds back IRQ 5 and IRQ 7";
    pulse(4);
    port_in(0x61);
    EXPECT_EQ(trace, "54") << "IRQ 4 ranks above IRQ 5";
    // IRQ 4 ended itself, so this ends IRQ 5, whose second request was latched meanwhile. That run
    // leaves IRQ 5 in service again, so the waiting IRQ 7 still doesn't appear in the trace.
    port_out(PIC_COMMAND, EOI);
    port_in(0x61);
    EXPECT_EQ(trace, "545") << "the non-specific end of interrupt ended IRQ 5; it ran again";
}

TEST_F(PcCore, SimultaneousRequestsRunInPriorityOrder) {
    install(3, handler<'3'>);
    install(4, handler<'4'>);
    install(5, handler<'5'>);
    // With interrupts off the three requests gather, and even a port access takes none. One
    // critical_leave then runs them all, lowest number first, whatever order they were raised in.
    CpuFlags flags = critical_enter();
    pulse(5);
    pulse(3);
    pulse(4);
    port_in(0x61);
    EXPECT_EQ(trace, "");
    critical_leave(flags);
    EXPECT_EQ(trace, "345");
}

TEST_F(PcCore, HandlerThatEnablesInterruptsIsNestedOnlyByHigherPriority) {
    install(3, handler<'3'>);
    install(4, irq4_nesting);
    install(5, handler<'5'>);
    pulse(4);
    port_in(0x61);
    EXPECT_EQ(trace, "4(3)5");
}

TEST_F(PcCore, CriticalLeaveRestoresExactlyTheSavedFlag) {
    install(3, handler<'3'>);
    CpuFlags outer = critical_enter();
    // Interrupts are already off here, so the inner section saves 0, and leaving it must not turn
    // them on.
    CpuFlags inner = critical_enter();
    EXPECT_NE(outer, 0);
    EXPECT_EQ(inner, 0);
    pulse(3);
    critical_leave(inner);
    EXPECT_EQ(trace, "");
    EXPECT_FALSE(interrupts_on());
    critical_leave(outer);
    EXPECT_EQ(trace, "3");
    EXPECT_TRUE(interrupts_on());
}

TEST_F(PcCore, IdleWithInterruptsOffLetsTimePassWithoutDelivering) {
    install(3, handler<'3'>);
    CpuFlags flags = critical_enter();
    pulse(3);
    pc::Time before = pc::now();
    // The halt must return and move the clock even though no interrupt can be taken.
    cpu_idle();
    cpu_idle();
    EXPECT_GT(pc::now(), before);
    EXPECT_EQ(trace, "");
    critical_leave(flags);
    EXPECT_EQ(trace, "3");
}

TEST_F(PcCore, EachPortAccessCostsOneMicrosecondOfVirtualTime) {
    pc::Time before = pc::now();
    for (int i = 0; i < 10; ++i)
        port_in(0x3F8);
    for (int i = 0; i < 5; ++i)
        port_out(0x3F8, 0);
    // Reads and writes cost the same: 10 and 5 accesses make 15 microseconds.
    EXPECT_EQ(pc::now() - before, 15 * pc::NANOS_PER_MICRO);
}

TEST_F(PcCore, IdleJumpsToTheNextEvent) {
    // Well short of a timer tick, about 55 ms at the PC's usual rate, which would otherwise wake
    // the halt first.
    pc::Time at = pc::now() + 7 * pc::NANOS_PER_MILLI;
    pc::Time seen = 0;
    pc::event_at(at, [&] { seen = pc::now(); });
    // Due just before the other event, so it would run first if the cancel had no effect.
    pc::EventId cancelled = pc::event_at(at - 1, [&] { ADD_FAILURE() << "cancelled event ran"; });
    pc::event_cancel(cancelled);
    cpu_idle();
    EXPECT_EQ(seen, at);
    EXPECT_EQ(pc::now(), at);
}

TEST_F(PcCore, UnmappedPortsReadFFAndMappedPortsServeTheirRange) {
    EXPECT_EQ(port_in(0x300), 0xFF);
    port_out(0x300, 1);  // vanishes
    std::vector<std::pair<uint16_t, uint8_t>> written;
    // Both ends of the range belong to it: 0x301 answers with its low four bits, 1, while 0x302
    // still reads FF.
    pc::ports_map(
        0x300, 0x301, [](uint16_t port) { return static_cast<uint8_t>(port & 0x0F); },
        [&](uint16_t port, uint8_t value) { written.emplace_back(port, value); });
    EXPECT_EQ(port_in(0x300), 0x00);
    EXPECT_EQ(port_in(0x301), 0x01);
    EXPECT_EQ(port_in(0x302), 0xFF);
    port_out(0x301, 7);
    // The write made before the mapping must not turn up here.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], std::make_pair(uint16_t{0x301}, uint8_t{7}));
}

TEST_F(PcCore, VectorTableDefaults) {
    struct Case {
        uint8_t vector;
        uint16_t segment;
    };
    // Segment F000 is the ROM BIOS, 0070 is DOS, and 0 marks a vector that nobody has set.
    const Case cases[] = {
        {0x08, 0xF000}, {0x09, 0xF000}, {0x0A, 0x0070}, {0x0B, 0x0070}, {0x0C, 0x0070},
        {0x0F, 0xF000}, {0x10, 0xF000}, {0x16, 0xF000}, {0x1A, 0xF000}, {0x21, 0x0070},
        {0x2F, 0x0070}, {0x33, 0x0000}, {0x60, 0x0000}, {0x71, 0xF000}, {0xFF, 0x0000},
    };
    for (const Case& c : cases) {
        FarAddress peeked = vector_peek(c.vector);
        EXPECT_EQ(peeked.segment, c.segment) << "vector " << int(c.vector);
        // Only an unset vector has its offset pinned to a value; for the others the segment is
        // enough.
        if (c.segment == 0) {
            EXPECT_EQ(peeked.offset, 0) << "vector " << int(c.vector);
        }
        EXPECT_EQ(vector_get(c.vector), peeked) << "vector " << int(c.vector);
    }
}

TEST_F(PcCore, ProgramHandlerGetsAnAddressInTheProgramSegmentStoredAtZero) {
    FarAddress first = handler_address(handler<'a'>);
    FarAddress second = handler_address(handler<'b'>);
    EXPECT_EQ(handler_address(handler<'a'>), first) << "one handler, one address";
    EXPECT_FALSE(first == second);
    EXPECT_EQ(first.segment, second.segment);
    for (uint16_t other : {0x0000, 0xF000, 0x0070})
        EXPECT_NE(first.segment, other);
    vector_set(0x0C, first);
    // An entry is four bytes, offset then segment, low byte first, so vector 0x0C lies at address
    // 0x30.
    const uint8_t* entry = memory_at(0, 0x0C * 4);
    EXPECT_EQ(entry[0] | (entry[1] << 8), first.offset);
    EXPECT_EQ(entry[2] | (entry[3] << 8), first.segment);
    EXPECT_EQ(vector_get(0x0C), first);
}

TEST_F(PcCore, ForeignDriverTakesTheVectorAndUnmasksItsIrq) {
    pc::foreign_driver_install(0x0C);
    FarAddress driver = vector_peek(0x0C);
    uint16_t program = handler_address(handler<'a'>).segment;
    for (uint16_t other : {uint16_t{0x0000}, uint16_t{0xF000}, uint16_t{0x0070}, program}) {
        EXPECT_NE(driver.segment, other);
    }
    EXPECT_EQ(port_in(PIC_MASK), 0xA8);
    pc::foreign_driver_install(0x71);  // no line of the master PIC
    EXPECT_NE(vector_peek(0x71).segment, 0xF000);
    EXPECT_EQ(port_in(PIC_MASK), 0xA8);
    pulse(4);
    port_in(0x61);
    pulse(3);  // IRQ 3 masked, IRQ 4 ended by the driver: IRQ 4 may come again
    pulse(4);
    port_in(0x61);
    // The driver took IRQ 4 both times and ended it: nothing in service, nothing waiting but the
    // masked IRQ 3.
    port_out(PIC_COMMAND, OCW3_READ_ISR);
    EXPECT_EQ(port_in(PIC_COMMAND), 0x00);
    port_out(PIC_COMMAND, OCW3_READ_IRR);
    EXPECT_EQ(port_in(PIC_COMMAND), 0x08);
}

TEST_F(PcCore, InterruptChainRunsTheHandlerAndKeepsTheFlag) {
    int ran = 0;
    FarAddress target = pc::firmware_handler(0xC000, [&] {
        ++ran;
        // Changes the flag inside the handler, so the checks after each call show that the
        // caller's own flag came back.
        interrupts_enable();
    });
    CpuFlags flags = critical_enter();
    interrupt_chain(target);
    EXPECT_FALSE(interrupts_on()) << "iret put back the flag pushed by pushf";
    critical_leave(flags);
    interrupt_chain(target);
    EXPECT_TRUE(interrupts_on());
    EXPECT_EQ(ran, 2);
}

TEST_F(PcCore, SoftwareInterruptReachesTheServiceOfItsFunction) {
    // The function number is the high byte of AX: 0x0100 reaches this service, and 0x0200 falls
    // through to the one for any function.
    pc::int_service_set(0x60, 0x01, [](Regs& r) { r.bx = 1; });
    pc::int_service_set(0x60, pc::ANY_FUNCTION, [](Regs& r) { r.bx = 2; });
    struct Case {
        uint8_t number;
        uint16_t ax;
        uint16_t bx;
    };
    const Case cases[] = {{0x60, 0x0100, 1}, {0x60, 0x0200, 2}, {0x61, 0x0100, 0x1234}};
    for (const Case& c : cases) {
        Regs regs;
        regs.ax = c.ax;
        // A marker: INT 61h has no service here, so BX must come back unchanged.
        regs.bx = 0x1234;
        cpu_int(c.number, regs);
        EXPECT_EQ(regs.bx, c.bx) << "INT " << int(c.number) << " AX=" << c.ax;
    }
}

TEST_F(PcCore, InterruptThroughAnUnsetVectorIsAFault) {
    // Unmasks the line; a masked request would never reach the cleared vector. The fault comes at
    // the port access, where delivery happens, not at the pulse.
    install(3, handler<'3'>);
    vector_set(0x0B, FarAddress{0, 0});
    pulse(3);
    EXPECT_THROW(port_in(0x61), std::logic_error);
}

TEST_F(PcCore, MemoryIsTheFirstMegabyteBySegmentAndOffset) {
    // The address is the segment times 16 plus the offset: 0x400 + 0x13 = 0x413. FFFF:0010 gives
    // 0x100000, one past the end, and wraps to 0.
    EXPECT_EQ(memory_at(0x0040, 0x0013), memory_at(0x0000, 0x0413));
    EXPECT_EQ(memory_at(0xB800, 0x0010), memory_at(0xB801, 0x0000));
    EXPECT_EQ(memory_at(0xFFFF, 0x0010), memory_at(0x0000, 0x0000)) << "wraps past 1 MiB";
    EXPECT_EQ(*memory_at(0x5000, 0), 0) << "conventional memory starts clear";
    EXPECT_EQ(*memory_at(0xB800, 0), ' ') << "the video BIOS blanked the screen";
    *memory_at(0x9FFF, 0x000F) = 0x5A;
    EXPECT_EQ(*memory_at(0x9000, 0xFFFF), 0x5A);
    // The BIOS data area keeps the size of conventional memory here, in KiB, as a word with its
    // low byte first.
    const uint8_t* kib = memory_at(0x0040, 0x0013);
    EXPECT_EQ(kib[0] | (kib[1] << 8), 640);
}

TEST_F(PcCore, VirtualRunPastItsLimitThrowsMachineTimeout) {
    struct Case {
        const char* name;
        std::function<void()> wait_forever;
    };
    // None of these loops ends by itself; only the exception thrown from inside the machine gets
    // the test out.
    const Case cases[] = {
        {"polling a port",
         [] {
             for (;;)
                 port_in(0x3FD);
         }},
        {"halting",
         [] {
             for (;;)
                 cpu_idle();
         }},
        {"halting with interrupts off",
         [] {
             critical_enter();
             for (;;)
                 cpu_idle();
         }},
    };
    for (const Case& c : cases) {
        pc::MachineOptions options;
        options.virtual_time_limit = 2 * pc::NANOS_PER_SECOND;
        pc::machine_reset(options);
        try {
            c.wait_forever();
            ADD_FAILURE() << c.name << " returned";
        } catch (const pc::MachineTimeout& timeout) {
            // The time reported is the limit itself, also for a halt, which moves the clock in
            // jumps.
            EXPECT_EQ(timeout.at, options.virtual_time_limit) << c.name;
        }
    }
}

TEST_F(PcCore, ResetBuildsAFreshMachine) {
    // Leaves a handler, an open mask bit, a pending event and changed memory behind, each of which
    // the reset must undo.
    install(3, handler<'3'>);
    pc::event_at(pc::now() + pc::NANOS_PER_MILLI, [] { trace += "old event"; });
    *memory_at(0x5000, 0) = 0x41;
    *memory_at(0xB800, 0) = 0x41;
    pc::machine_reset(pc::MachineOptions{});
    pulse(3);
    cpu_idle();
    EXPECT_EQ(trace, "");
    Regs regs;
    cpu_int(0x1A, regs);
    // INT 1Ah returns the low word of the tick count in DX. An event left over from the old
    // machine would have ended the halt after 1 ms, before any tick.
    EXPECT_EQ(regs.dx, 1) << "the halt woke at the new machine's first tick";
    EXPECT_EQ(port_in(PIC_MASK), 0xB8);
    EXPECT_EQ(vector_peek(0x0B).segment, 0x0070);
    EXPECT_EQ(*memory_at(0x5000, 0), 0);
    EXPECT_EQ(*memory_at(0xB800, 0), ' ');
}

}  // namespace
