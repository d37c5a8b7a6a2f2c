// The 8250 UART: registers, timing on the wire, receiving as the chip (overrun, the host's
// lateness, nothing stale), the interrupt output, the modem status, the COM ports' wiring, and what
// an in-process peer sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/platform.h"
#include "pc/byte_endpoint.h"
#include "pc/machine.h"

namespace {

using pc::ByteEndpoint;
using pc::LineFormat;
using pc::Time;

// Drives the UART through its ports as a DOS program would, while a ByteEndpoint plays the device
// at the other end of the wire. Bytes written to THR appear in the peer's record with time and
// format; bytes the peer sends show up in LSR and RBR or raise an interrupt through the PIC. Most
// checks are on machine time, which moves with each port access, with machine_run_for and with
// cpu_idle. The divisor and LCR have to be programmed before any traffic, and a reset of the
// machine calls for a newly attached peer.
constexpr uint16_t COM1 = 0x3F8;
// Offset 0 is THR when written and RBR when read, so the tests read received bytes at COM1 + THR.
// While bit 7 of LCR is set, offsets 0 and 1 are the divisor latch instead.
constexpr uint16_t THR = 0, IER = 1, IIR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6, SCR = 7;
constexpr uint8_t DR = 0x01, OE = 0x02, FE = 0x08, THRE = 0x20, TEMT = 0x40;
// Ten bits (start, eight data, stop) at divisor 12: 10 * 12 / 115200 s is 1,041,666 ns, rounded
// down.
constexpr Time CHARACTER_9600 = 1041666;

LineFormat format_of(uint32_t speed, uint8_t data_bits = 8, char parity = 'N', uint8_t stop = 1) {
    LineFormat f;
    f.speed = speed;
    f.data_bits = data_bits;
    f.parity = parity;
    f.stop_bits = stop;
    return f;
}

// Bit 7 of LCR opens the divisor latch for the two writes that follow. The last write must have
// that bit clear, or later accesses to offsets 0 and 1 would reach the latch instead of the data
// and interrupt registers.
void program(uint16_t base, uint16_t divisor, uint8_t lcr) {
    port_out(base + LCR, 0x80);
    port_out(base + 1, static_cast<uint8_t>(divisor >> 8));
    port_out(base + 0, static_cast<uint8_t>(divisor));
    port_out(base + LCR, lcr);
}

// Polls LSR until all of bits are set; the machine time when they were seen.
Time wait_lsr(uint16_t base, uint8_t bits) {
    // Each poll costs machine time, and that alone brings the awaited moment nearer. A bit that
    // never comes up keeps the loop running forever.
    while ((port_in(base + LSR) & bits) != bits) {
    }
    return pc::now();
}

class PcUart : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::machine_reset(pc::MachineOptions{});
        // Attached after the reset, in the order that the tests which reset again also follow.
        peer = pc::byte_endpoint_attach(1);
    }
    std::shared_ptr<ByteEndpoint> peer;
};

TEST_F(PcUart, TransmitterIsBusyForOneCharacterTimeAtTheProgrammedFormat) {
    struct Case {
        const char* name;
        uint16_t divisor;
        uint8_t lcr;
        Time busy;  // bits * divisor / 115200 s
    };
    // The start bit counts too. LCR 0x1A is seven data bits, even parity and one stop bit: 1 + 7 +
    // 1 + 1 = 10 bits, and 10 * 48 / 115200 s is 4,166,666 ns. LCR 0x07 adds a second stop bit, so
    // 11 * 12 / 115200 s is 1,145,833 ns.
    const Case cases[] = {
        {"9600 8N1", 12, 0x03, 1041666},
        {"57600 8N1", 2, 0x03, 173611},
        {"115200 8N1", 1, 0x03, 86805},
        {"9600 8N2", 12, 0x07, 1145833},
        {"2400 7E1", 48, 0x1A, 4166666},
        {"14400 8N1", 8, 0x03, 694444},
        {"divisor 0 as 65536", 0, 0x03, 5688888888},
    };
    for (const Case& c : cases) {
        pc::machine_reset(pc::MachineOptions{});
        peer = pc::byte_endpoint_attach(1);
        program(COM1, c.divisor, c.lcr);
        port_out(COM1 + THR, 'A');
        // Taken after the write has returned, since the character time is counted from there.
        Time written = pc::now();
        EXPECT_EQ(port_in(COM1 + LSR) & (THRE | TEMT), 0) << c.name;
        Time free = wait_lsr(COM1, THRE | TEMT);
        EXPECT_GE(free - written, c.busy) << c.name;
        // The bits are seen at the first poll after they rise, so the measured time may exceed the
        // true one by one port access.
        EXPECT_LE(free - written, c.busy + pc::NANOS_PER_MICRO) << c.name;
        ASSERT_EQ(peer->sent().size(), 1u) << c.name;
        EXPECT_EQ(peer->sent()[0].at - written, c.busy) << c.name << ": last bit left then";
    }
}

