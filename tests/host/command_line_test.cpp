// The commands' option reader: where the options end, what becomes of a value, what is refused.
#include "host/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::vector<host::CommandOption> OPTIONS = {
    {"help", nullptr, false, 0},
    {"report", "FILE", false, 1},
    {"sample", "TEXT", true, 2},
};

// What a command line reads as, in one text: "report=x sample=a | op1 op2 | -- after" or the
// error line.
std::string read(std::vector<std::string> args, host::OperandsEnd end) {
    args.insert(args.begin(), "cmd");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    host::CommandLine line;
    std::string error;
    // The table is made for the call, as the commands make theirs: what was read outlives it.
    if (!host::command_line_read("cmd", static_cast<int>(argv.size()), argv.data(),
                                 std::vector<host::CommandOption>(OPTIONS), end, line, error))
        return error;
    std::string text;
    for (const host::GivenOption& given : line.options)
        text += given.option.name + (given.option.value ? "=" + given.value : "") + " ";
    text += "|";
    for (const std::string& operand : line.operands)
        text += " " + operand;
    if (line.dashes) text += " --";
    for (const std::string& arg : line.after_dashes)
        text += " " + arg;
    return text;
}

struct Case {
    const char* name;
    std::vector<std::string> args;
    host::OperandsEnd end;
    const char* read_as;
};

TEST(OptionReader, ReadsEveryFormAlikeAndRefusesWithOneLine) {
    using E = host::OperandsEnd;
    const std::vector<Case> cases = {
        {"value after =", {"--report=r.json"}, E::options, "report=r.json |"},
        {"value after a blank", {"--report", "r.json"}, E::options, "report=r.json |"},
        {"a value may look like an option", {"--report", "--help"}, E::options, "report=--help |"},
        {"a value may hold =", {"--report=a=b"}, E::options, "report=a=b |"},
        {"-h is --help", {"-h"}, E::options, "help |"},
        {"the first operand ends the options",
         {"--help", "0x3F8", "--report=x"},
         E::options,
         "help | 0x3F8 --report=x"},
        {"operands between options", {"a", "--help", "b"}, E::mixed, "help | a b"},
        {"-- ends the options",
         {"--help", "--", "--report=x", "-h"},
         E::options,
         "help | -- --report=x -h"},
        {"-- after operands", {"a", "--", "--help"}, E::mixed, "| a -- --help"},
        {"a lone - is an operand", {"-"}, E::mixed, "| -"},
        {"a repeatable option, twice",
         {"--sample=a", "--sample", "b"},
         E::mixed,
         "sample=a sample=b |"},
        {"unknown", {"--bogus"}, E::options, "cmd: unknown option '--bogus' (see cmd --help)"},
        {"unknown, with a value",
         {"--bogus=1"},
         E::options,
         "cmd: unknown option '--bogus' (see cmd --help)"},
        {"unknown short", {"-v"}, E::mixed, "cmd: unknown option '-v' (see cmd --help)"},
        {"no name", {"--=x"}, E::mixed, "cmd: unknown option '--' (see cmd --help)"},
        {"value missing at the end",
         {"--report"},
         E::options,
         "cmd: option '--report' needs a value (see cmd --help)"},
        {"empty value",
         {"--report="},
         E::options,
         "cmd: option '--report' needs a value (see cmd --help)"},
        {"a value where none is taken",
         {"--help=1"},
         E::options,
         "cmd: option '--help' takes no value (see cmd --help)"},
        {"given twice",
         {"--report=a", "--report=b"},
         E::mixed,
         "cmd: option '--report' given twice (see cmd --help)"},
        {"-h and --help are one option",
         {"-h", "--help"},
         E::mixed,
         "cmd: option '--help' given twice (see cmd --help)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.args, c.end), c.read_as) << c.name;
}

}  // namespace
