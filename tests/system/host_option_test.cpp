// The virtual modem as the host entry offers it: --comN=virtual:... and its --help-host table.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "support/process_harness.h"
#include "virtual_modem/options.h"

namespace vmodem_test {
namespace {

// The list fits an 80-column terminal: the four ports in one entry, every virtual modem setting
// with its whole text, wrapped.
TEST(HostEntry, HelpListsEveryVirtualModemSettingWithinEightyColumns) {
    test_support::ScratchDirectory directory;
    auto result = test_support::run_orventup(directory.path(), {"--help-host"});
    EXPECT_EQ(result.exit_code, 0);
    const std::string& out = result.out;
    std::istringstream lines(out);
    std::string line;
    int port_entries = 0;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 80u) << line;
        if (line.find("=PATH[,irq=N]") != std::string::npos) ++port_entries;
    }
    EXPECT_EQ(port_entries, 1) << out;
    EXPECT_NE(out.find("  --comN=PATH[,irq=N]    the device behind COM port N (1 to 4)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("virtual[:SETTINGS]"), std::string::npos);
    for (const vmodem::ModemSetting& row : vmodem::MODEM_SETTINGS) {
        const std::string key = vmodem::modem_setting_form(row);
        const size_t entry = out.find("\n  " + key + " ");
        ASSERT_NE(entry, std::string::npos) << key;
        // Its text, the wraps taken out.
        std::string text;
        for (size_t at = out.find_first_not_of(' ', entry + 3 + key.size());
             at < out.size() && text.size() < std::strlen(row.means); ++at) {
            if (out[at] == '\n') {
                at = out.find_first_not_of(' ', at + 1) - 1;
                text += ' ';
            } else {
                text += out[at];
            }
        }
        EXPECT_EQ(text, row.means) << key;
    }
}

TEST(HostEntry, BadVirtualModemSettingEndsBeforeTheProgram) {
    test_support::ScratchDirectory directory;
    auto result = test_support::run_orventup(directory.path(), {"--com2=virtual:speed=9600"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace vmodem_test
