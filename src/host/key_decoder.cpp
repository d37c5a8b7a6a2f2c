// What terminals really send: printable characters and control codes as themselves (Backspace as
// DEL 7Fh or as BS 08h, Enter as CR, and LF from a pipe); other keys as escape sequences, CSI
// (ESC [) with an optional ";modifier" parameter in the xterm way, SS3 (ESC O) for the arrows and
// F1 to F4 in application mode, the "ESC [ [ A" function keys of the Linux console and the "~",
// "^" and "$" endings of rxvt. Non-ASCII characters come as UTF-8 and are typed as their code page
// 437 code when it has one.
//
// ESC followed by an ordinary character is taken as Escape and then that character, not as Alt
// with the character: a user (or a test) who presses Escape and then a key quickly must get both.
#include "host/key_decoder.h"

#include "host/cp437.h"

namespace host {
namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CURSOR_BLOCK = 0xE0;
constexpr size_t MAX_SEQUENCE = 16;  // longer escape sequences are no key of ours
// An unfinished sequence is kept back for its final byte until it is this long, so that a long one
// (a mouse report, say) split between two reads is still dropped whole, final byte and all, and
// not typed from the split on. Longer runs are garbage, dropped as they come.
constexpr size_t SEQUENCE_HOLD = 32;

// The US layout: scan code, unshifted and shifted character of each key that types one.
struct TypingKey {
    uint8_t scan;
    char plain, shifted;
};
constexpr TypingKey TYPING_KEYS[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'},  {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'},  {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'},  {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
};

// Control codes: the key the PC types them with.
struct ControlKey {
    uint8_t code;
    pc::KeyStroke key;
};
constexpr ControlKey CONTROL_KEYS[] = {
    {0x00, {0x03, 0x00}},  // Ctrl-@ (Ctrl-2)
    {0x08, {0x0E, 0x08}},  // Backspace (some terminals send BS)
    {0x09, {0x0F, 0x09}},  // Tab
    {0x0A, {0x1C, 0x0D}},  // LF: Enter, as a pipe ends its lines
    {0x0D, {0x1C, 0x0D}},  // Enter
    {0x1B, {0x01, 0x1B}},  // Escape
    {0x1C, {0x2B, 0x1C}},  // Ctrl-backslash
    {0x1D, {0x1B, 0x1D}},  // Ctrl-]
    {0x1E, {0x07, 0x1E}},  // Ctrl-^ (Ctrl-6)
    {0x1F, {0x0C, 0x1F}},  // Ctrl-_ (Ctrl-minus)
    {0x7F, {0x0E, 0x08}},  // Backspace (most terminals send DEL)
};

// Keys without a character: scan codes alone, with Shift, with Ctrl and with Alt. The cursor
// block gives ASCII E0h (00h with Alt), the function keys 00h.
enum class Special {
    up,
    down,
    left,
    right,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    back_tab,
    keypad_enter
};
struct SpecialKey {
    uint8_t plain, shift, ctrl, alt;
    uint8_t ascii;
};
constexpr SpecialKey SPECIAL_KEYS[] = {
    {0x48, 0x48, 0x8D, 0x98, CURSOR_BLOCK},  // up
    {0x50, 0x50, 0x91, 0xA0, CURSOR_BLOCK},  // down
    {0x4B, 0x4B, 0x73, 0x9B, CURSOR_BLOCK},  // left
    {0x4D, 0x4D, 0x74, 0x9D, CURSOR_BLOCK},  // right
    {0x47, 0x47, 0x77, 0x97, CURSOR_BLOCK},  // home
    {0x4F, 0x4F, 0x75, 0x9F, CURSOR_BLOCK},  // end
    {0x49, 0x49, 0x84, 0x99, CURSOR_BLOCK},  // page up
    {0x51, 0x51, 0x76, 0xA1, CURSOR_BLOCK},  // page down
    {0x52, 0x52, 0x92, 0xA2, CURSOR_BLOCK},  // insert
    {0x53, 0x53, 0x93, 0xA3, CURSOR_BLOCK},  // delete
    {0x3B, 0x54, 0x5E, 0x68, 0x00},          // F1
    {0x3C, 0x55, 0x5F, 0x69, 0x00},          // F2
    {0x3D, 0x56, 0x60, 0x6A, 0x00},          // F3
    {0x3E, 0x57, 0x61, 0x6B, 0x00},          // F4
    {0x3F, 0x58, 0x62, 0x6C, 0x00},          // F5
    {0x40, 0x59, 0x63, 0x6D, 0x00},          // F6
    {0x41, 0x5A, 0x64, 0x6E, 0x00},          // F7
    {0x42, 0x5B, 0x65, 0x6F, 0x00},          // F8
    {0x43, 0x5C, 0x66, 0x70, 0x00},          // F9
    {0x44, 0x5D, 0x67, 0x71, 0x00},          // F10
    {0x85, 0x87, 0x89, 0x8B, 0x00},          // F11
    {0x86, 0x88, 0x8A, 0x8C, 0x00},          // F12
    {0x0F, 0x0F, 0x94, 0xA5, 0x00},          // Shift-Tab
    {0xE0, 0xE0, 0xE0, 0xA6, 0x0D},          // Enter of the keypad
};

// Final bytes of CSI and SS3 sequences that name a key by themselves.
struct FinalKey {
    char final;
    Special key;
};
constexpr FinalKey FINAL_KEYS[] = {
    {'A', Special::up},   {'B', Special::down},     {'C', Special::right},
    {'D', Special::left}, {'H', Special::home},     {'F', Special::end},
    {'P', Special::f1},   {'Q', Special::f2},       {'R', Special::f3},
    {'S', Special::f4},   {'Z', Special::back_tab}, {'M', Special::keypad_enter},
};

// The number of "CSI n ~" sequences (xterm, VT220, rxvt, the Linux console).
struct TildeKey {
    int number;
    Special key;
};
constexpr TildeKey TILDE_KEYS[] = {
    {1, Special::home},    {2, Special::insert},    {3, Special::del},  {4, Special::end},
    {5, Special::page_up}, {6, Special::page_down}, {7, Special::home}, {8, Special::end},
    {11, Special::f1},     {12, Special::f2},       {13, Special::f3},  {14, Special::f4},
    {15, Special::f5},     {17, Special::f6},       {18, Special::f7},  {19, Special::f8},
    {20, Special::f9},     {21, Special::f10},      {23, Special::f11}, {24, Special::f12},
};

// rxvt names the arrows by the letters a to d when Shift or Ctrl is held.
constexpr Special RXVT_ARROWS[4] = {Special::up, Special::down, Special::right, Special::left};

// xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).
constexpr int MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4;

pc::KeyStroke special(Special which, int modifiers) {
    const SpecialKey& k = SPECIAL_KEYS[static_cast<int>(which)];
    if (modifiers & MOD_ALT) return {k.alt, 0x00};
    // Ctrl with the keypad's Enter gives LF, as Ctrl-Enter does.
    if (modifiers & MOD_CTRL) return {k.ctrl, k.ascii == 0x0D ? uint8_t{0x0A} : k.ascii};
    if (modifiers & MOD_SHIFT) return {k.shift, k.ascii};
    return {k.plain, k.ascii};
}

bool final_key(char final, Special& key) {
    for (const FinalKey& f : FINAL_KEYS) {
        if (f.final == final) {
            key = f.key;
            return true;
        }
    }
    return false;
}

// A complete CSI sequence: parameters (digits separated by ';') and its final byte.
void csi_key(const uint8_t* params, size_t count, uint8_t final, std::vector<pc::KeyStroke>& keys) {
    int numbers[2] = {0, 0};
    int n = 0;
    for (size_t i = 0; i < count; ++i) {
        if (params[i] == ';') {
            if (++n == 2) return;
        } else if (params[i] >= '0' && params[i] <= '9') {
            numbers[n] = numbers[n] * 10 + (params[i] - '0');
            if (numbers[n] > 999) return;
        } else {
            return;  // private markers and the like: reports, not keys
        }
    }
    const int modifiers = numbers[1] > 1 ? numbers[1] - 1 : 0;
    Special key;
    if (final == '~' || final == '^' || final == '$') {
        const int extra = final == '^' ? MOD_CTRL : final == '$' ? MOD_SHIFT : 0;
        for (const TildeKey& t : TILDE_KEYS) {
            if (t.number == numbers[0]) keys.push_back(special(t.key, modifiers | extra));
        }
        return;
    }
    if (final >= 'a' && final <= 'd') {  // rxvt: Shift with an arrow
        keys.push_back(special(RXVT_ARROWS[final - 'a'], MOD_SHIFT));
        return;
    }
    if (final == 'M') return;  // a mouse report, not the keypad
    if (final_key(static_cast<char>(final), key)) keys.push_back(special(key, modifiers));
}

// Decodes the escape sequence at bytes[0] == ESC. Returns the bytes it used, 0 when more bytes
// are needed to tell.
size_t escape_sequence(const uint8_t* bytes, size_t size, std::vector<pc::KeyStroke>& keys) {
    if (size < 2) return 0;
    if (bytes[1] == 'O') {  // SS3, with an optional modifier digit
        size_t i = 2;
        while (i < size && bytes[i] >= '0' && bytes[i] <= '9')
            ++i;
        if (i >= size) return i < SEQUENCE_HOLD ? 0 : i;
        if (i >= MAX_SEQUENCE) return i + 1;  // no key of ours: dropped with its final byte
        const int modifiers = i > 2 && bytes[i - 1] > '1' ? bytes[i - 1] - '1' : 0;
        Special key;
        if (bytes[i] >= 'a' && bytes[i] <= 'd') {  // rxvt: Ctrl with an arrow
            keys.push_back(special(RXVT_ARROWS[bytes[i] - 'a'], MOD_CTRL));
        } else if (final_key(static_cast<char>(bytes[i]), key)) {
            keys.push_back(special(key, modifiers));
        }
        return i + 1;
    }
    if (bytes[1] != '[') {
        keys.push_back(key_for_ascii(ESC));
        return 1;
    }
    if (size >= 3 && bytes[2] == '[') {  // Linux console: ESC [ [ A .. E are F1 .. F5
        if (size < 4) return 0;
        if (bytes[3] >= 'A' && bytes[3] <= 'E') {
            keys.push_back(
                special(static_cast<Special>(static_cast<int>(Special::f1) + (bytes[3] - 'A')), 0));
        }
        return 4;
    }
    size_t i = 2;
    while (i < size && bytes[i] >= 0x20 && bytes[i] <= 0x3F)
        ++i;
    if (i >= size) return i < SEQUENCE_HOLD ? 0 : i;
    if (bytes[i] < 0x40 || bytes[i] > 0x7E) return i;  // broken off: drop it, go on at bytes[i]
    if (i >= MAX_SEQUENCE) return i + 1;  // no key of ours: dropped with its final byte
    csi_key(bytes + 2, i - 2, bytes[i], keys);
    return i + 1;
}

// Decodes the UTF-8 character at bytes[0] (>= 0x80). Returns the bytes it used, 0 when more are
// needed.
size_t utf8_character(const uint8_t* bytes, size_t size, std::vector<pc::KeyStroke>& keys) {
    const uint8_t lead = bytes[0];
    const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 1;
    if (length == 1) return 1;  // not a lead byte: dropped
    char32_t u = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if (i >= size) return 0;
        if ((bytes[i] & 0xC0) != 0x80) return i;  // broken: drop what came before bytes[i]
        u = (u << 6) | (bytes[i] & 0x3F);
    }
    const int code = cp437_from_unicode(u);
    if (code > 0) keys.push_back({0x00, static_cast<uint8_t>(code)});
    return length;
}

}  // namespace

