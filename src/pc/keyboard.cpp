// The keyboard BIOS (INT 16h) with its 15-key buffer in the BIOS data area, and the DOS console
// input services built on it (INT 21h AH=08h and 0Bh).
//
// DOS here does no Ctrl-C check: Ctrl-C (scan 2Eh, ASCII 03h) is a key like any other, so it can
// never cut the program off in the middle of an upload.
#include "pc/keyboard.h"

#include "pc/internal/devices.h"

namespace pc {
namespace {

// BIOS data area (segment 0x40), keyboard fields.
constexpr uint16_t BDA_SEGMENT = 0x40;
constexpr uint16_t BDA_SHIFT_FLAGS = 0x17;   // byte: insert, caps, num, scroll, alt, ctrl, shifts
constexpr uint16_t BDA_SHIFT_FLAGS2 = 0x18;  // byte: keys held (sysrq, caps, num, scroll, l-alt...)
constexpr uint16_t BDA_BUFFER_HEAD = 0x1A;   // word: offset of the next key to read
constexpr uint16_t BDA_BUFFER_TAIL = 0x1C;   // word: offset where the next key goes
constexpr uint16_t BDA_BUFFER_START = 0x80;  // word: first offset of the ring
constexpr uint16_t BDA_BUFFER_END = 0x82;    // word: offset just past the ring
constexpr uint16_t BDA_KEYBOARD_MODE = 0x96;   // byte: bit 4 enhanced keyboard, bits 2-3 right keys
constexpr uint16_t BDA_KEYBOARD_MODE2 = 0x97;  // byte: LED state

constexpr uint16_t RING_FIRST = 0x1E;
constexpr uint16_t RING_END = RING_FIRST + 2 * (KEY_BUFFER_KEYS + 1);
constexpr uint8_t ENHANCED_KEYBOARD = 0x10;
constexpr uint8_t CURSOR_BLOCK = 0xE0;
// What a read answers once no key can come: Escape, scan code 01h.
constexpr uint16_t ESCAPE_KEY = 0x011B;
// A program that waits for a key looks again at least at every timer tick (its halt ends with the
// tick's interrupt); looks further apart are checks between other work, not a wait.
constexpr Time WAIT_LOOK_GAP = 110 * NANOS_PER_MILLI;

struct KeyboardState {
    KeyWaitHook wait_hook;
    Time waiting_since = TIME_NEVER;
    Time last_empty_look = 0;
    // The scan code that INT 21h AH=08h hands out after the 00h of an extended key.
    bool dos_scan_pending = false;
    uint8_t dos_scan = 0;
    bool input_ended = false;
};
KeyboardState keyboard;

uint16_t bda_word(uint16_t offset) {
    const uint8_t* p = memory_at(BDA_SEGMENT, offset);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
void bda_word_set(uint16_t offset, uint16_t value) {
    uint8_t* p = memory_at(BDA_SEGMENT, offset);
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t ring_next(uint16_t offset) {
    offset = static_cast<uint16_t>(offset + 2);
    return offset >= bda_word(BDA_BUFFER_END) ? bda_word(BDA_BUFFER_START) : offset;
}

bool buffer_empty() {
    return bda_word(BDA_BUFFER_HEAD) == bda_word(BDA_BUFFER_TAIL);
}

// The waiting key without taking it (a BIOS word: scan high, ASCII low).
uint16_t buffer_peek() {
    return bda_word(bda_word(BDA_BUFFER_HEAD));
}

uint16_t buffer_take() {
    const uint16_t head = bda_word(BDA_BUFFER_HEAD);
    const uint16_t key = bda_word(head);
    bda_word_set(BDA_BUFFER_HEAD, ring_next(head));
    keyboard.waiting_since = TIME_NEVER;
    return key;
}

void found_none() {
    const Time at = now();
    if (keyboard.waiting_since == TIME_NEVER || at - keyboard.last_empty_look > WAIT_LOOK_GAP)
        keyboard.waiting_since = at;
    keyboard.last_empty_look = at;
    if (keyboard.wait_hook) keyboard.wait_hook(keyboard.waiting_since);
}

bool no_key_can_come() {
    return keyboard.input_ended && typist_pending() == 0;
}

// Halts until a key is there, as the BIOS does in its read service.
uint16_t key_wait() {
    while (buffer_empty()) {
        found_none();
        if (!buffer_empty()) break;
        if (no_key_can_come()) return ESCAPE_KEY;
        cpu_idle();
    }
    return buffer_take();
}

// ---- INT 16h

void read_key(Regs& r) {
    r.ax = key_wait();
}

void check_key(Regs& r) {
    if (buffer_empty()) {
        found_none();
        r.zero = buffer_empty();
        if (r.zero) return;
    }
    r.zero = false;
    r.ax = buffer_peek();
}

// AL the shift flags; AH the keys held: bits 0/1 left Ctrl/Alt, 2/3 right Ctrl/Alt, 4-6 Scroll,
// Num and Caps Lock, 7 SysRq.
void shift_states(Regs& r) {
    const uint8_t held = *memory_at(BDA_SEGMENT, BDA_SHIFT_FLAGS2);
    const uint8_t right = *memory_at(BDA_SEGMENT, BDA_KEYBOARD_MODE) & 0x0C;
    const uint8_t extended = static_cast<uint8_t>((held & 0x73) | right | ((held & 0x04) << 5));
    r.ax = Regs::pair(extended, *memory_at(BDA_SEGMENT, BDA_SHIFT_FLAGS));
}

// ---- INT 21h console input

bool extended_key(uint16_t key) {
    const uint8_t ascii = static_cast<uint8_t>(key), scan = static_cast<uint8_t>(key >> 8);
    return scan != 0 && (ascii == 0 || ascii == CURSOR_BLOCK);
}

// AH=08h: one character without echo; an extended key gives 00h and then its scan code.
void dos_read(Regs& r) {
    uint8_t c;
    if (keyboard.dos_scan_pending) {
        keyboard.dos_scan_pending = false;
        c = keyboard.dos_scan;
    } else {
        const uint16_t key = key_wait();
        c = static_cast<uint8_t>(key);
        if (extended_key(key)) {
            keyboard.dos_scan_pending = true;
            keyboard.dos_scan = static_cast<uint8_t>(key >> 8);
            c = 0;
        }
    }
    r.ax = Regs::pair(r.ah(), c);
}

// AH=0Bh: AL = FFh when a character is waiting, else 00h.
void dos_key_waiting(Regs& r) {
    bool waiting = keyboard.dos_scan_pending || !buffer_empty();
    if (!waiting) {
        found_none();
        waiting = !buffer_empty();
    }
    r.ax = Regs::pair(r.ah(), waiting ? 0xFF : 0x00);
}

// AX=4406h (input status): for handle 0, AL = 00h once its input has ended, else FFh.
void dos_input_status(Regs& r) {
    if (r.al() != 0x06 || r.bx != 0) {
        r.carry = true;
        return;
    }
    const bool ended = buffer_empty() && !keyboard.dos_scan_pending && no_key_can_come();
    r.carry = false;
    r.ax = Regs::pair(r.ah(), ended ? 0x00 : 0xFF);
}

}  // namespace

void keyboard_reset(const MachineOptions& options) {
    keyboard = KeyboardState{};
    typist_reset();
    bda_word_set(BDA_BUFFER_START, RING_FIRST);
    bda_word_set(BDA_BUFFER_END, RING_END);
    bda_word_set(BDA_BUFFER_HEAD, RING_FIRST);
    bda_word_set(BDA_BUFFER_TAIL, RING_FIRST);
    *memory_at(BDA_SEGMENT, BDA_SHIFT_FLAGS) = 0;
    *memory_at(BDA_SEGMENT, BDA_SHIFT_FLAGS2) = 0;
    *memory_at(BDA_SEGMENT, BDA_KEYBOARD_MODE) = ENHANCED_KEYBOARD;
    *memory_at(BDA_SEGMENT, BDA_KEYBOARD_MODE2) = 0;

    int_service_set(0x16, 0x10, read_key);
    int_service_set(0x16, 0x11, check_key);
    int_service_set(0x16, 0x12, shift_states);
    int_service_set(0x21, 0x08, dos_read);
    int_service_set(0x21, 0x0B, dos_key_waiting);
    int_service_set(0x21, 0x44, dos_input_status);

    presence_reset(options);
}

bool keyboard_push(KeyStroke key) {
    const uint16_t tail = bda_word(BDA_BUFFER_TAIL);
    const uint16_t next = ring_next(tail);
    if (next == bda_word(BDA_BUFFER_HEAD)) return false;
    bda_word_set(tail, Regs::pair(key.scan, key.ascii));
    bda_word_set(BDA_BUFFER_TAIL, next);
    return true;
}

int keyboard_buffered() {
    int count = 0;
    for (uint16_t at = bda_word(BDA_BUFFER_HEAD); at != bda_word(BDA_BUFFER_TAIL);
         at = ring_next(at)) {
        if (++count > KEY_BUFFER_KEYS) break;  // a ring the program has broken
    }
    return count;
}

void keyboard_wait_hook_set(KeyWaitHook hook) {
    keyboard.wait_hook = std::move(hook);
}

void keyboard_input_end() {
    keyboard.input_ended = true;
}

bool keyboard_input_ended() {
    return keyboard.input_ended;
}

}  // namespace pc
