// The one record of a pass and the hints made of it, for runs against the in-process virtual
// modem through the whole orventup command (its host entry) on the virtual-time machine: the
// events stream's end and the report say the same of an upgrade, a failure and a declined run;
// the hint to send the firmware again is not given where no loader waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/entry_harness.h"
#include "support/process_harness.h"
#include "support/unattended_harness.h"

namespace {

using nlohmann::json;
using test_support::expect_one_record;
using test_support::report_of;
using test_support::run_host_entry;
using test_support::ScratchDirectory;
using test_support::UNATTENDED_BOOTSTRAP_RECORDS;
using test_support::UNATTENDED_FIRMWARE;
using test_support::UNATTENDED_RECORDS;
using test_support::write_unattended_samples;

// Runs the command with --events=FD on a descriptor of the file orventup.events in directory.
int run_with_events(const ScratchDirectory& dir, std::vector<std::string> args,
                    const std::string& keys = "") {
    const int fd =
        ::open((dir.path() + "/orventup.events").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    args.insert(args.begin(), "--events=" + std::to_string(fd));
    const int code = run_host_entry(dir.path(), args, keys);
    ::close(fd);
    return code;
}

TEST(PassRecords, TheEventsEndAndTheReportAreOneRecord) {
    struct Case {
        const char* outcome;
        const char* modem;
        const char* keys;  // "": no keyboard, noprompt
        int exit_status;
        int records_sent;  // bootstrap and firmware, end records included
    };
    const Case cases[] = {
        {"upgraded", "", "", 0, UNATTENDED_BOOTSTRAP_RECORDS + UNATTENDED_RECORDS},
        {"failed", ",dieat=2", "", 1, UNATTENDED_BOOTSTRAP_RECORDS + 2},
        {"declined", "", "x\r\r", 0, 0},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        write_unattended_samples(dir);
        std::vector<std::string> args = {std::string("--com1=virtual:erase=100") + c.modem,
                                         "--report=report.jsonl"};
        if (c.keys[0] == '\0') args.push_back("noprompt");
        args.insert(args.end(), {"0x3F8", "4"});
        EXPECT_EQ(run_with_events(dir, args, c.keys), c.exit_status)
            << c.outcome << dir.read("orventup.err");
        expect_one_record(dir, c.outcome);
        const std::vector<json> report = report_of(dir);
        ASSERT_EQ(report.size(), 1u) << c.outcome;
        EXPECT_EQ(report[0]["records_sent"], c.records_sent) << c.outcome;
        EXPECT_EQ(report[0]["log_written"], c.records_sent != 0) << c.outcome;
    }
}

// No hint where the modem waits for nothing: a reload that stops before it sends (no speed), and
// a reload of a LOG that stands while the modem is back in command mode. (A failure after the LOG
// was written gives it: tests/e2e/host_entry_test.cpp.)
TEST(ReloadHints, NoneWhereNoLoaderWaits) {
    {
        ScratchDirectory dir;
        write_unattended_samples(dir);
        EXPECT_EQ(run_host_entry(dir.path(), {"--com1=virtual", "--quiet", "--report=report.jsonl",
                                              "0x3F8", "4", "reload", "serial", "V34122DS"}),
                  1);
        EXPECT_EQ(dir.read("orventup.err"),
                  "orventup: stopped on COM1 (0x3F8, IRQ 4) at virtual: Cannot Set Baud for "
                  "Upload\n");
        EXPECT_FALSE(dir.exists("ORVENTUP.LOG"));
        ASSERT_EQ(report_of(dir).size(), 1u);
        EXPECT_EQ(report_of(dir)[0]["log_written"], false) << "no LOG: none replayed";
    }
    {
        ScratchDirectory dir;
        write_unattended_samples(dir);
        dir.write("ORVENTUP.LOG", "ORVENTUP.EXE Color 0x03F8 4 38400 " +
                                      std::string(UNATTENDED_FIRMWARE) + " Serial Reload\n");
        EXPECT_EQ(run_host_entry(dir.path(), {"--com1=virtual", "--quiet", "LOG"}), 1);
        EXPECT_EQ(dir.read("orventup.err"),
                  "orventup: failed on COM1 (0x3F8, IRQ 4) at virtual: **** DO NOT TURN YOUR "
                  "MODEM OFF! ****\n")
            << "the modem answers as in command mode: no hint";
    }
}

}  // namespace
