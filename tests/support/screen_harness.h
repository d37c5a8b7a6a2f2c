// The emulated PC's screen and keyboard as a test reads and drives them: cells of the text memory,
// rows as text, snapshots, keys pushed at once, and a scripted keyboard that types each key when
// the program waits for one (and, when asked, only once a text is on the screen).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/bus.h"
#include "pc/keyboard.h"

namespace test_support {

// Cells of the active page: character (code page 437) and attribute (background x 16 + foreground).
uint8_t screen_char(int x, int y);
uint8_t screen_attr(int x, int y);
// Row y as UTF-8 text, all 80 characters.
std::string screen_row(int y);
// The attributes of row y, two hex digits a cell ("1F1F4E...").
std::string screen_attr_row(int y);
// The whole screen as the screen log writes it: 25 lines of 80 UTF-8 characters, each with LF.
std::string screen_snapshot();
// True when the screen shows text (UTF-8) within one row.
bool screen_shows(const std::string& text);
// Writes a string of code page 437 bytes into the text memory from (x, y) with an attribute, as a
// screen the program found at start would be.
void screen_put(int x, int y, const std::string& cp437, uint8_t attribute);

// BIOS keystrokes of the keys tests use.
namespace keys {
constexpr pc::KeyStroke ENTER{0x1C, 0x0D}, ESCAPE{0x01, 0x1B}, BACKSPACE{0x0E, 0x08},
    TAB{0x0F, 0x09}, SPACE{0x39, 0x20}, F1{0x3B, 0x00}, F10{0x44, 0x00}, F12{0x86, 0x00};
// The cursor block (ASCII E0h) and the keypad with Num Lock off (ASCII 00h).
constexpr pc::KeyStroke UP{0x48, 0xE0}, DOWN{0x50, 0xE0}, LEFT{0x4B, 0xE0}, RIGHT{0x4D, 0xE0},
    HOME{0x47, 0xE0}, END{0x4F, 0xE0}, PAGE_UP{0x49, 0xE0}, PAGE_DOWN{0x51, 0xE0},
    INSERT{0x52, 0xE0}, DEL{0x53, 0xE0};
constexpr pc::KeyStroke KEYPAD_UP{0x48, 0x00}, KEYPAD_DOWN{0x50, 0x00}, KEYPAD_HOME{0x47, 0x00},
    KEYPAD_END{0x4F, 0x00};
// The keystroke of an ASCII character on the US layout ('y' is scan 15h, ASCII 79h).
pc::KeyStroke ascii(char c);
}  // namespace keys

// Puts keystrokes into the BIOS buffer now (as typed ahead); false when it was full.
bool key_push(pc::KeyStroke key);
bool keys_push(const std::string& ascii);

// The scripted keyboard: each key is typed when the program has waited for a key for think of
// machine time and, when when_shown is not empty, the screen shows that text. The screen at each
// typed key is kept, so a test can read every screen that waited for a key.
struct ScriptKey {
    pc::KeyStroke key;
    std::string when_shown;
};
constexpr pc::Time SCRIPT_THINK = 100 * pc::NANOS_PER_MILLI;
void keyboard_script(const std::vector<ScriptKey>& script, pc::Time think = SCRIPT_THINK);
size_t keyboard_script_left();
const std::vector<std::string>& keyboard_script_screens();

}  // namespace test_support
