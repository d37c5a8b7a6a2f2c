// The system timer: channel 0 of the 8253 as the BIOS programs it (divisor 65536, IRQ 0 at
// 1,193,182 / 65,536 Hz), the BIOS's vector 8 handler with its tick count at 0040:006C, the
// time-of-day service INT 1Ah, and port 0x61 with its memory-refresh toggle.
#include <time.h>

#include <cstring>

#include "pc/internal/core.h"

namespace pc {
namespace {

constexpr int TIMER_IRQ = 0;
constexpr uint8_t TIMER_VECTOR = 0x08;
constexpr uint8_t USER_TICK_VECTOR = 0x1C;

// BIOS data area: the tick count since midnight and the flag that it passed midnight.
constexpr uint16_t BDA_SEGMENT = 0x0040;
constexpr uint16_t BDA_TICK_COUNT = 0x006C;
constexpr uint16_t BDA_MIDNIGHT = 0x0070;
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;

// Port 0x61, system control port B. Bits 0..3 are the program's (speaker gate and data, parity
// check enables); bit 4 toggles with each memory refresh cycle.
constexpr uint16_t PORT_B = REFRESH_TOGGLE_PORT;
constexpr uint8_t PORT_B_WRITABLE = 0x0F;
constexpr uint8_t PORT_B_REFRESH = 0x10;
constexpr Time REFRESH_PERIOD = 15 * NANOS_PER_MICRO;

uint64_t ticks_made = 0;
uint8_t port_b = 0;

uint32_t tick_count_read() {
    uint32_t count;
    std::memcpy(&count, memory_at(BDA_SEGMENT, BDA_TICK_COUNT), sizeof count);
    return count;
}

void tick_count_write(uint32_t count) {
    std::memcpy(memory_at(BDA_SEGMENT, BDA_TICK_COUNT), &count, sizeof count);
}

void timer_output() {
    irq_line(TIMER_IRQ, true);
    irq_line(TIMER_IRQ, false);
    ++ticks_made;
    event_at(pit_tick_time(ticks_made + 1), timer_output);
}

void bios_timer_handler() {
    uint32_t count = tick_count_read() + 1;
    if (count >= TICKS_PER_DAY) {
        count = 0;
        *memory_at(BDA_SEGMENT, BDA_MIDNIGHT) = 1;
    }
    tick_count_write(count);
    interrupt_chain(vector_peek(USER_TICK_VECTOR));
    port_out(0x20, 0x20);
}

void time_of_day(Regs& regs) {
    if (regs.ah() == 0x00) {
        uint32_t count = tick_count_read();
        regs.cx = static_cast<uint16_t>(count >> 16);
        regs.dx = static_cast<uint16_t>(count);
        uint8_t* midnight = memory_at(BDA_SEGMENT, BDA_MIDNIGHT);
        regs.ax = Regs::pair(regs.ah(), *midnight);
        *midnight = 0;
    } else if (regs.ah() == 0x01) {
        tick_count_write((uint32_t{regs.cx} << 16) | regs.dx);
        *memory_at(BDA_SEGMENT, BDA_MIDNIGHT) = 0;
    }
}

// What the BIOS read from the clock at start: the time of day on the host, none in virtual time.
uint32_t ticks_since_midnight() {
    if (virtual_time()) return 0;
    time_t t = time(nullptr);
    tm local;
    localtime_r(&t, &local);
    uint64_t seconds = uint64_t(local.tm_hour) * 3600 + uint64_t(local.tm_min) * 60 + local.tm_sec;
    return static_cast<uint32_t>(seconds * PIT_INPUT_HZ / PIT_DIVISOR);
}

}  // namespace

void pit_reset() {
    ticks_made = 0;
    port_b = 0;
    tick_count_write(ticks_since_midnight());
    *memory_at(BDA_SEGMENT, BDA_MIDNIGHT) = 0;
    vector_set(TIMER_VECTOR, firmware_handler(BIOS_SEGMENT, bios_timer_handler));
    int_service_set(0x1A, ANY_FUNCTION, time_of_day);
    event_at(pit_tick_time(1), timer_output);
    ports_map(
        PORT_B, PORT_B,
        [](uint16_t) -> uint8_t {
            bool refresh = (now() / REFRESH_PERIOD) & 1;
            return static_cast<uint8_t>(port_b | (refresh ? PORT_B_REFRESH : 0));
        },
        [](uint16_t, uint8_t value) { port_b = value & PORT_B_WRITABLE; });
}

}  // namespace pc
