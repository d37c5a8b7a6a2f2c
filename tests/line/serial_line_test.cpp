// The UART driver on the virtual-time machine, against a scripted peer on COM1 (0x3F8, IRQ 4):
// install and removal, divisors, the receive handler's flow control, the ring, port availability.
#include "line/serial_line.h"

#include <gtest/gtest.h>

#include "line/tick_timers.h"
#include "support/line_harness.h"

using line_harness::character_time;
using line_harness::data_pattern;
using line_harness::idle_for;
using line_harness::idle_until;
using line_harness::read_pending;
using line_harness::ScriptedPeer;

namespace {

constexpr uint16_t COM1 = 0x3F8;
// The line status register stands at base + 5, here 0x3FD. Its bit 0 is set while a received byte
// waits to be read.
constexpr uint16_t LSR_PORT = COM1 + 5;

class Line : public ::testing::Test {
  protected:
    // The machine starts first, since the peer is attached to one of its ports and the interrupt
    // flag belongs to it. Only address and IRQ are set here; the line stays closed until a test
    // opens it, so a test can change the settings beforehand.
    void SetUp() override {
        line_harness::machine_start();
        peer = std::make_unique<ScriptedPeer>(1);
        interrupts_enable();
        line_address = COM1;
        line_irq = 4;
    }

    // The assertion ends only this helper, so after a failed open the test still runs on and its
    // later checks fail as well.
    void open() { ASSERT_EQ(line_open(), 1); }

    // Lets the peer's bytes arrive until n are pending.
    void until_pending(uint16_t n) {
        // Waits for the exact count, so n should be a number at which the ring comes to rest: all
        // that was sent, or the ring's full size.
        ASSERT_TRUE(idle_until([&] { return line_pending() == n; }))
            << "pending " << line_pending();
    }

    // Lets whatever the program wrote leave the UART.
    void transmitter_drains() { idle_for(4 * character_time(line_speed)); }

