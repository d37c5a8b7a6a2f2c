// The S-record check and the firmware search, on files in a scratch directory.
#include "firmware/srecord.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/internal/devices.h"
#include "pc/machine.h"
#include "support/buffer_harness.h"
#include "support/process_harness.h"

namespace {

using test_support::GuardedText;
using test_support::ScratchDirectory;

// Runs the record line check, the record file check, the firmware search and two small text
// helpers against tables of inputs and expected results. The line check answers 1 for a good S3 or
// S7 record, 0 for a blank line and -1 for a refused one; the file check answers the number of
// records, or -1 for a file it refuses. Tests that work on files use the RecordFiles fixture,
// which enters a scratch directory and resets the shared update_files and run_settings before the
// test body. The search leaves its choice in run_settings.firmware_file, so those tests look there
// as well as at the return value.
const std::string S3_LINE = "S3090000000001020304EC";
// The checksum is 0xFF less the low byte of the sum of count, address and data. Here only the
// count is non-zero, so 0xFF - 0x05 = 0xFA; in S3_LINE 09 + 01 + 02 + 03 + 04 = 0x13 gives EC.
const std::string S7_LINE = "S70500000000FA";

// A valid S3 record with data_bytes bytes of data (address 0), followed by padding: 14 + 2 x
// data_bytes characters before the padding.
std::string s3_record(int data_bytes, const std::string& padding = "") {
    // The count covers four address bytes, the data and the checksum byte. It has to fit two hex
    // digits, so data_bytes may be at most 250, which gives FF.
    int count = 4 + data_bytes + 1;
    char text[8];
    // The sum starts with the count and later takes in the data; the address bytes are zero and
    // add nothing.
    unsigned sum = static_cast<unsigned>(count);
    std::snprintf(text, sizeof text, "%02X", count);
    std::string record = std::string("S3") + text + "00000000";
    for (int i = 0; i < data_bytes; ++i) {
        std::snprintf(text, sizeof text, "%02X", i & 0xFF);
        record += text;
        sum += static_cast<unsigned>(i & 0xFF);
    }
    std::snprintf(text, sizeof text, "%02X", 0xFF - (sum & 0xFF));
    return record + text + padding;
}

// Besides the record types, the table pins how the count rules the check. In record_of_600 the
// count FF covers 255 pairs, so the record ends at character 514 and the 86 zeros behind it are
// ignored; its checksum is 00 because 0xFF - 0xFF = 0. In count_beyond_line the same count
// promises more than the text holds, and the check has to refuse it without reading on.
TEST(RecordLine, KindsOfLines) {
    struct Case {
        const char* name;
        std::string line;
        int16_t result;
    };
    const Case cases[] = {
        {"s3_record", S3_LINE, 1},
        {"s7_record", S7_LINE, 1},
        {"s3_with_line_end", S3_LINE + "\n", 1},
        {"s7_with_cr_lf", S7_LINE + "\r\n", 1},
        {"trailing_blanks", S7_LINE + "   ", 1},
        {"empty", "", 0},
        {"lf_only", "\n", 0},
        {"cr_first", "\rS3", 0},
        {"header_s0", "S00600004844521B", -1},
        {"s1_record", "S1050000000000", -1},
        {"s9_record", "S9030000FC", -1},
        {"s5_record", "S5030001FB", -1},
        {"lower_case_s", "s3090000000001020304EC", -1},
        {"leading_blank", " " + S3_LINE, -1},
        {"checksum_changed", "S3090000000001020304ED", -1},
        {"lower_case_digits", "S3090000000001020304ec", -1},
        {"count_zero", "S300", -1},
        {"type_only", "S3", -1},
        {"half_count", "S30", -1},
        {"count_beyond_line", "S3FF0000", -1},
        {"checksum_cut_by_line_end", "S70500000000F\n", -1},
        {"checksum_half_missing", "S70500000000F", -1},
        {"long_valid_record", s3_record(250), 1},
        {"record_of_600", "S3FF" + std::string(596, '0'), 1},
    };
    for (const Case& c : cases) {
        // Any read past the end of the text faults.
        GuardedText text(c.line);
        EXPECT_EQ(check_record_line(text.data()), c.result) << c.name << ": " << c.line;
    }
}

// The expected values fit this rule: take '0' from each character, take 7 more if it is above '9',
// shift the first by four bits, add the second and keep the low byte. For "ff" each digit gives
// 0x2F, and 0x2F0 + 0x2F = 0x31F leaves 0x1F. That is why a lower case checksum does not match.
TEST(RecordLine, HexPairsDecodeByTheDigitRule) {
    struct Case {
        const char* pair;
        uint8_t value;
    };
    const Case cases[] = {
        {"00", 0x00},
        {"FF", 0xFF},
        {"A5", 0xA5},
        {"9A", 0x9A},
        {"3C", 0x3C},
        // Not hexadecimal digits, but they still decode to some value.
        {"ff", 0x1F},
        {":0", 0x30},
        {"G0", 0x00},
        {"\xC1"
         "0",
         0x10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex_pair_value(c.pair), c.value) << c.pair;
}

// GoogleTest builds a new fixture for each test, so no test sees files that another one wrote.
class RecordFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.enter();
        srecord_reset();
        run_settings_reset(1);
    }
    void TearDown() override { pc::dos_reset(pc::MachineOptions{}); }
    ScratchDirectory dir;
};

