// What the end and crash signals put back besides the terminal (signals.h): the host devices'
// changed settings. Apart from signals.h so that a device backend that speaks the kernel's own
// termios can use it.
#pragma once

namespace host {

// One more thing to put back on the end and crash signals, before the terminal: put_back may make
// only async-signal-safe calls, and looks itself at what is left to do (a device closed by then
// has nothing). Installs the handlers. Up to four; one given twice counts once.
void signal_guard_add(void (*put_back)());

}  // namespace host