    // Made anew in SetUp for each test, so what the peer recorded never carries over from one test
    // to the next.
    std::unique_ptr<ScriptedPeer> peer;
};

// ---- install and removal

struct IrqCase {
    // The vector is the IRQ plus 8, the PC's mapping for its first interrupt controller: IRQ 4
    // gives 0x0C.
    uint16_t irq;
    uint8_t vector;
    // GoogleTest finds this function by argument-dependent lookup and prints the case with it;
    // otherwise a failure would show the raw bytes of the struct.
    friend void PrintTo(const IrqCase& c, std::ostream* os) { *os << "IRQ " << c.irq; }
};

class InstallRemove : public Line, public ::testing::WithParamInterface<IrqCase> {};

TEST_P(InstallRemove, PutsBackTheWholeMaskAndTheVectorExactly) {
    const IrqCase& c = GetParam();
    // The line's own bit is added to the found mask below because 0xB8 doesn't hold the bit of IRQ
    // 2; the IRQ must be masked beforehand for the install to show that it unmasks it.
    uint8_t irq_bit = static_cast<uint8_t>(1u << c.irq);
    // Not the start-up mask: the keyboard's IRQ 1 is masked too.
    uint8_t found_mask = static_cast<uint8_t>(0xB8 | irq_bit | 0x02);
    port_out(0x21, found_mask);
    FarAddress found_vector = vector_peek(c.vector);

    line_irq = c.irq;
    open();
    // Only the line's own bit may be cleared. For IRQ 4 the found mask is 0xBA and 0xAA is
    // expected now.
    EXPECT_EQ(port_in(0x21), found_mask & ~irq_bit);
    EXPECT_EQ(vector_peek(c.vector), handler_address(uart_receive_handler));
    EXPECT_EQ(serial_line.vector, c.vector);
    EXPECT_EQ(serial_line.irq_bit, irq_bit);

    // Someone unmasks IRQ 1 meanwhile; removal still puts back the byte found at install.
    port_out(0x21, port_in(0x21) & ~0x02);
    // Removal writes back the saved byte and doesn't merely set the line's bit again. That is why
    // the unmasking of IRQ 1 just above is undone as well.
    EXPECT_EQ(line_close(), 1);
    EXPECT_EQ(port_in(0x21), found_mask);
    EXPECT_EQ(vector_peek(c.vector), found_vector);
    EXPECT_EQ(line_is_open, 0);
    // Closing a closed line reports 0, and the mask still reads as it was found.
    EXPECT_EQ(line_close(), 0);
    EXPECT_EQ(port_in(0x21), found_mask);
}

// Of IRQs 0 to 7 these five are accepted; 0, 1 and 6 are among the refused ones further down.
INSTANTIATE_TEST_SUITE_P(UsableIrqs, InstallRemove,
                         ::testing::Values(IrqCase{2, 0x0A}, IrqCase{3, 0x0B}, IrqCase{4, 0x0C},
                                           IrqCase{5, 0x0D}, IrqCase{7, 0x0F}),
                         [](const auto& info) { return "irq" + std::to_string(info.param.irq); });

class RefusedIrq : public Line, public ::testing::WithParamInterface<uint16_t> {};

// The refusal is checked twice: directly at uart_install, which must leave mask and vector alone,
// and through line_open over a line that is open.
TEST_P(RefusedIrq, TouchesNothingAndLeavesTheLineClosed) {
    uint16_t irq = GetParam();
    open();  // open at IRQ 4 first: a failed reopen leaves the line closed
    uint8_t vector = static_cast<uint8_t>(irq + 8);
    line_close();
    // Read after the close, so this is the mask without a line installed, the value both halves of
    // the test expect at their end.
    uint8_t mask = port_in(0x21);
    FarAddress before = vector_peek(vector);
    EXPECT_EQ(uart_install(COM1, irq, 12), 0);
    EXPECT_EQ(port_in(0x21), mask);
    EXPECT_EQ(vector_peek(vector), before);

    // line_irq is still 4 from SetUp, so this open succeeds; the refused number is set only
    // afterwards, for the reopen.
    open();
    line_irq = irq;
    EXPECT_EQ(line_open(), 0);
    EXPECT_EQ(line_is_open, 0);
    EXPECT_EQ(port_in(0x21), mask);  // the earlier line was removed
}

INSTANTIATE_TEST_SUITE_P(Irqs, RefusedIrq, ::testing::Values(0, 1, 6, 8, 9, 15));

TEST_F(Line, SpeedZeroIsRefused) {
    open();
    // The divisor is the base rate divided by the speed, so speed 0 has none and must be refused
    // before any division.
    line_speed = 0;
    EXPECT_EQ(line_open(), 0);
    EXPECT_EQ(line_is_open, 0);
    // The refused reopen has already removed the earlier line, so vector 0x0C must hold the saved
    // address again.
    EXPECT_EQ(vector_peek(0x0C), serial_line.saved_vector);
}

// ---- divisors

struct SpeedCase {
    uint32_t speed;
    uint16_t divisor;
    friend void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.speed << " bit/s"; }
};

class Divisor : public Line, public ::testing::WithParamInterface<SpeedCase> {};

// Bit 7 of the line control register switches base and base + 1 from data and interrupt enable to
// the two divisor bytes. The old value must go back, or later reads at base + 1 would see the
// divisor's high byte.
uint16_t divisor_latch() {
    uint8_t lcr = port_in(COM1 + 3);
    port_out(COM1 + 3, lcr | 0x80);
    uint16_t divisor = static_cast<uint16_t>(port_in(COM1) | (port_in(COM1 + 1) << 8));
    port_out(COM1 + 3, lcr);
    return divisor;
}