TEST_F(PcUart, BytesWrittenOnThreLeaveBackToBackAtTheirFormat) {
    program(COM1, 12, 0x03);
    for (char c : std::string("AT\r")) {
        wait_lsr(COM1, THRE);
        port_out(COM1 + THR, static_cast<uint8_t>(c));
    }
    // The loop waits only before each write, so the last character still needs its own time to
    // leave.
    wait_lsr(COM1, TEMT);
    ASSERT_EQ(peer->sent_text(), "AT\r");
    for (size_t i = 1; i < peer->sent().size(); ++i) {
        // One poll of LSR and the write of THR between them: two port accesses.
        Time gap = peer->sent()[i].at - peer->sent()[i - 1].at;
        EXPECT_GE(gap, 1041666u);
        EXPECT_LE(gap, 1041666u + 2 * pc::NANOS_PER_MICRO);
        EXPECT_EQ(peer->sent()[i].format, format_of(9600));
    }
}

TEST_F(PcUart, ReceivedBytesEnterRbrNoFasterThanOnePerCharacterTime) {
    program(COM1, 12, 0x03);
    // All three bytes are handed over at the same machine time; the spacing checked below is
    // therefore the chip's own doing.
    for (char c : std::string("OK!"))
        peer->port()->receive(uint8_t(c), format_of(9600));
    std::string got;
    std::vector<Time> entered;
    while (got.size() < 3) {
        if (port_in(COM1 + LSR) & DR) {
            entered.push_back(pc::now());
            // Reading RBR clears DR, so the next pass does not count the same byte twice.
            got += static_cast<char>(port_in(COM1 + THR));
        }
    }
    EXPECT_EQ(got, "OK!");
    for (size_t i = 1; i < entered.size(); ++i) {
        // Seen at the first poll of LSR after entering: within a microsecond.
        EXPECT_GE(entered[i] - entered[i - 1], 1041666u - pc::NANOS_PER_MICRO) << "byte " << i;
        EXPECT_LE(entered[i] - entered[i - 1], 1041666u + pc::NANOS_PER_MICRO) << "byte " << i;
    }
}

TEST_F(PcUart, UnreadByteIsOverrunByTheNextOneAndOeTellsIt) {
    program(COM1, 12, 0x03);
    peer->send("abc");
    // Three characters need about 3.1 ms and this is about 4.2 ms, so 'b' has replaced 'a' and 'c'
    // has replaced 'b' by the time LSR is read.
    pc::machine_run_for(4 * CHARACTER_9600);  // nobody reads
    // Kept in a variable because the read clears OE; both bits have to come from this one read.
    uint8_t lsr = port_in(COM1 + LSR);
    EXPECT_EQ(lsr & (DR | OE), DR | OE);
    EXPECT_EQ(port_in(COM1 + THR), 'c') << "the older bytes are lost";
    EXPECT_EQ(port_in(COM1 + LSR) & (DR | OE), 0) << "reading LSR cleared OE";
    EXPECT_EQ(pc::com_received_lost(1), 0u) << "lost unheard: the receive interrupt is off";
    // Listened to (receive interrupt on, let through by the PIC) by a handler that does not read.
    vector_set(0x0C, handler_address([] { port_out(0x20, 0x20); }));
    // 0xA8 masks IRQ 3, 5 and 7 and leaves IRQ 4, the line of COM1, open.
    port_out(0x21, 0xA8);
    port_out(COM1 + IER, 0x01);
    // 0x0B is DTR, RTS and OUT2. Without OUT2 the chip's interrupt does not reach the PIC.
    port_out(COM1 + MCR, 0x0B);
    peer->send("xyz");
    pc::machine_run_for(4 * CHARACTER_9600);
    EXPECT_EQ(port_in(COM1 + THR), 'z');
    // 'x' and 'y' were overwritten and 'z' was read, so two of the three are counted as lost.
    EXPECT_EQ(pc::com_received_lost(1), 2u);
}

