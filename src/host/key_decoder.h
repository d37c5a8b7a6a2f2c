// Turns the bytes a terminal (or a pipe) sends for key presses into the keystrokes a PC keyboard
// gives for the same keys, US layout: letters, digits and symbols with their scan codes, Enter,
// Escape, Backspace, Tab, Ctrl with a letter, F1 to F12 (ASCII 00h), and the arrows, Home, End,
// Page Up, Page Down, Insert and Delete of the cursor block (ASCII E0h), with Shift, Ctrl and Alt
// where the terminal reports them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/keyboard.h"

namespace host {

// Decodes bytes[0..size) and appends the keystrokes to keys. Returns how many bytes it used; the
// bytes left over (fewer than 32) begin a sequence that further bytes may complete: hand them in
// again with what follows, or with complete set once nothing more came in time (a lone ESC is then
// the Escape key). Sequences of keys the PC does not have are dropped.
size_t key_decode(const uint8_t* bytes, size_t size, bool complete,
                  std::vector<pc::KeyStroke>& keys);

// The keystroke of an ASCII character typed on the US layout (scan code 0 for a code the keyboard
// cannot type).
pc::KeyStroke key_for_ascii(uint8_t c);

}  // namespace host