// Checks the registers, the format the peer's end of the port sees, and then the real spacing of
// bytes on the wire.
TEST_P(Divisor, ProgramsTheLatchAnd8N1AndPacesTheBytes) {
    const SpeedCase& c = GetParam();
    line_speed = c.speed;
    open();
    EXPECT_EQ(divisor_latch(), c.divisor);
    EXPECT_EQ(port_in(COM1 + 3), 0x03);  // 8N1, latch access off
    EXPECT_EQ(port_in(COM1 + 4), 0x0B);  // DTR, RTS, OUT2
    EXPECT_EQ(port_in(COM1 + 1), 0x01);  // received-data interrupt only
    pc::LineFormat format = peer->line().port()->format();
    // The speed the port reports follows from the divisor: 115200 / 12 = 9600.
    EXPECT_EQ(format.speed, UART_DIVISOR_BASE / c.divisor);
    // One start bit, 8 data bits and one stop bit.
    EXPECT_EQ(format.bits_per_character(), 10u);
    EXPECT_TRUE(peer->line().dtr());
    EXPECT_TRUE(peer->line().rts());

    for (char ch : std::string("ABCD"))
        ASSERT_EQ(line_send_byte(static_cast<uint8_t>(ch)), 1);
    transmitter_drains();
    ASSERT_EQ(peer->sent_text(), "ABCD");
    pc::Time spacing = peer->line().sent()[3].at - peer->line().sent()[2].at;
    pc::Time expected = character_time(format.speed);
    // The margin is 2 % plus a fixed 10 microseconds. At 9600 a character lasts about 1042
    // microseconds, so about 31 are allowed; at 115200 it lasts about 87, and the fixed part makes
    // up most of the margin.
    EXPECT_NEAR(static_cast<double>(spacing), static_cast<double>(expected),
                expected * 0.02 + 10.0 * pc::NANOS_PER_MICRO);

    // Closing must also turn off the UART's own interrupts and drop DTR and RTS, not just take the
    // handler away.
    line_close();
    EXPECT_EQ(port_in(COM1 + 1), 0x00);
    EXPECT_EQ(port_in(COM1 + 4), 0x00);
    EXPECT_FALSE(peer->line().dtr());
}

INSTANTIATE_TEST_SUITE_P(Speeds, Divisor,
                         ::testing::Values(SpeedCase{2400, 48}, SpeedCase{9600, 12},
                                           SpeedCase{19200, 6}, SpeedCase{38400, 3},
                                           SpeedCase{57600, 2}, SpeedCase{115200, 1}),
                         [](const auto& info) { return std::to_string(info.param.speed); });

TEST_F(Line, SetDivisorKeepsRingFlagsCountersAndMask) {
    open();
    peer->send("ab\x13");
    until_pending(2);
    // The two pending bytes are there before the XOFF behind them has come in, so its arrival
    // needs a wait of its own.
    ASSERT_TRUE(idle_until([] { return line_xoff_count(0) == 1; }));
    uint8_t mask = port_in(0x21);
    uart_set_divisor(2);
    EXPECT_EQ(divisor_latch(), 2);
    EXPECT_EQ(peer->line().port()->format().speed, 57600u);
    EXPECT_EQ(port_in(0x21), mask);
    EXPECT_EQ(line_pending(), 2);
    EXPECT_EQ(line_xoff_count(0), 1);
    // The peer's XOFF still holds after the change of divisor, so the byte is refused.
    EXPECT_EQ(line_send_byte('x'), 0);
    EXPECT_EQ(read_pending(), "ab");
}

// ---- received XON and XOFF

struct FlowCase {
    const char* name;
    std::string received;
    std::string stored;
    // Every received control byte counts, also one that changes nothing: three XONs in a row give
    // 3.
    uint16_t xon, xoff;
    // The last control byte received decides; with none received, sending is allowed.
    bool send_allowed;
    friend void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }
};

class ReceivedFlowControl : public Line, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(ReceivedFlowControl, IsCountedNeverStoredAndGatesSending) {
    const FlowCase& c = GetParam();
    open();
    peer->send(c.received);
    // Waits by time and not by a pending count, since some rows store nothing. Two characters more
    // than were sent leave room for the last to be handled: "A\x13" waits four character times.
    idle_for(static_cast<pc::Time>(c.received.size() + 2) * character_time(9600));
    EXPECT_EQ(read_pending(), c.stored);
    EXPECT_EQ(line_xon_count(0), c.xon);
    EXPECT_EQ(line_xoff_count(0), c.xoff);
    EXPECT_EQ(line_send_byte('Z'), c.send_allowed ? 1 : 0);
    transmitter_drains();
    EXPECT_EQ(peer->sent_text(), c.send_allowed ? "Z" : "");
}

