// The reload procedures, run at once from the command line after an interrupted upgrade (normally
// replayed from the reload LOG). Each ends as an upgrade does (upgrade_procedures.h): 1, 0 or -1.
//
// The reloads send nothing unless the firmware file passes its check, a speed is known for the
// bootstrap protocol and the line could be opened: a reload that cannot be carried out as
// recorded must not disturb the loader still waiting in the modem.
#pragma once

#include <cstdint>

// The reloads, run at once when the command line asks for one, at the port, IRQ and speed of the
// run settings.
int run_serial_reload();
int run_parallel_reload();
int run_resident_reload();

// The resident loader probe of the reloads: flow-control characters counted over this many ticks.
constexpr uint16_t LOADER_PROBE_TICKS = 18;
// More XON or more XOFF characters than this in the probe mean the resident loader is signalling:
// the parallel reload's threshold, and the resident reload's own.
constexpr uint16_t PARALLEL_PROBE_THRESHOLD = 4;
constexpr uint16_t RESIDENT_PROBE_THRESHOLD = 2;

// The speed the resident loader runs at.
constexpr uint32_t RESIDENT_LOADER_SPEED = 9600;
