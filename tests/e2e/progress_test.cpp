// What standard error tells of a run without a screen, line by line: its stages as they begin,
// the firmware's records at each tenth (or one line redrawn in place on a terminal), then the
// result line; --quiet leaves the result line alone. The whole orventup command in the test's
// process, in virtual time, against the in-process virtual modem.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/entry_harness.h"
#include "support/process_harness.h"
#include "support/unattended_harness.h"
#include "virtual_modem/samples.h"

namespace {

using test_support::lines_of;
using test_support::run_host_entry;
using test_support::ScratchDirectory;

constexpr int RECORDS = 25;  // of the firmware file, S7 counted

void write_samples(const ScratchDirectory& dir) {
    ASSERT_TRUE(vmodem::write_bootstrap_file(dir.path() + "/AMD_DS14.S37", 'S'));
    ASSERT_TRUE(
        vmodem::write_firmware_file(dir.path() + "/V34122DS.S37", "V1.220-V34_DS", RECORDS));
}

const std::string PORT = "COM1 (0x3F8, IRQ 4) at virtual:erase=100";

// The lines of a pass up to its upload.
std::vector<std::string> lines_to_upload(const std::string& device) {
    const std::string port = "COM1 (0x3F8, IRQ 4) at " + device;
    return {
        "orventup: looking for the modem on " + port,
        "orventup: found a serial modem on " + port + ": V1.210-V34_DS",
        "orventup: checking the files: firmware V34122DS.S37",
        "orventup: the files passed their check; switching the modem into its download mode",
        "orventup: sending the bootstrap loader: 7 records",
        "orventup: sending the firmware: 25 records",
    };
}

struct ProgressCase {
    const char* name;
    const char* modem;  // after virtual:erase=100
    std::vector<std::string> args;
    const char* keys;
    int exit_status;
    // The lines after those up to the upload (all of them when the run sends nothing); a line
    // that ends in "*" is matched up to it.
    std::vector<std::string> tail;
    bool uploads;
};

// The first record of each tenth of the 25.
constexpr int TENTHS[] = {3, 5, 8, 10, 13, 15, 18, 20, 23, 25};

// The erase after the first record, the record lines of the first tenths tenths, then the end.
std::vector<std::string> records_then(int tenths, const std::vector<std::string>& end) {
    std::vector<std::string> lines = {"orventup: erasing the flash"};
    for (int i = 0; i < tenths; ++i)
        lines.push_back("orventup: firmware: record " + std::to_string(TENTHS[i]) + " of 25");
    lines.insert(lines.end(), end.begin(), end.end());
    return lines;
}

std::vector<std::string> upgrade_tail() {
    return records_then(10, {"orventup: upgraded the modem on " + PORT +
                             " from V1.210-V34_DS to V1.220-V34_DS in 00:00:*"});
}

class Progress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, StandardErrorTellsEachStageThenTheResult) {
    const ProgressCase& c = GetParam();
    ScratchDirectory dir;
    write_samples(dir);
    const std::string device = std::string("virtual:erase=100") + c.modem;
    std::vector<std::string> args = {"--com1=" + device};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(run_host_entry(dir.path(), args, c.keys), c.exit_status) << dir.read("orventup.err");

