// The text rules that every parser of the program shares: the command line, the reload LOG, the
// modem's answers and the record files. Letters compare and change case only from a to z.
#pragma once

#include <cstdint>

// Copies text into a field of size bytes; false (and the field untouched) when it does not fit.
bool copy_text(char* field, int size, const char* text);
// Appends text to the text in a field of size bytes; false (and the field untouched) when the two
// do not fit.
bool append_text(char* field, int size, const char* text);
// Splits text at sep into its non-empty pieces (runs of sep separate like one), in place; the
// first capacity of them go to pieces. Returns the number of pieces, also those past capacity.
int split_pieces(char* text, char sep, char** pieces, int capacity);

// Turns the letters a to z of text into capitals, in place; nothing else changes.
void to_upper_case(char* text);
// True when text begins with keyword, letters compared without regard to case.
bool keyword_matches(const char* text, const char* keyword);
// Hexadecimal digits up to the end of the text or to TAB, space, ";", LF or CR (32-bit, higher
// digits shift out). Any other character fails with value 0. An empty text gives 0.
bool parse_hex_number(const char* text, uint32_t* value);
// Decimal digits up to the end of the text or a separator as above; needs at least one digit.
bool parse_decimal_number(const char* text, uint32_t* value);
// Turns TAB, CR and LF into blanks (in place) and splits text at blanks into at most capacity
// tokens; every slot of tokens is cleared first. Returns the number of tokens.
int tokenise_line(char* text, char** tokens, int capacity);
