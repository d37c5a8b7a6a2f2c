// The virtual modem's settings as the host's command line gives them: after the word "virtual" and
// a colon, key=value pairs and fault words separated by commas, for example
//   virtual:version=V1.000-V34_DP,maxspeed=38400,erase=5000,lostreport
// Values cannot contain commas. Times are in milliseconds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "virtual_modem/vmodem.h"

namespace vmodem {

struct OptionHelp {
    const char* key;    // with its value form, e.g. "maxspeed=BPS"
    const char* means;  // one line, with the default
};

// Every key the parser takes, in the order --help-host lists them.
const std::vector<OptionHelp>& modem_option_table();
// The table as text for --help-host, one key a line.
std::string modem_options_help();

// Applies text ("virtual", "virtual:..." or just what follows the colon) to config. False, with a
// message in error and config as far as it got, on an unknown key or a bad value.
bool parse_modem_options(std::string_view text, ModemConfig& config, std::string& error);

}  // namespace vmodem
