// The emulated PC as the host entry and the tests see it: build a machine with its options, attach
// what stands behind each COM port, run the program on it as a DOS process, read its state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pc/bus.h"
#include "pc/serial_backend.h"

namespace pc {

enum class Display { colour_vga, mono_vga, none };

struct MachineOptions {
    bool virtual_time = true;
    // Stops a run in virtual time that goes past this much machine time (a hang in a test).
    Time virtual_time_limit = 4 * 3600 * NANOS_PER_SECOND;
    Display display = Display::colour_vga;
    uint16_t windows_mode = 0;  // 0 not running; 2 standard, 3 enhanced; 0xFFFF unanswered 160Ah
    bool mouse = false;
    uint32_t free_memory_paragraphs = (640u * 1024 - 80u * 1024) / 16;
    // COM1..COM4: base address and IRQ; an IRQ may be changed per port.
    uint8_t com_irq[4] = {4, 3, 4, 3};
    // The run's directory may be locked against a second run (dos_directory_lock). The host's
    // runs want it; tests run the program side by side in shared directories and ask for it
    // where they look at it.
    bool directory_lock = false;
};

// Builds a fresh machine: memory, vector table with the BIOS and DOS defaults, PIC mask 0xB8,
// timer, UARTs, video, keyboard. Everything of an earlier machine is gone.
void machine_reset(const MachineOptions& options);

// Attaches a backend behind COM n (1..4); returns the port's receiving side for the backend.
SerialPortSink* com_attach(int n, std::shared_ptr<SerialBackend> backend);
// Received bytes COM n (1..4) has lost since the machine was built: overrun in RBR while the
// program listened on the port (its receive interrupt on and let through by the PIC), or sent
// faster than the line carries.
uint64_t com_received_lost(int n);

// Puts a foreign driver on a vector (a handler outside the BIOS, DOS and program segments) and
// unmasks its IRQ when the vector is a hardware interrupt of the master PIC.
void foreign_driver_install(uint8_t vector);

// Runs body as the DOS process: returns the exit code given to dos_exit, or 0 when body returns.
int run_process(const std::function<void()>& body);

// Thrown through the program when a run in virtual time passes its limit.
struct MachineTimeout {
    Time at;
};

// Lets machine time pass (virtual: jump; real: sleep in the event loop) without the program.
void machine_run_for(Time duration);

// Virtual time, for tests: the host takes the CPU away for duration, as Linux may preempt the
// process in real time. The clock moves on at once; nothing runs, and what fell due meanwhile
// runs late at the next fixed point. Does nothing in real time.
void machine_host_away(Time duration);

}  // namespace pc
