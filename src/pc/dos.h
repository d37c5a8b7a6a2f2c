// The console of the DOS process as the host entry and the tests see it.
#pragma once

#include <string>

namespace pc {

// Everything written with console_write since the last console_clear.
const std::string& console_output();
void console_clear();
// console_write also goes to the host's standard output (the host entry turns it on).
void console_echo_set(bool on);

}  // namespace pc
