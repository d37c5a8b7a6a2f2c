// The option lists of the commands' --help: one entry per option, within 80 columns.
#pragma once

#include <cstddef>
#include <string>

namespace host {

// One entry of an option list in --help: the option in a column of HELP_OPTION_WIDTH after
// two blanks, then its text, wrapped at blanks so that no line is longer than HELP_LINE_WIDTH (the
// text's further lines stand under its first). A longer option pushes the first line's text on.
constexpr size_t HELP_OPTION_WIDTH = 22;
constexpr size_t HELP_LINE_WIDTH = 79;
std::string help_entry(const std::string& option, const std::string& text);

}  // namespace host
