// Descriptors that are what they say, through the real binary: the events stream's --events=FD
// must name a descriptor that is open before anything of the run is, and none of what the run
// uses otherwise; nothing the run opens lands on a number given or on a closed standard stream.
// The shell sets up the descriptors as a user's command line would.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/host_harness.h"
#include "support/process_harness.h"
#include "support/unattended_harness.h"

namespace {

using test_support::lines_of;
using test_support::ModemProcess;
using test_support::ModemReport;
using test_support::OrventupProcess;
using test_support::ScratchDirectory;

constexpr int RUN_SECONDS = 60;
constexpr int RECORDS = 20;

struct DescriptorCase {
    const char* name;
    const char* command;  // $0 the binary, $1 the modem's line
    int exit_status;
    const char* err;  // standard error's first line ("" for nothing on it but the result)
};

const DescriptorCase DESCRIPTOR_CASES[] = {
    {"closed", "exec \"$0\" --com1=\"$1\" --events=3 noprompt 0x3F8 4 3>&-", 2,
     "orventup: --events: descriptor 3 is not open"},
    {"the_device", "exec \"$0\" --com1=\"$1\" --events=3 noprompt 0x3F8 4 3<>\"$1\"", 2,
     "orventup: --events: descriptor 3 is the device behind COM1 (@)"},
    {"the_device_named_after", "exec \"$0\" --events=3 --com1=\"$1\" noprompt 0x3F8 4 3<>\"$1\"", 2,
     "orventup: --events: descriptor 3 is the device behind COM1 (@)"},
    {"standard_input", "exec \"$0\" --com1=\"$1\" --events=0 noprompt 0x3F8 4", 2,
     "orventup: --events: descriptor 0 is standard input, where the keys come from"},
    {"the_report",
     "exec \"$0\" --com1=\"$1\" --report=r.jsonl --events=3 noprompt 0x3F8 4 3>>r.jsonl", 2,
     "orventup: --events: descriptor 3 is the report file (r.jsonl)"},
    // With nothing on 0 and 3, the device lands above them: the run upgrades the modem, the keys'
    // end is the end of /dev/null, and the events go where they were asked to.
    {"nothing_lands_below_the_given",
     "exec \"$0\" --com1=\"$1\" --events=4 noprompt 0x3F8 4 0<&- 3>&- 4>events", 0,
     "orventup: upgraded the modem on COM1 (0x3F8, IRQ 4) at @ from V1.210-V34_DS to V1.220-V34_DS "
     "in "},
};

class Descriptors : public testing::TestWithParam<DescriptorCase> {};

TEST_P(Descriptors, AreRefusedBeforeAnythingIsSentOrServeTheirPurpose) {
    const DescriptorCase& c = GetParam();
    ScratchDirectory dir;
    ModemProcess modem(dir.path(),
                       {"--erase=100", "--fwversion=V1.210-V34_DS", "--write-samples=.",
                        "--sample-version=V1.220-V34_DS",
                        "--sample-records=" + std::to_string(RECORDS), "--trace=trace"});
    ASSERT_NE(modem.path(), "");
    OrventupProcess run(dir.path(), {"-c", c.command, ORVENTUP_BINARY, modem.path()}, false, true,
                        "/bin/sh");
    EXPECT_EQ(run.wait(RUN_SECONDS), c.exit_status) << dir.read("orventup.err");
    std::string expected = c.err;
    if (const size_t at = expected.find('@'); at != std::string::npos)
        expected.replace(at, 1, modem.path());
    const std::vector<std::string> err = lines_of(dir.read("orventup.err"));
    ASSERT_FALSE(err.empty());
    // The refusal is the only line; a run's result line is its last but for the notes.
    const bool said = std::any_of(err.begin(), err.end(), [&](const std::string& line) {
        return line.rfind(expected, 0) == 0;
    });
    EXPECT_TRUE(said) << expected << "\n" << dir.read("orventup.err");
    if (c.exit_status == 2) {
        EXPECT_EQ(err.size(), 1u) << dir.read("orventup.err");
        // Not one byte went to the modem: no events, no AT command.
        EXPECT_EQ(dir.read("trace").find("r "), std::string::npos) << dir.read("trace");
        EXPECT_EQ(modem.report().records, 0);
    } else {
        test_support::expect_upgraded(modem.report(), dir.path(), "V1.220-V34_DS", RECORDS);
        EXPECT_NE(dir.read("events").find("\"event\":\"end\""), std::string::npos)
            << dir.read("events");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Descriptors, testing::ValuesIn(DESCRIPTOR_CASES),
                         [](const testing::TestParamInfo<DescriptorCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
