// One command-line style for the three commands (orventup, orventup-modem, orventup-station):
//
//   --name=VALUE or --name VALUE   an option with a value (an empty value is refused)
//   --name                         an option alone ("--name=..." is refused)
//   -h                             --help
//   --                             ends the options: what follows is operands, whatever it looks
//   like anything else                  an operand
//
// An option the command does not have, one without its value and one given twice (unless it may
// be repeated) are refused with one line that names it and points to --help; the command then
// ends with exit status 2. The reader knows nothing of what the options mean: each command keeps
// its own table and applies what was read.
#pragma once

#include <string>
#include <vector>

namespace host {

struct CommandOption {
    std::string name;         // the long name without "--": "screen-log"
    const char* value;        // the value's form in --help, "FILE"; nullptr for an option alone
    bool repeatable = false;  // may be given more than once (each is kept)
    int id = 0;               // the command's own code for it
};

// Where the options end.
enum class OperandsEnd {
    options,  // at the first operand: it and everything after it are the operands, as typed
    mixed,    // operands may stand between the options; only "--" ends the options
};

struct GivenOption {
    CommandOption option;  // its row, a copy: the table may be gone when the line is used
    std::string value;     // empty for an option alone
};

struct CommandLine {
    std::vector<GivenOption> options;       // in the order given
    std::vector<std::string> operands;      // before "--" (mixed), or from the first one (options)
    std::vector<std::string> after_dashes;  // what followed "--"
    bool dashes = false;                    // "--" was given
};

// Reads argv[1] to argv[argc - 1] against options (which must hold "help"; -h stands for it).
// False with one line in error, "PROGRAM: unknown option '--bogus' (see PROGRAM --help)", when an
// option is refused; what was read is then not to be used.
bool command_line_read(const char* program, int argc, char* const* argv,
                       const std::vector<CommandOption>& options, OperandsEnd end,
                       CommandLine& line, std::string& error);

// The one line about an option's value that its command refused: "PROGRAM: --name: what".
std::string option_error(const char* program, const std::string& name, const std::string& what);

}  // namespace host
