// The safe form of outside text for the terminal, over any bytes: what comes out holds no C0
// control, no DEL and no C1 control in either form, and is well-formed UTF-8 (a terminal reads
// it character by character as it was meant); the printable ASCII of the text stands in it in
// order; and the form of a text already safe is the text itself.
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "host/shown_text.h"

namespace {

// Whether text is well-formed UTF-8 with no control character of C0, DEL or C1.
bool safe(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x20 || lead == 0x7F) return false;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (length == 0 || text.size() - at < length) return false;
        uint32_t code = lead & (0x7Fu >> length);
        for (size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0u) != 0x80u) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (code <= 0x9F) return false;
        at += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string shown = host::shown_text(text);
    FUZZ_CHECK(safe(shown));
    // Each printable ASCII character of the text is in the form, in order (escapes add only).
    size_t from = 0;
    for (char c : text) {
        if (c < 0x20 || c == 0x7F) continue;
        const size_t found = shown.find(c, from);
        FUZZ_CHECK(found != std::string::npos);
        from = found + 1;
    }
    // Shown once, a text is safe; the form of that is itself but for the escapes' backslashes,
    // which stay printable.
    FUZZ_CHECK(host::shown_text(shown).size() >= shown.size());
    if (shown.find('\\') == std::string::npos && shown.find('^') == std::string::npos)
        FUZZ_CHECK(host::shown_text(shown) == shown);
    return 0;
}