TEST_F(PcUart, NothingStaleReachesAProgramThatOpensThePortAgain) {
    program(COM1, 12, 0x03);
    port_out(COM1 + IER, 0x01);
    port_out(COM1 + MCR, 0x0B);
    peer->send("AT&FQ0E1\r\r\nOK\r\n");  // an answer nobody read
    // The answer is 15 characters, about 15.6 ms on the wire, so all of it has arrived and its
    // last byte still sits in RBR when the port is closed.
    pc::machine_run_for(40 * pc::NANOS_PER_MILLI);
    port_out(COM1 + IER, 0x00);  // closed
    port_out(COM1 + MCR, 0x00);
    pc::machine_run_for(5 * pc::NANOS_PER_MILLI);
    // Opened again: the programming sequence ends with a read of RBR.
    program(COM1, 12, 0x03);
    port_out(COM1 + IER, 0x01);
    port_out(COM1 + MCR, 0x0B);
    // Throws away the byte left in RBR; the check below would find DR set without it.
    port_in(COM1 + THR);
    // Longer than the whole old answer would take, so a byte still queued from it would have shown
    // up by now.
    pc::machine_run_for(20 * pc::NANOS_PER_MILLI);
    EXPECT_EQ(port_in(COM1 + LSR) & DR, 0);
    peer->send("!");
    wait_lsr(COM1, DR);
    EXPECT_EQ(port_in(COM1 + THR), '!');
}

// What the receive handler of the cases below took, and the byte (counted from 1) at whose
// interrupt the host takes the CPU away before the handler reads.
std::string handled;
size_t away_at_byte = 0;
pc::Time away_for = 0;

void read_unless_away() {
    if (handled.size() + 1 == away_at_byte) pc::machine_host_away(away_for);
    if (port_in(COM1 + LSR) & DR) handled += static_cast<char>(port_in(COM1 + THR));
    port_out(0x20, 0x20);
}

// The host preempts the process between a byte's entering RBR and its handler's read, while the
// next bytes of an answer wait: on a PC the handler would have read it within microseconds, so
// nothing is lost; the byte after it follows once the handler has read. A port nobody reads still
// keeps only the last byte, however long the host was away.
TEST_F(PcUart, HostAwayBeforeTheHandlerReadsLosesNothing) {
    struct Case {
        const char* name;
        bool listening;
        size_t away_at;
        pc::Time away;
    };
    const Case cases[] = {
        {"away 3 ms at the 2nd byte", true, 2, 3 * pc::NANOS_PER_MILLI},
        {"away 200 ms at the 5th byte", true, 5, 200 * pc::NANOS_PER_MILLI},
        {"away a character time and a half at the 7th byte", true, 7, 3 * CHARACTER_9600 / 2},
        {"nobody reads, away 10 ms", false, 1, 10 * pc::NANOS_PER_MILLI},
    };
    const std::string answer = "\r\nOK\r\n!!";
    for (const Case& c : cases) {
        pc::machine_reset(pc::MachineOptions{});
        peer = pc::byte_endpoint_attach(1);
        handled.clear();
        away_at_byte = c.away_at;
        away_for = c.away;
        vector_set(0x0C, handler_address(read_unless_away));
        port_out(0x21, 0xA8);
        program(COM1, 12, 0x03);
        port_out(COM1 + MCR, 0x0B);
        if (c.listening) port_out(COM1 + IER, 0x01);
        // Read by the host in one go: each byte waits for RBR behind the one before.
        for (char b : answer)
            peer->port()->receive(static_cast<uint8_t>(b), format_of(9600));
        if (!c.listening) pc::machine_host_away(c.away);
        pc::machine_run_for(c.away + 20 * CHARACTER_9600);
        if (c.listening) {
            EXPECT_EQ(handled, answer) << c.name;
            EXPECT_EQ(pc::com_received_lost(1), 0u) << c.name;
        } else {
            EXPECT_EQ(port_in(COM1 + LSR) & (DR | OE), DR | OE) << c.name;
            EXPECT_EQ(port_in(COM1 + THR), '!') << c.name << ": the older bytes are lost";
        }
    }
}

