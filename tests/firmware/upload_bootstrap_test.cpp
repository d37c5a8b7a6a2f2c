// The download entry and the bootstrap upload against the virtual modem's download mode: the
// record text on the line, the retries and their pauses, the progress bar and the record counter.
#include <gtest/gtest.h>

#include <functional>

#include "driver/run_settings.h"
#include "firmware/bootstrap_upload.h"
#include "firmware/download_entry.h"
#include "firmware/srecord.h"
#include "screen/colour_schemes.h"
#include "screen/windows.h"
#include "support/screen_harness.h"
#include "support/uploads_harness.h"
#include "virtual_modem/samples.h"

namespace {

using namespace test_support;

// The bootstrap file in the scratch directory, checked as the upgrade checks it.
void use_bootstrap(const std::string& name) {
    snprintf(update_files.bootstrap_file, sizeof(update_files.bootstrap_file), "%s", name.c_str());
    update_files.bootstrap_record_count = check_record_file(name.c_str());
}

std::string sent_from(const UploadRig& rig, size_t from) {
    return rig.sent_text().substr(from);
}

// The download entry, then the bootstrap upload of the file. Returns the bytes sent before the
// bootstrap's first record.
size_t entry_then_bootstrap(UploadRig& rig, const std::string& name, int& result) {
    size_t from = 0;
    rig.run(38400, [&] {
        use_bootstrap(name);
        ASSERT_EQ(enter_download_mode(), 1);
        from = rig.sent().size();
        result = upload_bootstrap();
    });
    return from;
}

TEST(UploadBootstrap, SendsEveryRecordWithCrLfCrAndStartsTheLoader) {
    UploadRig rig;
    auto& modem = rig.attach_modem();
    std::string name = rig.write_bootstrap('S', 7);
    int result = 0;
    size_t from = entry_then_bootstrap(rig, name, result);
    EXPECT_EQ(result, 1);
    std::string expected;
    for (const std::string& line : file_lines(name))
        expected += line + "\r\n\r";
    EXPECT_EQ(sent_from(rig, from), expected);
    EXPECT_EQ(modem.mode(), vmodem::Mode::bootstrap);
    EXPECT_EQ(record_file_slot.file, nullptr);
    EXPECT_EQ(window_stack.entries[0].cells, nullptr) << "the progress box is closed";
}

struct BarCase {
    const char* name;
    int records;
    int width;
    // Half steps shown once m S3 records are done.
    std::function<int(int m)> half_steps;
};

TEST(UploadBootstrap, BarWidthAndHalfStepsByRecordCount) {
    const BarCase cases[] = {
        {"7 records: 4 cells, step 0", 7, 4, [](int m) { return m; }},
        {"99 records: 50 cells, step 0", 99, 50, [](int m) { return m; }},
        {"150 records: 50 cells, step 1", 150, 50,
         [](int m) { return std::min(std::max(m - 1, 0), 100); }},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.name);
        UploadRig rig;
        rig.attach_modem();
        std::string name = rig.write_bootstrap('P', c.records);
        std::vector<int> seen;  // half steps as each record starts on the line
        BarPlace bar;
        int full_at_end = -1;
        bool record_start = false;
        rig.run(57600, [&] {
            use_bootstrap(name);
            ASSERT_EQ(enter_download_mode(), 1);
            rig.on_sent([&](uint8_t byte) {
                if (record_start && byte == 'S') {
                    if (bar.width == 0) bar = find_bar();
                    seen.push_back(bar_half_steps(bar.x, bar.y, bar.width));
                    if (seen.size() == size_t(c.records)) {
                        // The S7 record: the bar is filled while the last output is gathered.
                        rig.after_ticks(
                            9, [&] { full_at_end = bar_half_steps(bar.x, bar.y, bar.width); });
                    }
                }
                record_start = byte == '\r' && rig.sent_ends_with("\r\n\r");
            });
            record_start = true;
            EXPECT_EQ(upload_bootstrap(), 1);
        });
        EXPECT_EQ(bar.width, c.width);
        ASSERT_EQ(seen.size(), size_t(c.records));
        for (int m = 0; m < c.records; ++m)
            EXPECT_EQ(seen[m], c.half_steps(m)) << "after " << m;
        EXPECT_EQ(full_at_end, 2 * c.width);
    }
}

