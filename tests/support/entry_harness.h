// The whole orventup command in the test's own process: its host entry (orventup_main), with the
// host options, the report, the screen log and the in-process virtual modem, on the virtual-time
// machine, so that a run waits for none of the pauses it keeps for the modem. And orventup-modem's
// entry for what it does without serving a line.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// Runs orventup with these arguments (argument 0 is supplied) in directory, as OrventupProcess
// runs the binary: standard input the keys and then its end, standard output and error into the
// files orventup.out and orventup.err there (so it runs headless). The program's modules are reset
// first, so that one test may run it many times. Returns the exit status. error_terminal: standard
// error is a pseudo-terminal instead (what was written to it is in orventup.err afterwards).
int run_host_entry(const std::string& directory, const std::vector<std::string>& args,
                   const std::string& keys = "", bool error_terminal = false);
// orventup-modem's entry (orventup_modem_main) the same way, for what ends by itself (--help,
// --write-samples=DIR --samples-only); a modem that serves a line runs as a process of its own.
int run_modem_entry(const std::string& directory, const std::vector<std::string>& args);

}  // namespace test_support