// A burst that the host read at once (an answer a bridge bunched, or a peer wrote in one go):
// the bytes enter RBR one character apart and none is lost; what waits is bounded by about a
// second of the line, beyond which a flood loses the excess, counted.
TEST_F(PcUart, BurstArrivesWholeAndAFloodIsBounded) {
    struct Case {
        const char* name;
        size_t burst;
        size_t kept;
    };
    const size_t second_of_line = static_cast<size_t>(pc::NANOS_PER_SECOND / CHARACTER_9600);
    const Case cases[] = {
        {"an answer in one go", 40, 40},
        {"a network bunch of a few answers", 600, 600},
        {"a flood", 5000, second_of_line},
    };
    for (const Case& c : cases) {
        pc::machine_reset(pc::MachineOptions{});
        peer = pc::byte_endpoint_attach(1);
        program(COM1, 12, 0x03);
        std::string burst;
        for (size_t i = 0; i < c.burst; ++i)
            burst += static_cast<char>('0' + i % 64);
        const Time start = pc::now();
        for (char b : burst)
            peer->port()->receive(static_cast<uint8_t>(b), format_of(9600));
        std::string got;
        uint8_t errors = 0;
        for (;;) {
            uint8_t lsr = port_in(COM1 + LSR);
            errors |= lsr & OE;
            if (lsr & DR) {
                got += static_cast<char>(port_in(COM1 + THR));
            } else if (pc::now() - start > 2 * pc::NANOS_PER_SECOND) {
                break;
            } else {
                cpu_idle();
            }
        }
        EXPECT_EQ(got, burst.substr(0, c.kept)) << c.name;
        EXPECT_EQ(errors, 0) << c.name;
        EXPECT_EQ(pc::com_received_lost(1), c.burst - c.kept) << c.name;
    }
}

TEST_F(PcUart, ByteAtAnotherFormatIsLostAsAFramingError) {
    program(COM1, 12, 0x03);
    peer->send("x", format_of(19200));
    // This byte has the right speed and the same ten bits, but 7E1 is not the programmed 8N1, and
    // that is enough for it to be refused. The 3 ms keep it clear of the first byte.
    peer->send_at(pc::now() + 3 * pc::NANOS_PER_MILLI, "y", format_of(9600, 7, 'E'));
    pc::machine_run_for(10 * pc::NANOS_PER_MILLI);
    uint8_t lsr = port_in(COM1 + LSR);
    // FE without DR: the mismatched bytes are dropped and not handed to the program in damaged
    // form.
    EXPECT_EQ(lsr & (FE | DR), FE);
    EXPECT_EQ(port_in(COM1 + LSR) & FE, 0) << "reading LSR clears the error";
    peer->send("z");
    pc::machine_run_for(2 * pc::NANOS_PER_MILLI);
    ASSERT_TRUE(port_in(COM1 + LSR) & DR);
    EXPECT_EQ(port_in(COM1 + THR), 'z');
}

int interrupts = 0;
void count_and_end() {
    ++interrupts;
    // Taking the byte out of RBR removes the cause of a receive interrupt, so that the next byte
    // can raise a new one.
    port_in(COM1 + THR);
    // End of interrupt to the PIC, which would otherwise hold back further requests of this line.
    port_out(0x20, 0x20);
}

