// The page-line formatter: each conversion of the format is given to the C library's formatter
// alone, with its own value, and the result is cut at the end of the buffer.
#include "screen/text_format.h"

#include <cstdio>
#include <cstring>

namespace {

// A conversion as written: "%", flags, width, precision (lengths dropped), then the letter.
struct Conversion {
    char form[24];
    size_t used;  // characters of the format it spans
    char letter;
};

bool is_flag(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_length(char c) {
    return c == 'h' || c == 'l' || c == 'L' || c == 'z' || c == 'j' || c == 't';
}

// Copies digits of a width or precision, keeping at most three of them: no field needs more than
// the 255 characters of a line.
size_t copy_digits(const char* from, char* form, size_t* at) {
    size_t n = 0;
    while (is_digit(from[n])) {
        if (n < 3) form[(*at)++] = from[n];
        ++n;
    }
    return n;
}

Conversion conversion_parse(const char* format) {
    Conversion c{};
    size_t at = 0;
    size_t i = 1;
    c.form[at++] = '%';
    for (; is_flag(format[i]); ++i) {
        if (at < 7) c.form[at++] = format[i];
    }
    i += copy_digits(format + i, c.form, &at);
    if (format[i] == '.') {
        c.form[at++] = format[i++];
        i += copy_digits(format + i, c.form, &at);
    }
    while (is_length(format[i]))
        ++i;
    c.letter = format[i];
    if (c.letter != '\0') ++i;
    c.used = i;
    return c;
}

// Appends one formatted conversion; returns the new length.
size_t conversion_append(Conversion& c, const PageArg& value, char* buffer, size_t size,
                         size_t length) {
    char* out = buffer + length;
    const size_t room = size - length;
    size_t at = strlen(c.form);
    int written = 0;
    switch (c.letter) {
        case 's':
            c.form[at++] = 's';
            written = snprintf(out, room, c.form, value.text != nullptr ? value.text : "");
            break;
        case 'c':
            c.form[at++] = 'c';
            written = snprintf(out, room, c.form, static_cast<int>(value.number & 0xFF));
            break;
        case 'd':
        case 'i':
            c.form[at++] = 'l';
            c.form[at++] = 'l';
            c.form[at++] = c.letter;
            written = snprintf(out, room, c.form, static_cast<long long>(value.number));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            c.form[at++] = 'l';
            c.form[at++] = 'l';
            c.form[at++] = c.letter;
            written = snprintf(out, room, c.form, static_cast<unsigned long long>(value.number));
            break;
        default:
            return length;
    }
    if (written < 0) return length;
    size_t grown = length + static_cast<size_t>(written);
    return grown < size ? grown : size - 1;
}

}  // namespace

size_t page_line_format(const PageLine& line, char* buffer, size_t size) {
    if (size == 0) return 0;
    buffer[0] = '\0';
    if (line.format == nullptr) return 0;
    size_t length = 0;
    int next_arg = 0;
    for (const char* f = line.format; *f != '\0' && length + 1 < size;) {
        if (*f != '%') {
            buffer[length++] = *f++;
            continue;
        }
        if (f[1] == '%') {
            buffer[length++] = '%';
            f += 2;
            continue;
        }
        Conversion c = conversion_parse(f);
        f += c.used;
        if (c.letter == '\0') break;
        if (next_arg >= PAGE_LINE_ARGS) continue;
        length = conversion_append(c, line.args[next_arg++], buffer, size, length);
    }
    buffer[length] = '\0';
    return length;
}
