// The keyboard of the emulated PC as the host input and the tests see it: keystrokes enter the
// BIOS's buffer as the keyboard interrupt would put them there, and a hook learns when the program
// looks for a key and finds none.
#pragma once

#include <cstdint>
#include <functional>

#include "pc/bus.h"

namespace pc {

// A BIOS keystroke: the scan code (AH of INT 16h) and the character (AL). Keys without a
// character have ASCII 00h, or E0h on the cursor block of an enhanced keyboard.
struct KeyStroke {
    uint8_t scan = 0;
    uint8_t ascii = 0;
};
inline bool operator==(KeyStroke a, KeyStroke b) {
    return a.scan == b.scan && a.ascii == b.ascii;
}

// The BIOS buffer holds 15 keystrokes (a ring of 16 words at 0040:001E, one always free).
constexpr int KEY_BUFFER_KEYS = 15;

// Stores a keystroke behind those waiting. False when the buffer is full: the key is lost, as
// when the PC beeps.
bool keyboard_push(KeyStroke key);
// The keystrokes waiting in the buffer.
int keyboard_buffered();

// Called each time the program asks for a key and none is there (INT 16h AH=10h and 11h, INT 21h
// AH=08h and 0Bh), with the machine time since which it has been waiting: the first of a run of
// empty looks, each within two timer ticks of the one before (a program that waits for a key looks
// at every tick at least; looks further apart are checks between other work). A hook may push a
// key; the service then finds it.
using KeyWaitHook = std::function<void(Time waiting_since)>;
void keyboard_wait_hook_set(KeyWaitHook hook);

// No key can ever come any more (standard input at its end, the terminal hung up). Once the
// buffer and the typist's queue are empty, a read that waits (INT 16h AH=10h, INT 21h AH=08h)
// answers Escape at once, so that every prompt ends the way Escape ends it; a check (INT 16h
// AH=11h, INT 21h AH=0Bh) still answers "no key", so work that only looks for a key between
// its steps goes on. INT 21h AX=4406h on handle 0 answers AL=00h from then on (as DOS does for a
// redirected input at its end), else FFh. Undone by keyboard_reset.
void keyboard_input_end();
bool keyboard_input_ended();

}  // namespace pc

namespace pc {

// A typist at the keyboard: keystrokes queued here are typed one at a time, each once the program
// has been asking for a key without finding one for `think` of machine time and the key's
// condition (when it has one) holds. So every key answers the screen that waits for it, and none
// is thrown away by the program's flush of keys typed ahead. Keys from a pipe come this way, and
// the tests' scripted keyboard.
struct TypedKey {
    KeyStroke key;
    std::function<bool()> ready;  // empty: ready whenever the program waits
};
// Sets the think time and a callback run right after each key is typed; keeps the queue.
void typist_start(Time think, std::function<void(KeyStroke)> typed = {});
void typist_queue(TypedKey key);
size_t typist_pending();
// Empties the queue; called by keyboard_reset.
void typist_reset();

}  // namespace pc
