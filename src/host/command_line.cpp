// The commands' option reader.
#include "host/command_line.h"

#include <string_view>

namespace host {
namespace {

const CommandOption* option_named(const std::vector<CommandOption>& options,
                                  std::string_view name) {
    for (const CommandOption& option : options)
        if (option.name == name) return &option;
    return nullptr;
}

std::string refusal(const char* program, const std::string& what) {
    return std::string(program) + ": " + what + " (see " + program + " --help)";
}

}  // namespace

bool command_line_read(const char* program, int argc, char* const* argv,
                       const std::vector<CommandOption>& options, OperandsEnd end,
                       CommandLine& line, std::string& error) {
    line = CommandLine();
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            line.dashes = true;
            ++i;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            if (end == OperandsEnd::options) break;
            line.operands.emplace_back(arg);
            continue;
        }
        const bool short_help = arg == "-h";
        if (arg[1] != '-' && !short_help) {
            error = refusal(program, "unknown option '" + std::string(arg) + "'");
            return false;
        }
        const std::string_view body = short_help ? std::string_view("help") : arg.substr(2);
        const size_t equals = body.find('=');
        const std::string_view name = body.substr(0, equals);
        const CommandOption* option = option_named(options, name);
        const std::string shown = "--" + std::string(name);
        if (option == nullptr || name.empty()) {
            error = refusal(program, "unknown option '" + shown + "'");
            return false;
        }
        GivenOption given{*option, ""};
        if (option->value == nullptr) {
            if (equals != std::string_view::npos) {
                error = refusal(program, "option '" + shown + "' takes no value");
                return false;
            }
        } else if (equals != std::string_view::npos) {
            given.value = body.substr(equals + 1);
        } else if (i + 1 < argc) {
            given.value = argv[++i];
        }
        if (option->value != nullptr && given.value.empty()) {
            error = refusal(program, "option '" + shown + "' needs a value");
            return false;
        }
        if (!option->repeatable) {
            for (const GivenOption& before : line.options) {
                if (before.option.name == option->name) {
                    error = refusal(program, "option '" + shown + "' given twice");
                    return false;
                }
            }
        }
        line.options.push_back(given);
    }
    for (; i < argc; ++i) {
        if (line.dashes)
            line.after_dashes.emplace_back(argv[i]);
        else
            line.operands.emplace_back(argv[i]);
    }
    return true;
}

std::string option_error(const char* program, const std::string& name, const std::string& what) {
    return std::string(program) + ": --" + name + ": " + what;
}

}  // namespace host