TEST_F(RecordFiles, CheckCountsTheRecordsOfAGoodFile) {
    struct Case {
        const char* name;
        std::string bytes;
        int16_t result;
    };
    // The smallest file the check accepts: one S3 record, then the S7 record that has to close it.
    // Many cases add to it in front or behind.
    const std::string lf = S3_LINE + "\n" + S7_LINE + "\n";
    const Case cases[] = {
        {"two_records", lf, 2},
        {"cr_lf_line_ends", S3_LINE + "\r\n" + S7_LINE + "\r\n", 2},
        {"no_final_line_end", S3_LINE + "\n" + S7_LINE, 2},
        {"header_in_front", "S00600004844521B\n" + lf, -1},
        {"blank_and_cr_lines_skipped",
         "\n" + S3_LINE + "\r\n\r\n\r\r\n" + S3_LINE + "\n\n" + S7_LINE + "\n\n", 3},
        {"no_s7", S3_LINE + "\n" + S3_LINE + "\n", -1},
        {"two_s7", lf + S7_LINE + "\n", -1},
        {"s7_without_s3", S7_LINE + "\n", -1},
        {"empty_file", "", -1},
        {"checksum_changed", "S3090000000001020304ED\n" + S7_LINE + "\n", -1},
        {"lower_case_digits", "S3090000000001020304ec\n" + S7_LINE + "\n", -1},
        {"bad_last_line", lf + "S9030000FC\n", -1},
        // The uploads stop at the S7 record: nothing may follow it but blank lines.
        {"s7_before_last_s3", S3_LINE + "\n" + S7_LINE + "\n" + S3_LINE + "\n", -1},
        {"blank_lines_after_s7", lf + "\n\r\n\r\n", 2},
        {"garbage_after_s7", lf + "S9030000FC\n", -1},
        {"record_after_s7_and_blanks", lf + "\r\n\n" + S3_LINE + "\n", -1},
        {"record_after_ctrl_z", lf + "\x1A" + S3_LINE + "\n", 2},
        {"trailing_blanks", S3_LINE + "  \n" + S7_LINE + "\t\n", 2},
        {"ctrl_z_ends_the_file", lf + "\x1A" + "garbage\n", 2},
        // The check reads at most 255 characters at a time.
        {"line_of_255", s3_record(120, " ") + "\n" + S7_LINE + "\n", 2},
        {"line_of_256", s3_record(121) + "\n" + S7_LINE + "\n", -1},
        {"record_of_600", s3_record(250, std::string(86, ' ')) + "\n" + S7_LINE + "\n", -1},
    };
    for (const Case& c : cases) {
        // The same file is overwritten for each case, so the cases do not depend on their order.
        dir.write("F.S37", c.bytes);
        EXPECT_EQ(check_record_file("F.S37"), c.result) << c.name;
        // The slot has to be empty after a refusal as well as after a good file, or the file would
        // stay open.
        EXPECT_EQ(record_file_slot.file, nullptr) << c.name;
    }
    // These two sizes show that the cases above really sit where their names say: 14 + 2 x 121 =
    // 256 and 14 + 2 x 250 + 86 = 600. A valid record of 256 characters fails because the first
    // read of 255 lacks its last checksum digit.
    EXPECT_EQ(s3_record(121).size(), 256u);
    EXPECT_EQ(s3_record(250, std::string(86, ' ')).size(), 600u);
    EXPECT_EQ(check_record_file("MISSING.S37"), -1);
}

