/*
 * Copies, splits and converts zero-terminated text in the caller's own buffers, keeping no state
 * between calls. Both number parsers stop at the same separators through one shared test, and
 * every case rule goes through one letter mapping that ignores the locale. Tokenising builds on
 * splitting, so tokens are pointers into the caller's text and stay good only while that buffer is
 * left alone.
 */
#include "driver/text_rules.h"

#include <cstring>

namespace {

char upper_letter(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_number_end(char c) {
    return c == '\t' || c == ' ' || c == ';' || c == '\n' || c == '\r';
}

}  // namespace

bool copy_text(char* field, int size, const char* text) {
    size_t length = std::strlen(text);
    // Equal lengths fail too, since the closing zero needs a byte: 7 characters need a size of 8.
    if (length >= static_cast<size_t>(size)) return false;
    std::memcpy(field, text, length + 1);
    return true;
}

bool append_text(char* field, int size, const char* text) {
    size_t used = std::strlen(field);
    // With 5 of 8 bytes used, 3 are left, so two characters and the zero fit.
    return copy_text(field + used, static_cast<int>(size - used), text);
}

int split_pieces(char* text, char sep, char** pieces, int capacity) {
    int count = 0;
    char* p = text;
    while (*p != '\0') {
        // Each separator becomes a zero, which also ends the piece before it; a run at the end of
        // the text adds no empty piece.
        while (*p == sep)
            *p++ = '\0';
        if (*p == '\0') break;
        if (count < capacity) pieces[count] = p;
        ++count;
        while (*p != '\0' && *p != sep)
            ++p;
    }
    return count;
}

void to_upper_case(char* text) {
    for (; *text != '\0'; ++text)
        *text = upper_letter(*text);
}

bool keyword_matches(const char* text, const char* keyword) {
    for (size_t i = 0; keyword[i] != '\0'; ++i) {
        // The end of text is tested first, so a text shorter than the keyword fails without a read
        // past its zero.
        if (text[i] == '\0' || upper_letter(text[i]) != upper_letter(keyword[i])) return false;
    }
    return true;
}

bool parse_hex_number(const char* text, uint32_t* value) {
    *value = 0;
    for (; *text != '\0' && !is_number_end(*text); ++text) {
        char c = upper_letter(*text);
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            *value = 0;
            return false;
        }
        *value = (*value << 4) + digit;
    }
    return true;
}

bool parse_decimal_number(const char* text, uint32_t* value) {
    bool success = false;
    *value = 0;
    for (; *text != '\0' && !is_number_end(*text); ++text) {
        if (*text < '0' || *text > '9') {
            *value = 0;
            return false;
        }
        *value = *value * 10 + static_cast<uint32_t>(*text - '0');
        // Set only by a digit, so an empty text or one that begins with a separator returns false
        // with value 0.
        success = true;
    }
    return success;
}

int tokenise_line(char* text, char** tokens, int capacity) {
    for (int i = 0; i < capacity; ++i)
        tokens[i] = nullptr;
    for (char* p = text; *p != '\0'; ++p) {
        if (*p == '\t' || *p == '\r' || *p == '\n') *p = ' ';
    }
    int count = split_pieces(text, ' ', tokens, capacity);
    // The split also counts pieces it had no slot for; the limit keeps callers within the filled
    // slots.
    return count < capacity ? count : capacity;
}
