// README's section "A first run against the virtual modem", its commands as they stand there, each
// run by the program's own entry in this process: the in-process virtual modem on the
// virtual-time machine, so the upgrade waits for none of its pauses. The shell test of README's
// other sections (tests/install/readme_commands.sh) leaves this one to this test. A command that
// this test does not know fails it, so the section cannot grow one that nothing runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/entry_harness.h"
#include "support/process_harness.h"

namespace {

namespace fs = std::filesystem;

const char SECTION[] = "A first run against the virtual modem";

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

// The lines of the section's shell blocks that the README's tests run: those not marked
// <!-- not run: REASON --> on the last line of text before the block.
std::vector<std::string> section_commands(const std::string& readme_path) {
    std::ifstream readme(readme_path);
    std::vector<std::string> commands;
    std::string line, last_text;
    bool in_section = false, in_block = false, block_run = false;
    while (std::getline(readme, line)) {
        if (in_block) {
            if (line == "```") {
                in_block = false;
            } else if (block_run && !line.empty()) {
                commands.push_back(line);
            }
            continue;
        }
        if (line.starts_with("## ")) in_section = line.substr(3) == SECTION;
        if (!in_section) continue;
        if (line == "```sh") {
            in_block = true;
            block_run = !last_text.starts_with("<!-- not run: ");
        } else if (!line.empty()) {
            last_text = line;
        }
    }
    return commands;
}

TEST(Readme, AFirstRunAgainstTheVirtualModemInVirtualTime) {
    const std::vector<std::string> commands =
        section_commands(std::string(ORVENTUP_SOURCE_DIR) + "/README.md");
    ASSERT_FALSE(commands.empty()) << "README.md has no commands to run in \"" << SECTION << "\"";
    test_support::ScratchDirectory scratch;
    const fs::path home = fs::path(scratch.path()) / "home";
    fs::path here = fs::path(scratch.path()) / "source";
    fs::create_directories(home);
    fs::create_directories(here);
    const auto path_of = [&](const std::string& word) {
        if (word == "~") return home;
        if (word.starts_with("~/")) return home / word.substr(2);
        return here / word;
    };
    for (const std::string& line : commands) {
        // One command after another, as `&&` and the shell's -e run them.
        std::string rest = line;
        while (!rest.empty()) {
            const size_t and_then = rest.find(" && ");
            std::vector<std::string> words = words_of(rest.substr(0, and_then));
            rest = and_then == std::string::npos ? "" : rest.substr(and_then + 4);
            ASSERT_FALSE(words.empty()) << line;
            const std::string command = words[0];
            const std::vector<std::string> args(words.begin() + 1, words.end());
            if (command == "mkdir" && args.size() == 2 && args[0] == "-p") {
                fs::create_directories(path_of(args[1]));
            } else if (command == "cd" && args.size() == 1) {
                here = path_of(args[0]);
                ASSERT_TRUE(fs::is_directory(here)) << line;
            } else if (command == "cat" && args.size() == 1) {
                std::ifstream file(path_of(args[0]));
                EXPECT_TRUE(file.good()) << line;
            } else if (command == "orventup") {
                const int status = test_support::run_host_entry(here, args);
                std::ifstream err(here / "orventup.err");
                std::stringstream text;
                text << err.rdbuf();
                ASSERT_EQ(status, 0) << line << "\n" << text.str();
            } else if (command == "orventup-modem") {
                ASSERT_EQ(test_support::run_modem_entry(here, args), 0) << line;
            } else {
                FAIL() << "a command this test does not run: " << line;
            }
        }
    }
}

}  // namespace