// The third string is split on purpose: a hexadecimal escape takes in every hex digit that
// follows, so "\x13B" would be read as one escape and not as XOFF and the letter B.
INSTANTIATE_TEST_SUITE_P(Cases, ReceivedFlowControl,
                         ::testing::Values(FlowCase{"plain", "AB", "AB", 0, 0, true},
                                           FlowCase{"xoff", "A\x13", "A", 0, 1, false},
                                           FlowCase{"xoff_then_xon",
                                                    "A\x13"
                                                    "B\x11"
                                                    "C",
                                                    "ABC", 1, 1, true},
                                           FlowCase{"xon_then_xoff", "\x11\x13", "", 1, 1, false},
                                           FlowCase{"repeated_xon", "\x11\x11\x11", "", 3, 0, true},
                                           FlowCase{"repeated_xoff", "\x13\x13", "", 0, 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Line, EveryOtherByteValuePassesThroughUnchanged) {
    open();
    std::string all, expected;
    // All 256 values are sent and 254 are expected back. That stays well below the 768 pending
    // bytes at which the driver sends an XOFF of its own.
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
        if (b != XON && b != XOFF) expected.push_back(static_cast<char>(b));
    }
    peer->send(all + "\x11");  // ends allowed again
    // The second XON is the very last byte sent, so once it is counted everything before it has
    // been stored. The first came from the run of values itself, where 0x13 follows 0x11 and
    // leaves the line held.
    ASSERT_TRUE(idle_until([] { return line_xon_count(0) == 2; }));
    EXPECT_EQ(read_pending(), expected);
    EXPECT_EQ(line_xoff_count(0), 1);
}

TEST_F(Line, HeldSendWritesNothingUntilTheXonAndThenTheSameByteGoes) {
    open();
    peer->send("\x13");
    ASSERT_TRUE(idle_until([] { return line_xoff_count(0) == 1; }));
    // A refused byte is not queued: the return value 0 leaves it with the caller, who has to offer
    // it again. The empty record after the drain shows that none of the five went out late.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(line_send_byte('Q'), 0);
    transmitter_drains();
    EXPECT_TRUE(peer->line().sent().empty());
    peer->send("\x11");
    ASSERT_TRUE(idle_until([] { return line_xon_count(0) == 1; }));
    EXPECT_EQ(line_send_byte('Q'), 1);
    transmitter_drains();
    EXPECT_EQ(peer->sent_text(), "Q");
}

TEST_F(Line, CounterReadsReturnTheCountBeforeTheReset) {
    open();
    peer->send("\x11\x11\x13");
    idle_for(5 * character_time(9600));
    // The argument says whether to reset: 1 returns the old count and then clears it, 0 only
    // reads. The XON reset leaves the XOFF counter as it was.
    EXPECT_EQ(line_xon_count(1), 2);
    EXPECT_EQ(line_xon_count(0), 0);
    EXPECT_EQ(line_xoff_count(0), 1);
    EXPECT_EQ(line_xoff_count(1), 1);
    EXPECT_EQ(line_xoff_count(0), 0);
}

// ---- the driver's own XOFF and XON

TEST_F(Line, OneXoffGoesOutAtThe768thByteWhenTheTransmitterIsFree) {
    open();
    peer->send(data_pattern(767));
    until_pending(767);
    transmitter_drains();
    EXPECT_TRUE(peer->line().sent().empty());
    peer->send(data_pattern(1, 767));
    until_pending(768);
    transmitter_drains();
    EXPECT_EQ(peer->sent_text(), "\x13");
    // receive_open falls to 0 once the XOFF has gone out. It also keeps the next 100 bytes from
    // drawing a second one.
    EXPECT_EQ(serial_line.receive_open, 0);

    peer->send(data_pattern(100, 768));  // a peer that does not stop
    until_pending(868);
    transmitter_drains();
    EXPECT_EQ(peer->sent_text(), "\x13");
}

TEST_F(Line, ABusyTransmitterDefersTheXoffToTheNextByte) {
    open();
    peer->send(data_pattern(767));
    until_pending(767);

    // The 768th byte comes in while the program's own byte is still on the wire.
    CpuFlags flags = critical_enter();
    peer->send(data_pattern(1, 767));
    // Polls the line status until the byte has really arrived; sending earlier could let the
    // transmitter fall free before the handler looks at it.
    while ((port_in(LSR_PORT) & 0x01) == 0)
        cpu_idle();
    ASSERT_EQ(line_send_byte('Z'), 1);
    critical_leave(flags);
    until_pending(768);
    transmitter_drains();
    EXPECT_EQ(peer->sent_text(), "Z");
    // No XOFF went out, so the driver still counts the peer as allowed to send, and the next
    // stored byte, the 769th, makes it try again.
    EXPECT_EQ(serial_line.receive_open, 1);

    peer->send(data_pattern(1, 768));
    until_pending(769);
    transmitter_drains();
    EXPECT_EQ(peer->sent_text(), "Z\x13");
    EXPECT_EQ(serial_line.receive_open, 0);
}

TEST_F(Line, ReadingDownTo512SendsExactlyOneXon) {
    open();
    std::string sent = data_pattern(800);
    peer->send(sent);
    until_pending(800);
    transmitter_drains();
    ASSERT_EQ(peer->sent_text(), "\x13");

    std::string read;
    // Reads 287 of the 800 bytes and stops at 513, one above the mark, where no XON may have gone
    // out yet.
    while (line_pending() > 513)
        read.push_back(static_cast<char>(line_read_byte()));
    transmitter_drains();
    EXPECT_EQ(peer->sent_text(), "\x13");
    // This read leaves 512 and sends the XON. The gap between 768 and 512 keeps the driver from
    // sending XOFF and XON in turn for every few bytes.
    read.push_back(static_cast<char>(line_read_byte()));
    EXPECT_EQ(line_pending(), 512);
    EXPECT_EQ(serial_line.receive_open, 1);
    transmitter_drains();
    EXPECT_EQ(peer->sent_text(), "\x13\x11");

    // receive_open is 1 again, so emptying the ring the rest of the way sends no second XON.
    read += read_pending();
    transmitter_drains();
    EXPECT_EQ(peer->sent_text(), "\x13\x11");
    EXPECT_EQ(read, sent);
}

TEST_F(Line, FlushWithAnXoffOutstandingSendsNothing) {
    open();
    peer->send(data_pattern(770) + "\x11\x13");
    ASSERT_TRUE(idle_until([] { return line_xoff_count(0) == 1; }));
    ASSERT_EQ(peer->sent_text(), "\x13");
    ASSERT_EQ(line_send_byte('x'), 0);

    line_flush(0);
    EXPECT_EQ(line_pending(), 0);
    EXPECT_EQ(serial_line.receive_open, 1);
    EXPECT_EQ(line_xon_count(0), 1);
    EXPECT_EQ(line_xoff_count(0), 1);
    transmitter_drains();
    EXPECT_EQ(peer->sent_text(), "\x13");  // the flush itself sends nothing
    EXPECT_EQ(line_send_byte('x'), 1);     // the peer's XOFF is forgotten too
    transmitter_drains();
    // The peer may still be held by the XOFF: the XON owed goes out before the next byte, once.
    EXPECT_EQ(peer->sent_text(), "\x13\x11x");
    EXPECT_EQ(line_send_byte('y'), 1);
    transmitter_drains();
    EXPECT_EQ(peer->sent_text(), "\x13\x11xy");

    line_flush(1);
    EXPECT_EQ(line_xon_count(0), 0);
    EXPECT_EQ(line_xoff_count(0), 0);
    peer->send("after");
    until_pending(5);
    EXPECT_EQ(read_pending(), "after");
}

// A peer that goes on sending after the flush fills the ring again: the new XOFF stands in for
// the XON owed, which the reading down to 512 then pays, once; the next byte sent does not
// release the peer while the ring is still full.
TEST_F(Line, AnXoffAfterTheFlushTakesOverTheXonOwed) {
    open();
    peer->send(data_pattern(770));
    until_pending(770);
    line_flush(0);
    peer->send(data_pattern(770));
    until_pending(770);
    transmitter_drains();
    ASSERT_EQ(peer->sent_text(), "\x13\x13");
    EXPECT_EQ(line_send_byte('x'), 1);
    transmitter_drains();
    EXPECT_EQ(peer->sent_text(), "\x13\x13x");
    while (line_pending() > 512)
        line_read_byte();
    EXPECT_EQ(line_send_byte('y'), 1);
    transmitter_drains();
    EXPECT_EQ(peer->sent_text(), "\x13\x13x\x11y");
    EXPECT_EQ(line_close(), 1);
    EXPECT_EQ(peer->sent_text(), "\x13\x13x\x11y");
}

// The line is never closed with the peer held by an XOFF of ours: the XON owed goes out first,
// whether the XOFF is outstanding or a flush emptied the ring under it; a line that owes nothing
// closes in silence.
TEST_F(Line, CloseSendsTheXonOwedFirst) {
    struct Case {
        const char* name;
        bool flushed;
        const char* sent;
    };
    for (const Case& c : {Case{"xoff outstanding", false, "\x13\x11"},
                          Case{"ring flushed under it", true, "\x13\x11"}}) {
        const size_t before = peer->sent_text().size();
        open();
        peer->send(data_pattern(770));
        until_pending(770);
        transmitter_drains();
        ASSERT_EQ(serial_line.receive_open, 0) << c.name;
        if (c.flushed) line_flush(1);
        EXPECT_EQ(line_close(), 1) << c.name;
        EXPECT_EQ(peer->sent_text().substr(before), c.sent) << c.name;
    }
    const size_t before = peer->sent_text().size();
    open();
    peer->send("ok");
    until_pending(2);
    EXPECT_EQ(line_close(), 1);
    EXPECT_EQ(peer->sent_text().substr(before), "");
    // Sent by hand (a reload's first byte), whatever the peer's own XOFF says.
    open();
    peer->send("\x13");
    ASSERT_TRUE(idle_until([] { return line_xoff_count(0) == 1; }));
    line_xon_send();
    transmitter_drains();
    EXPECT_EQ(peer->sent_text().substr(before), "\x11");
    EXPECT_EQ(line_send_byte('x'), 0);
}

// ---- the ring

TEST_F(Line, RingWrapsOnStoreAndRead) {
    open();
    std::string sent = data_pattern(1500);
    std::string read;
    // Each block of 500 is read out before the next is sent, so the ring wraps in the third block
    // without ever reaching the XOFF mark.
    for (size_t at = 0; at < sent.size(); at += 500) {
        peer->send(sent.substr(at, 500));
        until_pending(500);
        read += read_pending();
    }
    EXPECT_EQ(read, sent);
    // With a ring of 1024 bytes both indexes stand at 476 after 1500 bytes; equal indexes and
    // nothing pending mean an empty ring.
    EXPECT_EQ(serial_line.head, 1500 % RING_SIZE);
    EXPECT_EQ(serial_line.tail, 1500 % RING_SIZE);
    EXPECT_TRUE(peer->line().sent().empty());
}

TEST_F(Line, AFullRingDropsAndCountsWhatElseArrives) {
    open();
    std::string sent = data_pattern(1100);  // a peer that ignores the XOFF
    peer->send(sent);
    until_pending(RING_SIZE);
    // The ring is full while 76 bytes are still on their way; 100 character times let them all
    // arrive and be counted.
    idle_for(100 * character_time(9600));
    EXPECT_EQ(line_pending(), RING_SIZE);
    // 1100 sent less 1024 kept. The bytes kept are the first ones: a full ring drops the newcomer
    // and never overwrites what is unread.
    EXPECT_EQ(line_overrun_count(0), 76);
    EXPECT_EQ(read_pending(), sent.substr(0, RING_SIZE));
    EXPECT_EQ(line_overrun_count(1), 76);
    EXPECT_EQ(line_overrun_count(0), 0);
}

TEST_F(Line, ReopeningStartsTheRingAndCountersAfresh) {
    open();
    peer->send("old\x13");
    ASSERT_TRUE(idle_until([] { return line_xoff_count(0) == 1; }));
    // Opens again without a close in between, which must work and must forget the peer's XOFF
    // along with the old bytes.
    open();
    EXPECT_EQ(line_pending(), 0);
    EXPECT_EQ(line_xoff_count(0), 0);
    EXPECT_EQ(line_send_byte('n'), 1);
}

// ---- port availability

struct AvailabilityCase {
    const char* name;
    uint16_t irq;
    // Runs after SetUp and before the question is asked, to bring mask and vectors into the state
    // the row is named for.
    std::function<void()> setup;
    bool available;
    friend void PrintTo(const AvailabilityCase& c, std::ostream* os) { *os << c.name; }
};

class PortAvailable : public Line, public ::testing::WithParamInterface<AvailabilityCase> {};

TEST_P(PortAvailable, DependsOnTheIrqAlone) {
    const AvailabilityCase& c = GetParam();
    c.setup();
    EXPECT_EQ(line_port_available(c.irq) != 0, c.available);
}

// For rows that ask about the machine just as SetUp leaves it.
void nothing() {}
// A set bit masks its IRQ. Bits in clear are taken out last, so they win over the same bits in
// set; mask_bits(0, 0x10) unmasks IRQ 4.
void mask_bits(uint8_t set, uint8_t clear) {
    port_out(0x21, static_cast<uint8_t>((port_in(0x21) | set) & ~clear));
}
// The offset is the same for every row, since it is the segment that tells a default vector from a
// taken one.
void vector_at_segment(uint8_t vector, uint16_t segment) {
    vector_set(vector, FarAddress{0x0100, segment});
}

// For IRQ 3, 4, 5 and 7 the mask decides, and a masked IRQ is free. IRQ 2 is judged by its vectors
// 0x0A and 0x71 instead, and either one taken is enough to refuse it. IRQ 0 and 8 are refused
// whatever the mask says.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortAvailable,
    ::testing::Values(
        AvailabilityCase{"irq4_masked", 4, nothing, true},
        AvailabilityCase{"irq4_unmasked", 4, [] { mask_bits(0, 0x10); }, false},
        AvailabilityCase{"irq4_foreign_driver", 4, [] { pc::foreign_driver_install(0x0C); }, false},
        AvailabilityCase{"irq4_vector_taken_but_masked", 4,
                         [] {
                             // The driver's vector stays in place and only the mask bit is set
                             // again, so the row shows that a taken vector alone doesn't make IRQ
                             // 4 unavailable.
                             pc::foreign_driver_install(0x0C);
                             mask_bits(0x10, 0);
                         },
                         true},
        AvailabilityCase{"irq3_masked", 3, nothing, true},
        AvailabilityCase{"irq5_masked", 5, nothing, true},
        AvailabilityCase{"irq7_masked", 7, nothing, true},
        AvailabilityCase{"irq4_our_own_line", 4, [] { line_open(); }, false},
        AvailabilityCase{"irq0_timer", 0, nothing, false},
        AvailabilityCase{"irq8", 8, [] { mask_bits(0xFF, 0); }, false},
        AvailabilityCase{"irq2_defaults", 2, nothing, true},
        AvailabilityCase{"irq2_mask_not_consulted", 2, [] { mask_bits(0, 0x04); }, true},
        AvailabilityCase{"irq2_vector_0A_taken", 2, [] { pc::foreign_driver_install(0x0A); },
                         false},
        AvailabilityCase{"irq2_vector_71_taken", 2, [] { pc::foreign_driver_install(0x71); },
                         false},
        AvailabilityCase{"irq2_vector_0A_bios", 2, [] { vector_at_segment(0x0A, 0xF000); }, true},
        AvailabilityCase{"irq2_vector_0A_unset", 2, [] { vector_at_segment(0x0A, 0x0000); }, true},
        AvailabilityCase{"irq2_vector_0A_dos", 2, [] { vector_at_segment(0x0A, 0x0070); }, true},
        AvailabilityCase{"irq2_vector_71_elsewhere", 2, [] { vector_at_segment(0x71, 0x1234); },
                         false}),
    [](const auto& info) { return std::string(info.param.name); });

// Segments 0x0000 and 0xF000 count as default and 0x0070 as DOS's own default; another segment
// such as 0xC800 means taken, and so does the driver's own handler.
TEST_F(Line, VectorClassesFollowTheSegment) {
    vector_at_segment(0x60, 0x0000);
    EXPECT_EQ(vector_class(0x60), VECTOR_DEFAULT);
    vector_at_segment(0x60, 0xF000);
    EXPECT_EQ(vector_class(0x60), VECTOR_DEFAULT);
    vector_at_segment(0x60, 0x0070);
    EXPECT_EQ(vector_class(0x60), VECTOR_DOS_DEFAULT);
    vector_at_segment(0x60, 0xC800);
    EXPECT_EQ(vector_class(0x60), VECTOR_TAKEN);
    vector_set(0x60, handler_address(uart_receive_handler));
    EXPECT_EQ(vector_class(0x60), VECTOR_TAKEN);
}

}  // namespace