TEST_F(PcUart, InterruptOutputIsOut2AndAnEnabledSource) {
    struct Case {
        const char* name;
        uint8_t ier, mcr;
        bool receive;
        int expected;
    };
    // MCR 0x0B and 0x03 differ only in bit 3, OUT2, so the first two cases isolate that one gate.
    // In the THR empty cases nothing is sent: the register is empty from the start, and enabling
    // the source is enough.
    const Case cases[] = {
        {"received data, OUT2", 0x01, 0x0B, true, 1},
        {"received data, no OUT2", 0x01, 0x03, true, 0},
        {"no source enabled", 0x00, 0x0B, true, 0},
        {"THR empty, OUT2", 0x02, 0x08, false, 1},
        {"THR empty, no OUT2", 0x02, 0x03, false, 0},
        {"received data enabled, nothing received", 0x01, 0x0B, false, 0},
    };
    for (const Case& c : cases) {
        pc::machine_reset(pc::MachineOptions{});
        peer = pc::byte_endpoint_attach(1);
        interrupts = 0;
        vector_set(0x0C, handler_address(count_and_end));
        port_out(0x21, 0xA8);
        program(COM1, 12, 0x03);
        port_out(COM1 + IER, c.ier);
        port_out(COM1 + MCR, c.mcr);
        if (c.receive) peer->send("a");
        // One character takes about 1.04 ms, so 5 ms would also bring out any repeated interrupt.
        pc::machine_run_for(5 * pc::NANOS_PER_MILLI);
        EXPECT_EQ(interrupts, c.expected) << c.name;
    }
}

TEST_F(PcUart, ReceiveInterruptComesOncePerByte) {
    interrupts = 0;
    vector_set(0x0C, handler_address(count_and_end));
    port_out(0x21, 0xA8);
    program(COM1, 12, 0x03);
    port_out(COM1 + IER, 0x01);
    port_out(COM1 + MCR, 0x0B);
    peer->send("0123456789");
    // Ten characters take about 10.4 ms; the rest of the time would show an interrupt too many.
    pc::machine_run_for(20 * pc::NANOS_PER_MILLI);
    EXPECT_EQ(interrupts, 10);
    EXPECT_EQ(port_in(COM1 + IIR), 0x01) << "nothing pending";
}

TEST_F(PcUart, IirReadTakesBackTheThrEmptyInterrupt) {
    interrupts = 0;
    // This handler leaves IIR alone, so that the test itself makes the first read, the one that
    // takes the interrupt back.
    vector_set(0x0C, handler_address([] {
                   ++interrupts;
                   port_out(0x20, 0x20);
               }));
    port_out(0x21, 0xA8);
    program(COM1, 12, 0x03);
    // OUT2 goes on before the source is enabled, so the request finds its way to the PIC open.
    port_out(COM1 + MCR, 0x08);
    port_out(COM1 + IER, 0x02);  // THR is empty: the interrupt rises at once
    pc::machine_run_for(pc::NANOS_PER_MICRO);
    EXPECT_EQ(interrupts, 1);
    EXPECT_EQ(port_in(COM1 + IIR), 0x02);
    EXPECT_EQ(port_in(COM1 + IIR), 0x01) << "taken back by the read that reported it";
    EXPECT_EQ(port_in(COM1 + LSR) & THRE, THRE) << "THRE itself stays";
    port_out(COM1 + THR, 'a');
    EXPECT_EQ(port_in(COM1 + IIR), 0x01) << "THR full";
    wait_lsr(COM1, THRE);
    EXPECT_EQ(interrupts, 2) << "raised again when the character has gone";
    EXPECT_EQ(port_in(COM1 + IIR), 0x02);
}

int com_vector_seen = -1;
// A handler takes no arguments, so each vector gets its own instance that knows its number.
template <int VECTOR>
void note_vector() {
    com_vector_seen = VECTOR;
    port_out(0x20, 0x20);
}

