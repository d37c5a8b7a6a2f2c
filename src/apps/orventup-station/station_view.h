// The station's display: the live table of the ports (ncursesw) or plain lines.
//
//   view_table_start, view_table_stop   the terminal taken and given back (also after a signal:
//                                       the caller calls view_table_stop on every way out)
//   view_table_draw                     the whole table, the totals, the keys or a question
//   view_table_key                      a key waiting, or ERR
//   view_table_bell                     the bell for each port that newly needs a hand
//   view_plain_line                     one line "[port] text", written whole
#pragma once

#include <cstddef>
#include <string>

#include "apps/orventup-station/station.h"

namespace station {

bool view_table_start();
void view_table_stop();
// selected: the row the keys act on; prompt replaces the line of keys when not empty.
void view_table_draw(const Station& station, size_t selected, const std::string& prompt);
int view_table_key();
// The terminal's bell once for each port that has come to need a hand (unless --no-bell).
void view_table_bell(Station& station);
void view_plain_line(const Port& port, const std::string& text);

}  // namespace station
