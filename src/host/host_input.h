// Keys from the host: the bytes of standard input, decoded into BIOS keystrokes. Read in the
// machine's event loop when the CPU halts; never by a thread of its own.
#pragma once

namespace host {

// Starts reading keys from fd. A terminal is put into raw input (no line editing, no echo, no
// signal keys: Ctrl-C is a key) and its keys go into the BIOS buffer as they come. From anything
// else (a pipe, a file, /dev/null) the keys are handed to the typist, one for each time the
// program waits for a key. When the input ends (end of file, or the terminal hung up: then also
// hangup_report) the keyboard is told that no key can come any more (keyboard_input_end). Returns
// false, the keyboard ended at once, when fd is not open or a directory.
bool host_keys_start(int fd);
// Stops reading; the terminal's settings come back with terminal_guard_release (signals.h).
void host_keys_stop();

}  // namespace host
