// Code page 437, the character set of the PC's text screen, as Unicode: what each of the 256
// character codes looks like, control codes and box-drawing characters included.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The Unicode character that shows code c as the VGA draws it (0 and 255 as blanks).
char32_t cp437_unicode(uint8_t c);
// The code page 437 code drawn as u; -1 when the code page has no such character.
int cp437_from_unicode(char32_t u);
// Appends u as UTF-8.
void utf8_append(std::string& out, char32_t u);

}  // namespace host
