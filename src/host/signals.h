// The terminal's state as found at start, kept so that it is put back on every way out: a normal
// end, the end signals (SIGTERM, SIGHUP, SIGINT, SIGQUIT) and the crash signals (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT); and on those signals what else the host changed (the serial devices).
// And the one signal the display listens to, the window size change.
#pragma once

#include <functional>
#include <string>

#include <termios.h>
#include <unistd.h>

#include "host/signal_guard.h"

namespace host {

// Remembers the settings that fd had before the program changed them (once per fd; two at most)
// and installs the handlers that put them back.
void terminal_guard_settings(int fd, const termios& found);
// The bytes that take the terminal out of the full-screen mode (attributes off, cursor shown,
// back to the normal screen), written to fd (the terminal drawn on) before the settings are put
// back; empty for none.
void terminal_guard_escape(const std::string& text, int fd = STDOUT_FILENO);
// Puts the remembered settings back now and forgets them.
void terminal_guard_release();

// What an end signal (or a hang-up that ends the process) writes on standard error after the
// terminal is put back: the one line the user must not miss (empty: nothing). Copied, cut to a
// fixed size; the handlers are installed by it.
void signal_last_words(const std::string& text);

// Hang-up: SIGHUP, or the terminal's input ending (hangup_report). Outside a hold a hang-up ends
// the process as SIGHUP does, with the terminal put back. While held (the program sends firmware
// that must not be cut off) it does not: once, on the CPU's thread, the handler given to
// hangup_watch_start runs instead (it turns the display headless), and the run goes on.
// SIGTERM and SIGINT end the process whatever the hold.
void hangup_watch_start(std::function<void()> handler);
void hangup_hold(bool on);
// The terminal's input hung up (read on the CPU's thread): as a SIGHUP.
void hangup_report();

// A descriptor that becomes readable after each SIGWINCH; read it empty with
// resize_signal_drain().
int resize_signal_fd();
void resize_signal_drain();

}  // namespace host