// The check reads no file larger than any the program can send: at the largest size a file is
// read (what follows its end mark is never looked at), one byte more refuses it unread.
TEST_F(RecordFiles, LargestFileIsReadAndOneByteMoreIsRefused) {
    const std::string records = S3_LINE + "\n" + S7_LINE + "\n\x1A";
    std::string bytes = records + std::string(RECORD_FILE_MAX_BYTES - records.size(), 'x');
    dir.write("F.S37", bytes);
    EXPECT_EQ(check_record_file("F.S37"), 2);
    dir.write("F.S37", bytes + "x");
    EXPECT_EQ(check_record_file("F.S37"), -1);
    EXPECT_EQ(record_file_slot.file, nullptr);
}

TEST_F(RecordFiles, FileWrittenByAnIndependentProducerPasses) {
    // 0x400 bytes in records of 32 data bytes with 32-bit addresses: 32 S3 records and an S7.
    const std::string command =
        "srec_cat -generate 0x10000 0x10400 -repeat-string ORVENTUP "
        "-execution-start-address 0x10000 -o " +
        dir.path() +
        "/V34200DS.S37 -Motorola -address-length=4 -disable=header -disable=data-count "
        "-Output_Block_Size 32";
    // The test needs srec_cat on the path; without it the command fails and the test stops here.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string text = dir.read("V34200DS.S37");
    ASSERT_EQ(text.rfind("S3", 0), 0u) << text.substr(0, 80);
    ASSERT_NE(text.find("\nS7"), std::string::npos);
    EXPECT_EQ(check_record_file("V34200DS.S37"), 33);

    ASSERT_EQ(std::system(("srec_cat " + dir.path() + "/V34200DS.S37 -o " + dir.path() +
                           "/V34201DS.S37 -Motorola -address-length=4 -disable=header "
                           "-disable=data-count -Output_Block_Size 32 -CRLF 2>/dev/null")
                              .c_str()),
              0);
    // Makes sure the second file really has CR LF line ends, so that the next check covers them.
    // That check also asks for the name in lower case although the file was written in upper case.
    ASSERT_NE(dir.read("V34201DS.S37").find("\r\n"), std::string::npos);
    EXPECT_EQ(check_record_file("v34201ds.s37"), 33);

    // With its usual header record the same producer's file is refused.
    ASSERT_EQ(std::system(("srec_cat " + dir.path() + "/V34200DS.S37 -o " + dir.path() +
                           "/V34202DS.S37 -Motorola -address-length=4 2>/dev/null")
                              .c_str()),
              0);
    EXPECT_EQ(check_record_file("V34202DS.S37"), -1);
}

