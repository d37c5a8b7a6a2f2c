// Snapshots of the screen as plain text, and the screen log that writes one each time the screen
// has changed and stood still for 100 ms of machine time.
#include <gtest/gtest.h>

#include <string>

#include "host/screen_log.h"
#include "host/utc_time.h"
#include "machine/platform.h"
#include "pc/machine.h"
#include "support/process_harness.h"
#include "support/screen_harness.h"

namespace {

constexpr pc::Time MS = pc::NANOS_PER_MILLI;

size_t code_points(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class ScreenLog : public ::testing::Test {
  protected:
    void SetUp() override { pc::machine_reset(pc::MachineOptions{}); }
    void TearDown() override { host::screen_log_stop(); }
    // The log with the times of day taken out of its headers (machine time is what tests check).
    std::string log() { return test_support::without_times_of_day(raw_log()); }
    std::string raw_log() { return directory.read("screen.log"); }
    std::string path() { return directory.path() + "/screen.log"; }
    test_support::ScratchDirectory directory;
};

TEST_F(ScreenLog, SnapshotIsEightyColumnsByTwentyFiveRowsOfUtf8) {
    test_support::screen_put(0, 0, "\xC9\xCD\xCD\xBB", 0x1F);
    test_support::screen_put(0, 1, "\xBA\x01\xDB\xBA", 0x1F);
    test_support::screen_put(76, 24, "end\xDF", 0x70);
    const std::string text = test_support::screen_snapshot();
    EXPECT_EQ(count(text, "\n"), 25);
    size_t start = 0;
    for (int row = 0; row < 25; ++row) {
        const size_t end = text.find('\n', start);
        EXPECT_EQ(code_points(text.substr(start, end - start)), 80u) << "row " << row;
        start = end + 1;
    }
    EXPECT_EQ(text.substr(0, 12), "╔══╗");
    EXPECT_EQ(test_support::screen_row(1).substr(0, 12), "║☺█║");
    EXPECT_EQ(test_support::screen_row(24), std::string(76, ' ') + "end▀");
}

TEST_F(ScreenLog, LogsAScreenOnceItStoodStillForAHundredMilliseconds) {
    ASSERT_TRUE(host::screen_log_start(path().c_str()));
    pc::machine_run_for(500 * MS);
    EXPECT_EQ(log(), "") << "the screen found at start is not a change";

    test_support::screen_put(30, 12, "Searching", 0x1F);
    pc::machine_run_for(90 * MS);
    EXPECT_EQ(log(), "");
    pc::machine_run_for(20 * MS);
    EXPECT_EQ(log(), "--- screen at 0.600 s\n" + test_support::screen_snapshot());

    // A counter that moves every 50 ms: nothing until it stops.
    for (char c = '0'; c <= '9'; ++c) {
        test_support::screen_put(30, 13, std::string(1, c), 0x1F);
        pc::machine_run_for(50 * MS);
    }
    EXPECT_EQ(count(log(), "--- screen"), 1);
    pc::machine_run_for(60 * MS);
    EXPECT_EQ(count(log(), "--- screen"), 2);
    EXPECT_NE(log().find("--- screen at 1.160 s\n"), std::string::npos);
}

TEST_F(ScreenLog, ColoursAloneAreNotLoggedAgainAndTheLastScreenIsLoggedAtTheEnd) {
    ASSERT_TRUE(host::screen_log_start(path().c_str()));
    test_support::screen_put(10, 5, " Auto Detect ", 0x5F);
    pc::machine_run_for(200 * MS);
    test_support::screen_put(10, 5, " Auto Detect ", 0xDF);  // the highlight moved
    pc::machine_run_for(200 * MS);
    EXPECT_EQ(count(log(), "--- screen"), 1);

    test_support::screen_put(10, 7, "Bye", 0x07);
    host::screen_log_stop();
    EXPECT_EQ(count(log(), "--- screen"), 2) << "the screen at the end, without the wait";
    EXPECT_NE(log().rfind("Bye"), std::string::npos);
}

TEST_F(ScreenLog, AppendsToAnExistingFileAndRefusesAnUnwritableOne) {
    directory.write("screen.log", "earlier run\n");
    ASSERT_TRUE(host::screen_log_start(path().c_str()));
    test_support::screen_put(0, 0, "x", 0x07);
    pc::machine_run_for(200 * MS);
    EXPECT_EQ(log().substr(0, 12), "earlier run\n");
    EXPECT_EQ(count(log(), "--- screen"), 1);
    EXPECT_FALSE(host::screen_log_start((directory.path() + "/no/such/dir/log").c_str()));
}

TEST_F(ScreenLog, NoteIsOneLineBetweenTheScreens) {
    EXPECT_FALSE(host::screen_log_note("nobody to tell"));
    ASSERT_TRUE(host::screen_log_start(path().c_str()));
    pc::machine_run_for(1500 * MS);
    ASSERT_TRUE(host::screen_log_note("ttyUSB0: the adapter holds what it receives"));
    test_support::screen_put(0, 0, "x", 0x07);
    pc::machine_run_for(200 * MS);
    const std::string text = log();
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "--- note at 1.500 s: ttyUSB0: the adapter holds what it receives\n");
    EXPECT_EQ(text.find("--- screen"), text.find('\n') + 1) << text;
}

TEST_F(ScreenLog, EveryHeaderCarriesTheTimeOfDay) {
    ASSERT_TRUE(host::screen_log_start(path().c_str()));
    const std::string before = host::iso_time_now();
    ASSERT_TRUE(host::screen_log_note("hello"));
    test_support::screen_put(0, 0, "x", 0x07);
    pc::machine_run_for(200 * MS);
    const std::string after = host::iso_time_now();
    const std::string text = raw_log();
    int headers = 0;
    for (size_t at = text.find("--- "); at != std::string::npos; at = text.find("--- ", at + 1)) {
        const size_t comma = text.find(" s, ", at);
        ASSERT_NE(comma, std::string::npos) << text;
        const std::string time = text.substr(comma + 4, test_support::ISO_UTC_TIME_SIZE);
        EXPECT_TRUE(test_support::iso_utc_time(time)) << time;
        EXPECT_LE(before, time);  // ISO 8601 in UTC sorts as text
        EXPECT_LE(time, after);
        ++headers;
    }
    EXPECT_EQ(headers, 2) << text;
    EXPECT_EQ(text.rfind("--- note at 0.000 s, ", 0), 0u) << text;
}

// The one formatter of the host's times: the screen log, the pass report and the events stream.
TEST(UtcTime, MomentsAsIso8601WithMilliseconds) {
    const struct {
        int64_t millis;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1, "1970-01-01T00:00:00.001Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {951782400000, "2000-02-29T00:00:00.000Z"},
        {1798761599999, "2026-12-31T23:59:59.999Z"},
        {1798761600000, "2027-01-01T00:00:00.000Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::iso_time_text(c.millis), c.text) << c.millis;
    EXPECT_TRUE(test_support::iso_utc_time(host::iso_time_now()));
}

TEST_F(ScreenLog, AScreenThatNeverStandsStillIsLoggedAtLeastEveryFiveSeconds) {
    ASSERT_TRUE(host::screen_log_start(path().c_str()));
    // A record counter that moves every 20 ms for 12 s, as during an upload.
    for (int record = 1; record <= 600; ++record) {
        test_support::screen_put(30, 13, std::to_string(record), 0x3F);
        pc::machine_run_for(20 * MS);
    }
    const std::string text = log();
    EXPECT_EQ(count(text, "--- screen"), 2) << text;
    EXPECT_NE(text.find("--- screen at 5.000 s\n"), std::string::npos) << text;
    EXPECT_NE(text.find("--- screen at 10.000 s\n"), std::string::npos) << text;
    pc::machine_run_for(200 * MS);
    EXPECT_EQ(count(log(), "--- screen"), 3) << "and once more when it stands still";
}

TEST_F(ScreenLog, TheLastSnapshotIsTheProgramsLastScreenNotTheOneGivenBack) {
    ASSERT_TRUE(host::screen_log_start(path().c_str()));
    test_support::screen_put(20, 10, " Uploaded Firmware Successfully! ", 0x2F);
    // The end of the run: a mode set straight after the last change, then the DOS screen back.
    Regs regs;
    regs.ax = 0x0003;
    cpu_int(0x10, regs);
    test_support::screen_put(0, 0, "C:\\>", 0x07);
    host::screen_log_stop();
    const std::string text = log();
    EXPECT_EQ(count(text, "--- screen"), 1) << text;
    EXPECT_NE(text.find("Uploaded Firmware Successfully!"), std::string::npos) << text;
    EXPECT_EQ(text.find("C:\\>"), std::string::npos) << text;
}

}  // namespace
