// The parts of the emulated PC's core that its own modules share: the interrupt flag, the 8259's
// view for the CPU, the far-address table of handlers, and the resets that machine_reset runs in
// order. Nothing outside src/pc includes this.
#pragma once

#include <cstdint>

#include "pc/bus.h"

namespace pc {

// Of pc/machine.h, whose machine_reset runs the resets below: named here, not included, so that
// the two do not depend on each other.
struct MachineOptions;

// Port B of the PC (pit.cpp), whose bit 4 is the memory-refresh toggle.
constexpr uint16_t REFRESH_TOGGLE_PORT = 0x61;

// Segments of the vector table's defaults and of the handlers placed in it.
constexpr uint16_t BIOS_SEGMENT = 0xF000;
constexpr uint16_t DOS_SEGMENT = 0x0070;
constexpr uint16_t PROGRAM_SEGMENT = 0x1000;
constexpr uint16_t FOREIGN_DRIVER_SEGMENT = 0x0C80;

// Real-mode memory: the first megabyte.
constexpr uint32_t MEMORY_SIZE = 1024 * 1024;
void memory_reset();

// The CPU's interrupt flag.
bool interrupt_flag();
void interrupt_flag_set(bool on);
// Takes every interrupt the PIC lets through while the flag is set.
void interrupts_take();
void cpu_reset();

// The far addresses of handlers; calling one runs it as the CPU would after a far call.
void handlers_reset();
void handler_call(FarAddress address);
// The vector table's defaults: BIOS, DOS and unset.
void vectors_reset();

// The 8259 as the CPU sees it: the vector of the request it would take now (or -1), and taking it
// (IRR to ISR).
int pic_pending_vector();
void pic_acknowledge();
void pic_reset();

// Machine time: a port access (one microsecond in virtual time), a halt until the next event or
// input (never past deadline), and the run-time state of the clock.
void clock_port_access();
// Machine time less the stretches in which the host kept the CPU away (clock.cpp): the time the
// program had to run. The same as now() in virtual time, unless a test sent the host away.
Time present_time();
// Real time: lets a port access pass in machine time alone, running the clock ahead of the host's,
// when no event falls due before it; false (nothing done) in virtual time or when one does. The
// host's clock catches up in one sleep at the next port access, halt or software interrupt, so
// nothing the machine does is seen by the host earlier or later than at its machine time.
bool clock_run_ahead();
void clock_catch_up();
void clock_idle(Time deadline);
void clock_reset(const MachineOptions& options);
// Real time: how long a halt sleeps in ppoll() when the next event is wait away (TIME_NEVER: none
// is due, and only input ends the sleep). halt.cpp has the PC's: the whole wait. The benchmarks'
// orventup-spin links bench/halt_spin.cpp in its place, whose halt never sleeps.
Time halt_sleep_time(Time wait);

// I/O ports and software-interrupt services.
void ports_reset();
void int_services_reset();

void pit_reset();
void dos_memory_reset(const MachineOptions& options);
void uarts_reset(const MachineOptions& options);

}  // namespace pc
