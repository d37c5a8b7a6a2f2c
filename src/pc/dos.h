// The console of the DOS process as the host entry and the tests see it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// Everything written with console_write since the last console_clear.
const std::string& console_output();
void console_clear();
// console_write also goes to the host's standard output (the host entry turns it on).
void console_echo_set(bool on);
// What the echo shows of the text between line ends (CR, LF) of each write: filter's form of it
// (the host's safe form of outside text, as the program writes the arguments it refuses); nullptr,
// as at the start: the text itself.
void console_echo_filter_set(std::string (*filter)(std::string_view text));
// While held, the echo is kept back; when the hold ends, what was kept goes out. The terminal
// display holds it while it shows the screen, so that the lines of the end (the shutdown's
// "\n\r") come after the terminal is the shell's again.
void console_echo_hold(bool hold);

// The host path of the existing file that a DOS path names (as dos_fopen would find it), for
// what the host reports of the program's files; empty when there is none.
std::string dos_host_path(const char* dos_path);

// A power failure at a chosen file operation, for tests of what a stop at any moment leaves on
// disk. The operations are counted from the machine's reset: each open, each write, each step of a
// close (flush, sync of the data, close, sync of the directory), and the two steps of a replace and
// of a delete (the change of the directory entry, then its sync). The operation n from now (1: the
// next one; 0 turns the failure off, as at the reset) does not happen: what was written to a file
// and not yet synced is lost, as on a disk without power, no open file is closed, and the process
// ends with POWER_FAILURE_EXIT.
constexpr int POWER_FAILURE_EXIT = 255;
void dos_power_failure_at(uint32_t operation);
// The power goes now, wherever the program stands (a test that stops it dead at a moment of its
// own, then unwinds it): what was written and not yet synced is lost, and no open file is closed
// or flushed; the files are forgotten, as a machine that lost its power forgets them.
void dos_power_lost();
// The file operations counted since the machine's reset.
uint32_t dos_file_operations();

}  // namespace pc