    std::vector<std::string> expected;
    if (c.uploads) expected = lines_to_upload(device);
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    const std::vector<std::string> err = lines_of(dir.read("orventup.err"));
    ASSERT_EQ(err.size(), expected.size()) << dir.read("orventup.err");
    for (size_t i = 0; i < err.size(); ++i) {
        const std::string& want = expected[i];
        if (!want.empty() && want.back() == '*') {
            EXPECT_EQ(err[i].rfind(want.substr(0, want.size() - 1), 0), 0u) << err[i];
        } else {
            EXPECT_EQ(err[i], want) << "line " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stderr, Progress,
    ::testing::Values(
        ProgressCase{"Upgrade", "", {"noprompt", "0x3F8", "4"}, "", 0, upgrade_tail(), true},
        // The modem dies part way through the firmware (its loader's 17th record): the lines
        // stop at the last tenth reached.
        ProgressCase{
            "Failure",
            ",dieat=17",
            {"noprompt", "0x3F8", "4"},
            "",
            1,
            records_then(6, {"orventup: failed on COM1 (0x3F8, IRQ 4) at "
                             "virtual:erase=100,dieat=17: **** DO NOT TURN YOUR MODEM OFF! ****",
                             "orventup: the modem on COM1 (0x3F8, IRQ 4) at "
                             "virtual:erase=100,dieat=17 waits for its firmware: run  orventup "
                             "--com1=virtual:erase=100,dieat=17 LOG  in this directory"}),
            true},
        // Prompts answered from a pipe, with a screen log: the CAUTION page answered N.
        ProgressCase{"Declined",
                     "",
                     {"--screen-log=screen.log", "0x3F8", "4"},
                     "x\r\rn",
                     0,
                     {
                         "orventup: looking for the modem on " + PORT,
                         "orventup: found a serial modem on " + PORT + ": V1.210-V34_DS",
                         "orventup: checking the files: firmware V34122DS.S37",
                         "orventup: nothing sent: Upload declined at the CAUTION page",
                     },
                     false},
        // Automatic detection, chosen in the main menu, with nothing that answers.
        ProgressCase{"SearchFindsNothing",
                     ",silent",
                     {},
                     "x\r\r",
                     1,
                     {"orventup: searching for the modem at each port address and IRQ",
                      "orventup: stopped: Modem Not Found!"},
                     false},
        ProgressCase{"Quiet",
                     "",
                     {"--quiet", "noprompt", "0x3F8", "4"},
                     "",
                     0,
                     {"orventup: upgraded the modem on " + PORT + " from V1.210-V34_DS to *"},
                     false},
        // Nothing behind the port given: the stop names it, and the line after says where the
        // device is.
        ProgressCase{
            "PortWithoutDevice",
            "",
            {"--quiet", "noprompt", "0x2F8", "3"},
            "",
            1,
            {"orventup: stopped on COM2 (0x2F8, IRQ 3): Modem NOT Responding!",
             "orventup: nothing stands behind COM2 (0x2F8); virtual:erase=100 is behind COM1 "
             "(0x3F8, IRQ 4): run with 0x3F8 4, or put it behind COM2 with "
             "--com2=virtual:erase=100"},
            false},
        ProgressCase{"PortOnAnotherIrq",
                     "",
                     {"--quiet", "noprompt", "0x3F8", "3"},
                     "",
                     1,
                     {"orventup: stopped on COM1 (0x3F8, IRQ 3) at virtual:erase=100: Modem NOT "
                      "Responding!",
                      "orventup: COM1 (0x3F8) is wired to IRQ 4, not IRQ 3: run with 0x3F8 4, "
                      "or rewire the port with --com1=virtual:erase=100,irq=3"},
                     false}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

// Standard error on a terminal: the records are one line drawn again in place (a carriage return
// before each drawing), at most four times a second of the run's time, up to the last record,
// and ended before the result line.
TEST(Progress, OnATerminalTheRecordsAreOneLineRedrawnInPlace) {
    ScratchDirectory dir;
    write_samples(dir);
    EXPECT_EQ(run_host_entry(dir.path(), {"--com1=virtual:erase=100", "noprompt", "0x3F8", "4"}, "",
                             true),
              0);
    const std::string err = dir.read("orventup.err");
    const std::string start = "orventup: sending the firmware: 25 records\n";
    const size_t counter_at = err.find(start);
    ASSERT_NE(counter_at, std::string::npos) << err;
    const std::string after = err.substr(counter_at + start.size());
    // The erase line ends the counter's first drawing; the drawings after it run to the end.
    const std::string drawn = "\rorventup: firmware: record ";
    std::vector<int> counters;
    for (size_t at = after.find(drawn); at != std::string::npos; at = after.find(drawn, at + 1)) {
        const size_t number = at + drawn.size();
        if (after.compare(after.find_first_not_of("0123456789", number), 6, " of 25") == 0)
            counters.push_back(std::stoi(after.substr(number)));
    }
    ASSERT_GE(counters.size(), 2u) << after;
    EXPECT_EQ(counters.front(), 1);
    EXPECT_EQ(counters.back(), RECORDS);
    for (size_t i = 1; i < counters.size(); ++i)
        EXPECT_GT(counters[i], counters[i - 1]) << after;
    EXPECT_LT(counters.size(), static_cast<size_t>(RECORDS)) << "every record drawn:\n" << after;
    EXPECT_NE(after.find("\rorventup: firmware: record 25 of 25\norventup: upgraded the modem"),
              std::string::npos)
        << after;
    EXPECT_NE(after.find("of 25\norventup: erasing the flash\n"), std::string::npos) << after;

    // At most four drawings a second: the upload's time as the result line gives it bounds them.
    const size_t elapsed = after.find(" in 00:00:");
    ASSERT_NE(elapsed, std::string::npos) << after;
    const double seconds = std::stod(after.substr(elapsed + 10));
    EXPECT_LE(static_cast<double>(counters.size()), seconds * 4 + 2) << after;
}

}  // namespace