TEST(UploadBootstrap, UnansweredRecordIsSentTenTimesWithPausesThenPassedOver) {
    UploadRig rig;
    vmodem::ModemConfig config;
    config.faults.boot_ack_after = 11;  // never within ten sends
    auto& modem = rig.attach_modem(config);
    std::string name = rig.write_bootstrap('S', 3);
    int result = 0;
    size_t from = entry_then_bootstrap(rig, name, result);
    EXPECT_EQ(result, 1) << "passed-over records still make a sent file";
    std::vector<LineByte> sent(rig.sent().begin() + from, rig.sent().end());
    auto sends = split_sent(sent, "\r\n\r");
    auto lines = file_lines(name);
    ASSERT_EQ(sends.size(), 21u);
    for (size_t i = 0; i < sends.size(); ++i) {
        EXPECT_EQ(sends[i].text, lines[i < 10 ? 0 : i < 20 ? 1 : 2] + "\r\n\r") << i;
    }
    // Each unanswered send: 18 ticks waiting for ".", then 4 ticks of pause.
    for (size_t i = 1; i < 20; ++i) {
        if (i == 10) continue;
        EXPECT_EQ(whole_ticks_between(sends[i - 1].last, sends[i].first), 18 + 4) << i;
    }
    EXPECT_EQ(modem.mode(), vmodem::Mode::bootstrap) << "the S7 record still went out";
}

TEST(UploadBootstrap, BlankLinesAreNeitherSentNorCountedAndNothingFollowsS7) {
    UploadRig rig;
    rig.attach_modem();
    auto records = vmodem::sample_bootstrap('S', 4);
    std::string lines[4];
    for (int i = 0; i < 4; ++i)
        lines[i] = vmodem::format_record(records[i]);
    rig.directory().write("AMD_DS14.S37", lines[0] + "\r\n\r\n" + lines[1] + "\r\n\r\r\n" +
                                              lines[2] + "\r\n" + lines[3] + "\r\n" + lines[0] +
                                              "\r\n");
    size_t from = 0;
    std::string counter_at_s7;
    rig.run(38400, [&] {
        use_bootstrap("AMD_DS14.S37");
        update_files.bootstrap_record_count = 4;
        ASSERT_EQ(enter_download_mode(), 1);
        from = rig.sent().size();
        rig.on_sent([&](uint8_t byte) {
            if (byte == '\r' && rig.sent_ends_with(lines[3] + "\r\n\r"))
                counter_at_s7 = screen_row(15);
        });
        EXPECT_EQ(upload_bootstrap(), 1);
    });
    EXPECT_EQ(sent_from(rig, from), lines[0] + "\r\n\r" + lines[1] + "\r\n\r" + lines[2] +
                                        "\r\n\r" + lines[3] + "\r\n\r");
    EXPECT_NE(counter_at_s7.find("File: AMD_DS14.S37   Record: 0004"), std::string::npos)
        << counter_at_s7;
}

TEST(UploadBootstrap, LineThatFillsTheCommandBufferGetsNoLineEndBeyondIt) {
    UploadRig rig;
    rig.attach_script([](const std::string&) { return std::string(); });
    auto records = vmodem::sample_bootstrap('S', 2);
    std::string s7 = vmodem::format_record(records[1]);
    std::string long_line = "S3" + std::string(598, '0');
    rig.directory().write("AMD_DS14.S37", long_line + "\r\n" + s7 + "\r\n");
    int result = 0;
    rig.run(38400, [&] {
        snprintf(update_files.bootstrap_file, sizeof(update_files.bootstrap_file), "AMD_DS14.S37");
        update_files.bootstrap_record_count = 2;
        result = upload_bootstrap();
    });
    EXPECT_EQ(result, 1);
    // The first 511 characters fill the buffer and go out as they are, ten times; the rest of the
    // line reads as a line of its own that is no record.
    std::string expected;
    for (int i = 0; i < 10; ++i)
        expected += long_line.substr(0, 511);
    EXPECT_EQ(rig.sent_text(), expected + s7 + "\r\n\r");
}

}  // namespace
