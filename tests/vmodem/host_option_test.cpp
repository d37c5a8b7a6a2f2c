// The virtual modem as the host entry offers it: --comN=virtual:... and its --help-host table.
#include <gtest/gtest.h>

#include "support/process_harness.h"
#include "virtual_modem/options.h"

namespace vmodem_test {
namespace {

TEST(HostEntry, HelpListsEveryVirtualModemSetting) {
    test_support::ScratchDirectory directory;
    auto result = test_support::run_orventup(directory.path(), {"--help-host"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("virtual[:SETTINGS]"), std::string::npos);
    for (const vmodem::ModemSetting& row : vmodem::MODEM_SETTINGS) {
        const std::string key = vmodem::modem_setting_form(row);
        EXPECT_NE(result.out.find("  " + key), std::string::npos) << key;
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