TEST_F(RecordFiles, SearchTakesTheHighestVersionAndTheEarlierOfEqualOnes) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        const char* pattern;
        int result;
        std::string chosen;  // empty: the first match the file search returns
    };
    const Case cases[] = {
        {"highest",
         {"V34100DS.S37", "V34121DS.S37", "V34087DS.S37"},
         FIRMWARE_PATTERN_SERIAL,
         1,
         "V34121DS.S37"},
        {"family_only",
         {"V34100DS.S37", "V34199DP.S37"},
         FIRMWARE_PATTERN_SERIAL,
         1,
         "V34100DS.S37"},
        {"parallel",
         {"v34100dp.s37", "V34110DP.S37", "V34199DS.S37"},
         FIRMWARE_PATTERN_PARALLEL,
         1,
         "V34110DP.S37"},
        {"no_digits", {"V34ABCDS.S37"}, FIRMWARE_PATTERN_SERIAL, 1, "V34ABCDS.S37"},
        {"digits_among_letters",
         {"V341A2DS.S37", "V34011DS.S37"},
         FIRMWARE_PATTERN_SERIAL,
         1,
         "V341A2DS.S37"},
        {"equal_versions",
         {"V341A0DS.S37", "V34010DS.S37", "V34A10DS.S37"},
         FIRMWARE_PATTERN_SERIAL,
         1,
         ""},
        {"none", {"V34100DP.S37", "AMD_DS14.S37"}, FIRMWARE_PATTERN_SERIAL, 0, "KEPT.S37"},
    };
    for (const Case& c : cases) {
        // Each case gets its own directory, since files left by an earlier case would take part in
        // the search.
        ScratchDirectory own;
        own.enter();
        for (const std::string& f : c.files)
            own.write(f, S3_LINE + "\n" + S7_LINE + "\n");
        std::string expected = c.chosen;
        // The three names of equal_versions all give 10 (1A0, 010 and A10 without their letters).
        // Which one comes first depends on the directory, so the test asks the file search itself
        // instead of fixing a name.
        if (expected.empty()) {
            DosFindData first{};
            ASSERT_EQ(dos_find_first(c.pattern, 0, &first), 1);
            expected = first.name;
        }
        // A known name is put in first, so the case without a match can show that the search
        // leaves the old name alone.
        std::strcpy(run_settings.firmware_file, "KEPT.S37");
        EXPECT_EQ(find_firmware_file(c.pattern), c.result) << c.name;
        EXPECT_EQ(std::string(run_settings.firmware_file), expected) << c.name;
    }
}

TEST(RecordText, NameDigitsAndLineEnds) {
    EXPECT_EQ(name_digits_value("121DS", 3), 121u);
    EXPECT_EQ(name_digits_value("1A2DS", 3), 12u);
    EXPECT_EQ(name_digits_value("ABC", 3), 0u);
    EXPECT_EQ(name_digits_value("1234", 2), 12u);
    // The limit of 3 is longer than this text, so the helper has to stop at the terminator; a
    // further read would fault.
    GuardedText short_text("7");
    EXPECT_EQ(name_digits_value(short_text.data(), 3), 7u);

    struct Case {
        std::string before, after;
    };
    const Case cases[] = {{"S7\r\n", "S7"}, {"S7\n\r\n\r", "S7"}, {"S7 \r", "S7 "}, {"\r\n", ""},
                          {"", ""},         {"A\rB\n", "A\rB"}};
    for (const Case& c : cases) {
        std::string text = c.before;
        strip_line_end(text.data());
        // The helper shortens the text in place by moving the terminator, while the string object
        // keeps its old size. Going through c_str() compares only what stands before the
        // terminator.
        EXPECT_EQ(std::string(text.c_str()), c.after) << c.before;
    }
}

TEST(RecordState, ResetPutsTheBootstrapNamesInPlace) {
    // A count other than zero shows that the reset really clears it.
    update_files.firmware_record_count = 7;
    srecord_reset();
    EXPECT_STREQ(update_files.serial_bootstrap_name, "AMD_DS14.S37");
    EXPECT_STREQ(update_files.parallel_bootstrap_name, "AMD_DP14.S37");
    EXPECT_STREQ(update_files.bootstrap_file, "");
    EXPECT_EQ(update_files.firmware_record_count, 0);
}

}  // namespace
