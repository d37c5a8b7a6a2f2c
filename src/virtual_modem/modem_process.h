// The virtual modem as a process of its own, behind a pseudo-terminal, in real time: the same
// model as behind the emulated PC's COM port, with the host's monotonic clock as its time. One
// flow of control: a ppoll() loop over the line, the watch on its far end and the signals, with
// the modem's next event as the time-out.
#pragma once

#include <cstdio>
#include <string>

#include "virtual_modem/vmodem.h"

namespace vmodem {

struct ModemProcessSettings {
    ModemConfig config;
    std::string link;  // also reachable as this symbolic link while the process runs ("": none)
    // Each byte read from the line and written to it, appended to this file with the time it was
    // read or written ("": none): lines "r NANOS XX" and "w NANOS XX", NANOS from the start.
    std::string trace;
    // A peer far faster than the line: line noise written as fast as the far end's input takes
    // it while a program has the far end open, on top of what the modem says.
    bool flood = false;
    // The same flood in the middle of an upload: from the Nth record line a loader takes until
    // the program closes the far end, once (0: never).
    int flood_after = 0;
};

// Creates the line and prints the path of its far end as the first line on out, then serves it
// until SIGTERM, SIGINT or SIGHUP. On SIGUSR1, and once more at the end, prints a report of what
// the modem has programmed on out: a line "report at S.mmm s" and the lines of modem_report.
// Returns the exit code: 0 after a signal to end, 1 when the line cannot be set up (with a
// message on standard error).
int modem_process_run(const ModemProcessSettings& settings, std::FILE* out);

}  // namespace vmodem
