// The option entries of --help.
#include "host/help_text.h"

#include <algorithm>

namespace host {

std::string help_entry(const std::string& option, const std::string& text) {
    const size_t indent = 2 + HELP_OPTION_WIDTH + 1;
    std::string line = "  " + option;
    line.resize(std::max(line.size() + 1, indent), ' ');
    std::string entry;
    size_t start = 0;
    bool first_word = true;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (!first_word && line.size() + 1 + word.size() > HELP_LINE_WIDTH) {
            entry += line + "\n";
            line = std::string(indent, ' ');
            first_word = true;
        }
        line += (first_word ? "" : " ") + word;
        first_word = false;
    }
    return entry + line + "\n";
}

}  // namespace host
