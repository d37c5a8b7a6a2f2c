// How the devices of the emulated PC plug into its one CPU: I/O port ranges, software-interrupt
// services, BIOS handlers in segment F000, interrupt request lines into the 8259, timed events on
// the machine clock, host descriptors watched while the CPU halts, and hooks run before it blocks.
// Only src/pc uses this; the program sees the machine through machine/platform.h alone.
#pragma once

#include <cstdint>
#include <functional>

#include "machine/platform.h"

namespace pc {

// Machine time in nanoseconds since the machine was reset.
using Time = uint64_t;
constexpr Time NANOS_PER_MICRO = 1000;
constexpr Time NANOS_PER_MILLI = 1000 * 1000;
constexpr Time NANOS_PER_SECOND = 1000 * 1000 * 1000;
constexpr Time TIME_NEVER = UINT64_MAX;

// The system timer as the BIOS programs it: channel 0 of the PIT divides its input clock by 65,536,
// about 18.2 ticks a second.
constexpr uint64_t PIT_INPUT_HZ = 1193182;
constexpr uint64_t PIT_DIVISOR = 65536;
// Machine time of tick k, without drift.
constexpr Time pit_tick_time(uint64_t k) {
    return static_cast<Time>(static_cast<unsigned __int128>(k) * PIT_DIVISOR * NANOS_PER_SECOND /
                             PIT_INPUT_HZ);
}
// The ticks of the system timer that have come by time t: the last k with pit_tick_time(k) <= t.
constexpr uint64_t pit_ticks_by(Time t) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(t + 1) * PIT_INPUT_HZ - 1) /
                                 (PIT_DIVISOR * NANOS_PER_SECOND));
}
// One period of the system timer: in machine time (rounded down) and in seconds.
constexpr Time PIT_TICK = pit_tick_time(1);
constexpr double PIT_TICK_SECONDS = static_cast<double>(PIT_DIVISOR) / PIT_INPUT_HZ;

Time now();
bool virtual_time();

// I/O ports: first..last (inclusive) served by the device. Unmapped ports read 0xFF, writes vanish.
using PortRead = std::function<uint8_t(uint16_t port)>;
using PortWrite = std::function<void(uint16_t port, uint8_t value)>;
void ports_map(uint16_t first, uint16_t last, PortRead read, PortWrite write);

// The service behind INT number for one function (the value of AH), or for every function that
// has no service of its own when function is ANY_FUNCTION. Replaces any earlier one.
using IntService = std::function<void(Regs& regs)>;
constexpr int ANY_FUNCTION = -1;
void int_service_set(uint8_t number, int function, IntService service);

// A handler of the BIOS (or of DOS, or of a foreign driver), placed at a far address of the given
// segment, callable through the vector table like the program's own handlers.
FarAddress firmware_handler(uint16_t segment, std::function<void()> handler);

// Interrupt request line of the master 8259 (0..7); edge triggered, latched on a rising edge.
void irq_line(int irq, bool level);
// Whether the 8259's mask keeps request line irq from the CPU (true for a line it does not have).
bool irq_masked(int irq);

// Timed events. The callback runs on the CPU's thread at or after the given machine time.
using EventId = uint64_t;
EventId event_at(Time when, std::function<void()> callback);
void event_cancel(EventId id);

// Host descriptors polled while the CPU halts in real time; ready is called with the revents.
void host_fd_watch(int fd, short events, std::function<void(short revents)> ready);
void host_fd_unwatch(int fd);

// Run before the CPU blocks or jumps ahead in time (the display redraw, for one).
void idle_hook_add(std::function<void()> hook);

}  // namespace pc