TEST_F(PcUart, EachComPortHasItsAddressAndIrqAndAnIrqMayBeChanged) {
    struct Case {
        int com;
        uint16_t base;
        int irq;
        uint8_t override_irq;  // 0: standard wiring
    };
    const Case cases[] = {
        {1, 0x3F8, 4, 0}, {2, 0x2F8, 3, 0}, {3, 0x3E8, 4, 0},
        {4, 0x2E8, 3, 0}, {3, 0x3E8, 5, 5}, {2, 0x2F8, 7, 7},
    };
    // Indexed by IRQ. The entries for 0, 1 and 6 are null and are not installed, since the loop
    // below passes over them.
    const InterruptHandler by_irq[8] = {nullptr,           nullptr,           note_vector<0x0A>,
                                        note_vector<0x0B>, note_vector<0x0C>, note_vector<0x0D>,
                                        nullptr,           note_vector<0x0F>};
    for (const Case& c : cases) {
        pc::MachineOptions options;
        if (c.override_irq) options.com_irq[c.com - 1] = c.override_irq;
        pc::machine_reset(options);
        auto endpoint = pc::byte_endpoint_attach(c.com);
        for (int irq : {2, 3, 4, 5, 7}) {
            // IRQ 0 to 7 arrive at vectors 8 to 15, so IRQ 4 is vector 0x0C.
            vector_set(static_cast<uint8_t>(irq + 8), handler_address(by_irq[irq]));
        }
        // Opens every line, so that an interrupt on the wrong IRQ is noted too and not hidden by
        // the mask.
        port_out(0x21, 0x00);
        com_vector_seen = -1;
        program(c.base, 12, 0x03);
        port_out(c.base + IER, 0x01);
        port_out(c.base + MCR, 0x0B);
        endpoint->send("!");
        pc::machine_run_for(3 * pc::NANOS_PER_MILLI);
        EXPECT_EQ(com_vector_seen, c.irq + 8) << "COM" << c.com;
        EXPECT_EQ(port_in(c.base + THR), '!') << "COM" << c.com;
        // The BIOS data area at segment 0x40 begins with one word per COM port, low byte first,
        // holding the port's base address.
        const uint8_t* bios_table = memory_at(0x40, static_cast<uint16_t>(2 * (c.com - 1)));
        EXPECT_EQ(bios_table[0] | (bios_table[1] << 8), c.base);
    }
}

TEST_F(PcUart, DivisorLatchAndRegistersReadBack) {
    // Divisor 0x0180 is 384, and 115200 / 384 is 300 baud. LCR 0x1B is eight data bits, even
    // parity and one stop bit.
    program(COM1, 0x0180, 0x1B);
    // The same LCR value with bit 7 set opens the latch again, so offsets 0 and 1 now give the
    // divisor's low and high bytes.
    port_out(COM1 + LCR, 0x9B);
    EXPECT_EQ(port_in(COM1 + 0), 0x80);
    EXPECT_EQ(port_in(COM1 + 1), 0x01);
    port_out(COM1 + LCR, 0x1B);
    port_out(COM1 + IER, 0xFF);
    // Only the four interrupt sources are kept; the upper bits read as zero.
    EXPECT_EQ(port_in(COM1 + IER), 0x0F);
    port_out(COM1 + SCR, 0x5A);
    EXPECT_EQ(port_in(COM1 + SCR), 0x5A);
    EXPECT_EQ(port_in(COM1 + LCR), 0x1B);
    EXPECT_EQ(peer->port()->format(), format_of(300, 8, 'E'));
}

TEST_F(PcUart, PeerLearnsTheFormatOnceTheLatchClosesAndTheModemControlLines) {
    ASSERT_EQ(peer->formats().size(), 1u);
    EXPECT_EQ(peer->formats()[0], format_of(9600)) << "as the port stood when attached";
    program(COM1, 2, 0x03);
    // The two halves of the divisor are written separately, so a report on each write would have
    // added more than one entry.
    ASSERT_EQ(peer->formats().size(), 2u) << "no half-programmed format in between";
    EXPECT_EQ(peer->formats()[1], format_of(57600));
    program(COM1, 2, 0x03);
    EXPECT_EQ(peer->formats().size(), 2u) << "unchanged: not announced again";
    EXPECT_FALSE(peer->dtr());
    port_out(COM1 + MCR, 0x0B);
    EXPECT_TRUE(peer->dtr());
    EXPECT_TRUE(peer->rts());
    port_out(COM1 + MCR, 0x00);
    EXPECT_FALSE(peer->dtr());
    EXPECT_FALSE(peer->rts());
}

