// The lines of a page: a printf-style format with a block of argument values, formatted bounded by
// the buffer it is written to, whatever the format and its arguments.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

// One value of a page line's argument block: a string for %s, a number for the others.
struct PageArg {
    const char* text = nullptr;
    int64_t number = 0;

    constexpr PageArg() = default;
    constexpr PageArg(const char* value) : text(value) {}
    template <std::integral Number>
    constexpr PageArg(Number value) : number(static_cast<int64_t>(value)) {}
};

// The argument block of a page line: one value for each of its first four conversions.
constexpr int PAGE_LINE_ARGS = 4;

// One line of a page: a format (it may begin with a line directive) and the values its
// conversions take, in order. Most page lines have no conversions.
struct PageLine {
    const char* format;
    PageArg args[PAGE_LINE_ARGS];
};

// Formats a page line into buffer (size bytes, always terminated when size > 0). Flags, width,
// precision and length are those of printf; %s takes the text of its value (a null text gives
// nothing), the integer conversions its number; a conversion past the fourth gives nothing. Returns
// the length written.
size_t page_line_format(const PageLine& line, char* buffer, size_t size);
