#include "line/tick_timers.h"

#include <cstdio>

TickTimers tick_timers;
ElapsedTime elapsed_time;

namespace {

constexpr uint8_t TIMER_VECTOR = 8;
constexpr uint16_t REFRESH_PORT = 0x61;
constexpr uint8_t REFRESH_TOGGLE = 0x10;  // bit 4: memory refresh, flips about every 15 us

// A countdown is stored with the tick handler kept out, like every change the main line makes.
void countdown_start(uint16_t& countdown, uint16_t ticks) {
    CpuFlags flags = critical_enter();
    countdown = ticks;
    critical_leave(flags);
}

}  // namespace

void tick_timers_reset() {
    tick_timers = TickTimers{};
    elapsed_time = ElapsedTime{};
}

int tick_service_start() {
    if (tick_timers.started == 1) return 0;
    CpuFlags flags = critical_enter();
    tick_timers.saved_vector = vector_get(TIMER_VECTOR);
    tick_timers.tick_count = 0;
    tick_timers.wait_timer = 0;
    tick_timers.pace_timer = 0;
    vector_set(TIMER_VECTOR, handler_address(tick_handler));
    critical_leave(flags);
    tick_timers.started = 1;
    return 1;
}

int tick_service_stop() {
    if (tick_timers.started == 0) return 0;
    CpuFlags flags = critical_enter();
    vector_set(TIMER_VECTOR, tick_timers.saved_vector);
    critical_leave(flags);
    tick_timers.started = 0;
    return 1;
}

void tick_handler() {
    // The BIOS keeps its time of day and ends the interrupt at the PIC; this handler sends no EOI.
    interrupt_chain(tick_timers.saved_vector);
    tick_timers.tick_count += 1;  // the low word carries into the high word
    if (tick_timers.wait_timer != 0) tick_timers.wait_timer -= 1;
    if (tick_timers.pace_timer != 0) tick_timers.pace_timer -= 1;
}

void tick_count_set(uint32_t value) {
    CpuFlags flags = critical_enter();
    tick_timers.tick_count = value;
    critical_leave(flags);
}

uint32_t tick_count_get() {
    CpuFlags flags = critical_enter();
    uint32_t value = tick_timers.tick_count;
    critical_leave(flags);
    return value;
}

void wait_timer_start(uint16_t ticks) {
    countdown_start(tick_timers.wait_timer, ticks);
}

uint16_t wait_timer_left() {
    return tick_timers.wait_timer;
}

void pace_timer_start(uint16_t ticks) {
    countdown_start(tick_timers.pace_timer, ticks);
}

uint16_t pace_timer_left() {
    return tick_timers.pace_timer;
}

void delay_ticks(uint16_t ticks) {
    wait_timer_start(ticks);
    wait_timer_run_out();
}

void wait_timer_run_out() {
    while (wait_timer_left() != 0)
        cpu_idle();
}

void elapsed_format(uint32_t ms) {
    uint32_t hours = ms / 3600000u;
    uint32_t rest = ms - hours * 3600000u;
    uint32_t minutes = rest / 60000u;
    rest -= minutes * 60000u;
    uint32_t seconds = rest / 1000u;
    rest -= seconds * 1000u;
    elapsed_time.milliseconds = ms;
    elapsed_time.hours = hours;
    elapsed_time.minutes = minutes;
    elapsed_time.seconds = seconds;
    elapsed_time.tenths = rest / 100u;
    // The text shows hundredths: two digits after the point stand for them, not for tenths.
    std::snprintf(elapsed_time.text, sizeof elapsed_time.text, "%02lu:%02lu:%02lu.%02lu",
                  static_cast<unsigned long>(hours), static_cast<unsigned long>(minutes),
                  static_cast<unsigned long>(seconds), static_cast<unsigned long>(rest / 10u));
}

void refresh_delay(uint32_t count, uint16_t interrupts_off) {
    CpuFlags flags = critical_enter();
    if (interrupts_off == 0 && flags != 0) interrupts_enable();
    uint8_t expected = 0;
    // A busy wait on purpose: a unit is shorter than any halt could be, and the bit changes with
    // no interrupt to wake a halted CPU. Each read of the port lets machine time pass; on the host
    // the machine runs its clock ahead meanwhile and sleeps once, so the wait costs no spinning.
    for (uint32_t unit = 0; unit < count; ++unit) {
        while ((port_in(REFRESH_PORT) & REFRESH_TOGGLE) == expected) {
        }
        expected ^= REFRESH_TOGGLE;
    }
    critical_leave(flags);
}

uint32_t free_memory_bytes() {
    Regs regs;
    regs.ax = 0x4800;  // allocate memory
    regs.bx = 0xFFFF;  // more paragraphs than DOS ever has, so BX comes back as the largest block
    cpu_int(0x21, regs);
    return static_cast<uint32_t>(regs.bx) * 16u;
}
