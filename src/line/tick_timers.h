// The timer tick service: the program's only clock. A handler on vector 8 (the system timer, about
// 18.2 ticks a second) runs the BIOS's own tick work first, then counts tick_count up and the two
// countdowns down to zero. Every timeout, delay and key wait of the program is a number of ticks
// given to one of the countdowns and polled until it reaches zero.
//
// Beside it: the text of an elapsed time, a short pause measured on the memory-refresh toggle bit
// of port 0x61, and the free conventional memory that DOS could still give the program.
#pragma once

#include <cstdint>

#include "machine/platform.h"

// Milliseconds counted per tick for elapsed times (the true period is about 54.9 ms).
constexpr uint32_t MS_PER_TICK = 55;

// Shared with tick_handler: the main line changes the fields only inside critical_enter ...
// critical_leave, and reads tick_count the same way; a 16-bit countdown read needs no protection.
struct TickTimers {
    uint32_t tick_count;      // ticks since start or the last tick_count_set; wraps
    uint16_t wait_timer;      // general countdown: timeouts, delays, key waits
    uint16_t pace_timer;      // second countdown, for pauses inside a wait_timer limit
    FarAddress saved_vector;  // the handler of vector 8 found at start, called first on every tick
    uint16_t started;         // 1 while tick_handler is installed
};
extern TickTimers tick_timers;

// Filled by elapsed_format.
struct ElapsedTime {
    uint32_t milliseconds;
    uint32_t hours;
    uint32_t minutes;
    uint32_t seconds;
    uint32_t tenths;  // tenths of a second: the remainder below a second divided by 100
    char text[16];    // "hh:mm:ss.ff", hours widening past 99; ff are hundredths of a second
};
extern ElapsedTime elapsed_time;

// Puts the start values back (service not running, counts 0). Touches no vector: a fresh machine
// has its own.
void tick_timers_reset();

// Installs tick_handler on vector 8, saving the handler found there; tick_count and both countdowns
// start at 0. 1 started now; 0 already running (nothing saved again).
int tick_service_start();
// Gives vector 8 its saved handler back. 1 stopped now; 0 was not running.
int tick_service_stop();
// The handler of vector 8: the saved handler first (it sends the end of interrupt), then the
// counts.
void tick_handler();

void tick_count_set(uint32_t value);
uint32_t tick_count_get();

// Replaces any running count; 0 means the time is up.
void wait_timer_start(uint16_t ticks);
uint16_t wait_timer_left();
void pace_timer_start(uint16_t ticks);
uint16_t pace_timer_left();

// Runs on wait_timer, so it ends any timeout running there. 0 returns at once; no way to cut it
// short. Only meaningful while the service runs.
void delay_ticks(uint16_t ticks);
// Waits until wait_timer has run out, whatever started it.
void wait_timer_run_out();

// Splits ms into hours, minutes, seconds and tenths in elapsed_time and formats its text.
void elapsed_format(uint32_t ms);

// Waits count changes of port 0x61 bit 4 (about 15 microseconds each, whatever the processor);
// with interrupts_off non-zero the whole pause runs with interrupts disabled. The interrupt flag is
// as it was afterwards.
void refresh_delay(uint32_t count, uint16_t interrupts_off);

// The largest block DOS could still allocate, in bytes (INT 21h AH=48h; nothing is allocated).
uint32_t free_memory_bytes();
