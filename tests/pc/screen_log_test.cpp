// Snapshots of the screen as plain text, and the screen log that writes one each time the screen
// has changed and stood still for 100 ms of machine time.
#include <gtest/gtest.h>

#include <string>

#include "machine/platform.h"
#include "pc/machine.h"
#include "pc/screen_log.h"
#include "support/process_harness.h"
#include "support/screen_harness.h"

namespace {

// Writes text into the emulated screen, lets machine time pass and compares the log file with what
// should have been recorded. An entry depends on how long the text has stood still, so each test
// is a sequence of screen_put and machine_run_for whose sums give the expected times. The log must
// be started before the changes it is to see, and it writes to a file in a scratch directory
// belonging to the test. Times of day are taken out of the text, except where they are the thing
// tested.
constexpr pc::Time MS = pc::NANOS_PER_MILLI;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a box character of three
// bytes counts as one.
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
    void TearDown() override { pc::screen_log_stop(); }
    std::string log() { return directory.read("screen.log"); }
    std::string path() { return directory.path() + "/screen.log"; }
    test_support::ScratchDirectory directory;
};

TEST_F(ScreenLog, SnapshotIsEightyColumnsByTwentyFiveRowsOfUtf8) {
    // The bytes are characters of code page 437, which the snapshot has to translate: 0xC9 becomes
    // a corner of a double frame and 0x01 a face.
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
    // Twelve bytes are four characters, since each of these takes three bytes in UTF-8.
    EXPECT_EQ(text.substr(0, 12), "╔══╗");
    EXPECT_EQ(test_support::screen_row(1).substr(0, 12), "║☺█║");
    EXPECT_EQ(test_support::screen_row(24), std::string(76, ' ') + "end▀");
}

TEST_F(ScreenLog, LogsAScreenOnceItStoodStillForAHundredMilliseconds) {
    ASSERT_TRUE(pc::screen_log_start(path().c_str()));
    pc::machine_run_for(500 * MS);
    EXPECT_EQ(log(), "") << "the screen found at start is not a change";

    test_support::screen_put(30, 12, "Searching", 0x1F);
    // Ten milliseconds short of the 100 ms needed.
    pc::machine_run_for(90 * MS);
    EXPECT_EQ(log(), "");
    pc::machine_run_for(20 * MS);
    // The change came at 0.500 s, so the entry is due at 0.600 s. It carries that time and not
    // 0.610 s, where the run stops.
    EXPECT_EQ(log(), "--- screen at 0.600 s\n" + test_support::screen_snapshot());

    // A counter that moves every 50 ms: nothing until it stops.
    for (char c = '0'; c <= '9'; ++c) {
        test_support::screen_put(30, 13, std::string(1, c), 0x1F);
        pc::machine_run_for(50 * MS);
    }
    // The loop ends at 1.110 s and the last digit was put at 1.060 s, so the screen has stood
    // still for only 50 ms. The second entry is due at 1.160 s.
    EXPECT_EQ(count(log(), "--- screen"), 1);
    pc::machine_run_for(60 * MS);
    EXPECT_EQ(count(log(), "--- screen"), 2);
    EXPECT_NE(log().find("--- screen at 1.160 s\n"), std::string::npos);
}

TEST_F(ScreenLog, ColoursAloneAreNotLoggedAgainAndTheLastScreenIsLoggedAtTheEnd) {
    ASSERT_TRUE(pc::screen_log_start(path().c_str()));
    test_support::screen_put(10, 5, " Auto Detect ", 0x5F);
    pc::machine_run_for(200 * MS);
    // Same text, other attribute: the comparison goes by characters, so this starts no new wait.
    test_support::screen_put(10, 5, " Auto Detect ", 0xDF);  // the highlight moved
    pc::machine_run_for(200 * MS);
    EXPECT_EQ(count(log(), "--- screen"), 1);

    test_support::screen_put(10, 7, "Bye", 0x07);
    // No time has passed since the change, so the entry can only come from the stop itself.
    pc::screen_log_stop();
    EXPECT_EQ(count(log(), "--- screen"), 2) << "the screen at the end, without the wait";
    EXPECT_NE(log().rfind("Bye"), std::string::npos);
}

TEST_F(ScreenLog, AppendsToAnExistingFileAndRefusesAnUnwritableOne) {
    directory.write("screen.log", "earlier run\n");
    ASSERT_TRUE(pc::screen_log_start(path().c_str()));
    test_support::screen_put(0, 0, "x", 0x07);
    pc::machine_run_for(200 * MS);
    EXPECT_EQ(log().substr(0, 12), "earlier run\n");
    EXPECT_EQ(count(log(), "--- screen"), 1);
    EXPECT_FALSE(pc::screen_log_start((directory.path() + "/no/such/dir/log").c_str()));
}

TEST_F(ScreenLog, NoteIsOneLineBetweenTheScreens) {
    // With no log started the note is refused and the caller is told so.
    EXPECT_FALSE(pc::screen_log_note("nobody to tell"));
    ASSERT_TRUE(pc::screen_log_start(path().c_str()));
    pc::machine_run_for(1500 * MS);
    ASSERT_TRUE(pc::screen_log_note("ttyUSB0: the adapter holds what it receives"));
    test_support::screen_put(0, 0, "x", 0x07);
    pc::machine_run_for(200 * MS);
    const std::string text = log();
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "--- note at 1.500 s: ttyUSB0: the adapter holds what it receives\n");
    // The screen's header begins right after the note's line end, with nothing in between.
    EXPECT_EQ(text.find("--- screen"), text.find('\n') + 1) << text;
}

}  // namespace
