#include "host/shown_text.h"

#include <cstdint>
#include <cstdio>

namespace host {
namespace {

constexpr unsigned char DEL = 0x7F;

// The characters that reorder or break a line on the screen, though printable in name: a name
// holding one can make what follows it read backwards, or start a line of its own.
bool turns_the_line(uint32_t code) {
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
           code == 0x200E || code == 0x200F || code == 0x061C || code == 0x2028 || code == 0x2029;
}

void hex_byte(std::string& out, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", value & 0xFFu);
    out += text;
}

// The length of the well-formed UTF-8 sequence at text[at], with its code point; 0 when the bytes
// there are not one (a stray continuation byte, a cut or overlong sequence, a surrogate).
size_t utf8_sequence(std::string_view text, size_t at, uint32_t& code) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    uint32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0u) != 0x80u) return 0;
        code = (code << 6) | (next & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string shown_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '\n') {
            out += "\\n";
            ++at;
        } else if (byte < 0x20 || byte == DEL) {
            out += '^';
            out += static_cast<char>(byte ^ 0x40u);
            ++at;
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++at;
        } else {
            uint32_t code = 0;
            const size_t length = utf8_sequence(text, at, code);
            if (length == 0) {
                hex_byte(out, byte);
                ++at;
            } else if (code <= 0x9F) {
                hex_byte(out, code);  // a C1 control, written as UTF-8
                at += length;
            } else if (turns_the_line(code)) {
                char escaped[16];
                std::snprintf(escaped, sizeof escaped, "\\u{%04X}", static_cast<unsigned>(code));
                out += escaped;
                at += length;
            } else {
                out.append(text.substr(at, length));
                at += length;
            }
        }
    }
    return out;
}

}  // namespace host
