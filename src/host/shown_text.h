// What a terminal may be shown of a text from outside the program: a device path, a link's name,
// the name of a process, a modem's answer, a server's name, a file name. Such a text can hold
// bytes that a terminal takes as commands (ESC sequences that set the window's title or clear the
// screen, a CSI in its one-byte C1 form) or a line end that forges a line of our own. The text
// is given back with every such byte written out in plain characters, and the rest unchanged:
//
//   a C0 control, DEL   "^@" to "^_", "^?" (ESC is "^["); but a line end (LF) is "\n"
//   a C1 control        "\xNN", as a raw byte and in its UTF-8 form (C2 80 to C2 9F) alike
//   a byte that is not UTF-8                              "\xNN"
//   a character that turns or breaks the line (the bidirectional overrides and isolates,
//   the line and paragraph separators)                    "\u{NNNN}"
//
// Printable ASCII and well-formed UTF-8 of other characters pass as they are, so that a name in
// another script reads as its owner wrote it. The result never holds a byte below 0x20, DEL or a
// C1 control in any form. A small library of its own (orv_shown_text): the station takes it too.
#pragma once

#include <string>
#include <string_view>

namespace host {

// text as a terminal may show it (above).
std::string shown_text(std::string_view text);

}  // namespace host