pc::KeyStroke key_for_ascii(uint8_t c) {
    for (const ControlKey& k : CONTROL_KEYS) {
        if (k.code == c) return k.key;
    }
    if (c >= 0x01 && c <= 0x1A) return {key_for_ascii(static_cast<uint8_t>('a' + c - 1)).scan, c};
    for (const TypingKey& k : TYPING_KEYS) {
        if (k.plain == c || k.shifted == c) return {k.scan, c};
    }
    return {0x00, c};
}

size_t key_decode(const uint8_t* bytes, size_t size, bool complete,
                  std::vector<pc::KeyStroke>& keys) {
    size_t at = 0;
    while (at < size) {
        const uint8_t c = bytes[at];
        size_t used = 1;
        if (c == ESC) {
            used = escape_sequence(bytes + at, size - at, keys);
        } else if (c >= 0x80) {
            used = utf8_character(bytes + at, size - at, keys);
        } else {
            keys.push_back(key_for_ascii(c));
        }
        if (used == 0) {
            if (!complete) return at;
            // Nothing more came: an ESC alone is Escape, a UTF-8 character cut short is dropped.
            if (c == ESC) keys.push_back(key_for_ascii(ESC));
            used = 1;
        }
        at += used;
    }
    return at;
}

}  // namespace host
