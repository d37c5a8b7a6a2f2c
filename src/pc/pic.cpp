// The master 8259 interrupt controller: eight edge-triggered request lines, IRQ n on vector n + 8,
// fixed priority by IRQ number (0 highest). The program uses the mask register and the
// non-specific end of interrupt; the rest of the command set is what the BIOS left programmed.
#include <bit>

#include "pc/internal/core.h"

namespace pc {
namespace {

constexpr uint16_t PIC_COMMAND = 0x20;  // write: OCW2/OCW3; read: IRR or ISR as OCW3 selected
constexpr uint16_t PIC_DATA = 0x21;     // read/write: IMR, bit set = request line masked
constexpr uint8_t VECTOR_BASE = 0x08;
constexpr uint8_t INITIAL_MASK = 0xB8;  // IRQ 3, 4, 5 and 7 off: nothing on the serial lines

// OCW2 (bit 4 and bit 3 clear): bits 7..5 R SL EOI, bits 2..0 the level for a specific command.
constexpr uint8_t OCW2_NON_SPECIFIC_EOI = 0x20;
constexpr uint8_t OCW2_SPECIFIC_EOI = 0x60;
constexpr uint8_t OCW2_COMMAND_MASK = 0xE0;
constexpr uint8_t OCW2_LEVEL_MASK = 0x07;
// OCW3 (bit 3 set, bit 4 clear): bits 1..0 = 10 read IRR, 11 read ISR.
constexpr uint8_t OCW_SELECT_MASK = 0x18;
constexpr uint8_t OCW3_SELECT = 0x08;
constexpr uint8_t OCW3_READ_MASK = 0x03;
constexpr uint8_t OCW3_READ_IRR = 0x02;
constexpr uint8_t OCW3_READ_ISR = 0x03;

struct Pic8259 {
    uint8_t irr = 0;  // interrupt request register: latched rising edges
    uint8_t isr = 0;  // in-service register: acknowledged, not yet ended
    uint8_t imr = INITIAL_MASK;
    uint8_t lines = 0;  // present level of each request line
    bool read_isr = false;
};

Pic8259 pic;

// The lowest set bit of bits (the highest priority), or 8 when none.
int highest(uint8_t bits) {
    // Looked at on every port access: one instruction rather than a loop.
    return bits != 0 ? std::countr_zero(bits) : 8;
}

void command_write(uint8_t value) {
    if ((value & OCW_SELECT_MASK) == 0) {  // OCW2
        uint8_t command = value & OCW2_COMMAND_MASK;
        if (command == OCW2_NON_SPECIFIC_EOI) {
            int level = highest(pic.isr);
            if (level < 8) pic.isr = static_cast<uint8_t>(pic.isr & ~(1u << level));
        } else if (command == OCW2_SPECIFIC_EOI) {
            pic.isr = static_cast<uint8_t>(pic.isr & ~(1u << (value & OCW2_LEVEL_MASK)));
        }
    } else if ((value & OCW_SELECT_MASK) == OCW3_SELECT) {
        uint8_t read = value & OCW3_READ_MASK;
        if (read == OCW3_READ_IRR) pic.read_isr = false;
        if (read == OCW3_READ_ISR) pic.read_isr = true;
    }
    // ICW1 (bit 4 set) would reinitialise the controller: the BIOS's programming stays.
}

}  // namespace

void irq_line(int irq, bool level) {
    if (irq < 0 || irq > 7) return;
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (level && !(pic.lines & bit)) pic.irr |= bit;
    pic.lines = static_cast<uint8_t>(level ? (pic.lines | bit) : (pic.lines & ~bit));
}

bool irq_masked(int irq) {
    return irq < 0 || irq > 7 || (pic.imr & (1u << irq)) != 0;
}

int pic_pending_vector() {
    int request = highest(pic.irr & ~pic.imr);
    if (request >= highest(pic.isr)) return -1;  // none, or not above what is in service
    return VECTOR_BASE + request;
}

void pic_acknowledge() {
    int request = highest(pic.irr & ~pic.imr);
    if (request >= 8) return;
    uint8_t bit = static_cast<uint8_t>(1u << request);
    pic.irr = static_cast<uint8_t>(pic.irr & ~bit);
    pic.isr |= bit;
}

void pic_reset() {
    pic = Pic8259{};
    ports_map(
        PIC_COMMAND, PIC_DATA,
        [](uint16_t port) -> uint8_t {
            if (port == PIC_DATA) return pic.imr;
            return pic.read_isr ? pic.isr : pic.irr;
        },
        [](uint16_t port, uint8_t value) {
            if (port == PIC_DATA) {
                pic.imr = value;
            } else {
                command_write(value);
            }
        });
}

}  // namespace pc
