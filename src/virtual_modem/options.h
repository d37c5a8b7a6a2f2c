// The virtual modem's settings as the host's command line gives them: after the word "virtual" and
// a colon, key=value pairs and fault words separated by commas, for example
//   virtual:fwversion=V1.000-V34_DP,maxspeed=38400,erase=5000,lostreport
// Values cannot contain commas. Times are in milliseconds.
//
// One table, MODEM_SETTINGS, says what each setting is: its name, the field of ModemConfig it sets,
// how its value is read and within which limits, and its line of help. The parser of "virtual:...",
// orventup-modem's --SETTING=VALUE options and both help texts are made from it; a new setting is
// a new row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "virtual_modem/vmodem.h"

namespace vmodem {

// How a setting's value is read.
enum class SettingKind {
    text,     // any text up to the next comma
    choice,   // one of the words of its value form, "auto|yes|no"
    number,   // a whole number from low to high, 0x for hex, stored times scale
    records,  // a number as above that is not 1: a firmware has a data record and its end
    word,     // no value: the word alone sets the field to true
};

// The field a setting sets: of ModemConfig, or of its Faults.
using SettingField =
    std::variant<std::string ModemConfig::*, uint32_t ModemConfig::*, uint64_t ModemConfig::*,
                 int ModemConfig::*, ResidentLoader ModemConfig::*, int Faults::*, bool Faults::*>;

struct ModemSetting {
    const char* name;   // "maxspeed"
    const char* value;  // the value's form in the help, "BPS"; nullptr for a word alone
    const char* means;  // one line of help, with the default
    SettingKind kind;
    SettingField field;
    uint64_t low = 0, high = 0, scale = 1;  // of a number
};

// Every setting, in the order the help texts list them.
extern const std::vector<ModemSetting> MODEM_SETTINGS;
// The setting called name (or by its older name: version for fwversion); nullptr when there is
// none.
const ModemSetting* modem_setting_find(std::string_view name);
// How the help texts show a setting: "maxspeed=BPS", or the word alone.
std::string modem_setting_form(const ModemSetting& setting);

// The table as text for --help-host and orventup-modem --help, one setting a line.
std::string modem_options_help();

// Applies text ("virtual", "virtual:..." or just what follows the colon) to config. False, with a
// message in error and config as far as it got, on an unknown key or a bad value.
bool parse_modem_options(std::string_view text, ModemConfig& config, std::string& error);

}  // namespace vmodem