TEST_F(PcUart, HeldTransmitterKeepsThreClearUntilReleased) {
    program(COM1, 12, 0x03);
    peer->hold(true);
    port_out(COM1 + THR, 'a');
    pc::machine_run_for(5 * pc::NANOS_PER_MILLI);
    EXPECT_EQ(peer->sent_text(), "a") << "the character itself went out";
    EXPECT_EQ(port_in(COM1 + LSR) & THRE, 0);
    peer->hold(false);
    // Releasing the peer is enough: THRE is back at the next read, with no further character time
    // to wait.
    EXPECT_EQ(port_in(COM1 + LSR) & THRE, THRE);
}

TEST_F(PcUart, PortWithNothingConnectedStillWorksAsAUart) {
    pc::com_attach(2, nullptr);
    program(0x2F8, 12, 0x03);
    EXPECT_EQ(port_in(0x2F8 + MSR), 0x00) << "no carrier, no DSR, no CTS";
    port_out(0x2F8 + THR, 'a');
    Time written = pc::now();
    // The character takes its full time even though there is no one to receive it.
    Time free = wait_lsr(0x2F8, THRE);
    EXPECT_GE(free - written, 1041666u);
    pc::machine_run_for(10 * pc::NANOS_PER_MILLI);
    EXPECT_EQ(port_in(0x2F8 + LSR) & DR, 0);
}

TEST_F(PcUart, LoopbackReturnsWhatIsSentAndKeepsItFromThePeer) {
    program(COM1, 12, 0x03);
    port_out(COM1 + MCR, 0x1B);
    EXPECT_FALSE(peer->dtr()) << "outputs held inactive in loopback";
    EXPECT_EQ(port_in(COM1 + MSR) & 0xF0, 0xB0) << "RTS->CTS, DTR->DSR, OUT2->DCD";
    port_out(COM1 + THR, 'L');
    peer->send("peer");  // cut off from the serial input
    wait_lsr(COM1, DR);
    EXPECT_EQ(port_in(COM1 + THR), 'L');
    pc::machine_run_for(10 * pc::NANOS_PER_MILLI);
    EXPECT_EQ(port_in(COM1 + LSR) & DR, 0);
    EXPECT_EQ(peer->sent_text(), "");
    // A burst the host read: its first byte enters RBR at once, the rest waits, and loopback
    // cuts that off too.
    port_out(COM1 + MCR, 0x0B);
    for (char c : std::string("late"))
        peer->port()->receive(static_cast<uint8_t>(c), format_of(9600));
    port_out(COM1 + MCR, 0x1B);
    port_out(COM1 + MCR, 0x0B);
    pc::machine_run_for(10 * pc::NANOS_PER_MILLI);
    EXPECT_EQ(port_in(COM1 + THR), 'l');
    pc::machine_run_for(10 * pc::NANOS_PER_MILLI);
    EXPECT_EQ(port_in(COM1 + LSR) & DR, 0);
}

TEST_F(PcUart, ModemStatusShowsThePeersLinesAndWhatChanged) {
    struct Step {
        const char* name;
        // The last two members are the carrier and the ring, as the steps below show.
        pc::ModemLines lines;
        uint8_t msr;
    };
    // CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80; DCTS 0x01, DDSR 0x02, TERI 0x04, DDCD 0x08.
    const Step steps[] = {
        {"connected and ready", {true, true, true, false}, 0xB0},
        {"unchanged", {true, true, true, false}, 0xB0},
        {"carrier lost", {true, true, false, false}, 0x38},
        {"read again: the change is told once", {true, true, false, false}, 0x30},
        {"ring begins", {true, true, false, true}, 0x70},
        {"ring ends", {true, true, false, false}, 0x34},
        {"CTS and DSR drop", {false, false, false, false}, 0x03},
        {"all up again", {true, true, true, false}, 0xBB},
    };
    // The order of the steps matters: the low four bits tell what changed since the last read.
    // Losing the carrier gives 0x30 + DDCD 0x08 = 0x38, and a second read gives 0x30. A ring sets
    // TERI only when it ends, so its start reads 0x70 and its end 0x34.
    for (const Step& step : steps) {
        peer->lines_set(step.lines);
        EXPECT_EQ(port_in(COM1 + MSR), step.msr) << step.name;
    }
}

}  // namespace
