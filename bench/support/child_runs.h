// What the real-time benchmarks share about the programs they start: a child process with its
// standard output taken or dropped, the first line it printed (orventup-modem's far end), and the
// marks of an upgrade read back from a screen log.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/upgrade_run.h"

namespace bench {

struct Child {
    pid_t pid = -1;
    int out = -1;  // read end of its standard output, when taken
};

// Starts a program (args[0] a path) with standard input from /dev/null and standard output to a
// pipe (taken) or to /dev/null; pid -1 when it could not be started.
Child child_start(const std::vector<std::string>& args, bool take_output);

// The first line read from fd, without its end.
std::string first_line(int fd);

// The machine times (nanoseconds) at which the screen log first showed each mark, less the time
// the screen had to stand still before it was logged.
UpgradeMarks marks_from_screen_log(const std::string& path);

}  // namespace bench
