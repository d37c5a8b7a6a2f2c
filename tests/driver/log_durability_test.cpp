// The recovery files survive a power failure at any moment of their writing: the power goes at
// each file operation of the writer in turn (every open, write, step of a close, rename and sync),
// and each time the disk holds the old file or the new one, whole, never a part or nothing where
// there was a file. The LOG left behind replays into the settings of one of the two upgrades.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/recovery_files.h"
#include "driver/run_settings.h"
#include "line/serial_line.h"
#include "modem/modem_discovery.h"
#include "pc/dos.h"
#include "support/uploads_harness.h"

namespace {

using test_support::UploadRig;

const std::string OLD_LOG = "ORVENTUP.EXE Mono 0x02F8 3 9600 V34087DP.S37 Parallel Reload\r\n";
const std::string NEW_LOG = "ORVENTUP.EXE Color 0x03F8 4 38400 V34100DS.S37 Serial Reload\r\n";
const std::string OLD_BATCH = "ORVENTUP.EXE %1\r\n";
const std::string NEW_BATCH = "ORVENTUP.EXE %1 %2 %3 %4 %5 %6 %7 %8 %9\r\n";

struct Writer {
    const char* name;
    const char* file;
    int (*write)();
    std::string old_text;  // empty: no file before
    std::string new_text;
    friend void PrintTo(const Writer& w, std::ostream* out) { *out << w.name; }
};

struct Outcome {
    bool ended_by_the_power = false;
    int result = 0;  // the writer's, when it returned
};

// One write on a fresh machine whose current directory holds the old file (if any), with the
// power failing at file operation failure_at of the writer (0: not at all). The settings are
// those of a serial upgrade at 38400 on COM1; the disk is left as the writer or the failure left
// it, in rig's directory.
Outcome write_once(UploadRig& rig, const Writer& writer, uint32_t failure_at,
                   uint32_t* operations = nullptr) {
    rig.directory().write("V34100DS.S37", "S3090000000001020304EC\r\nS70500000000FA\r\n");
    if (!writer.old_text.empty()) rig.directory().write(writer.file, writer.old_text);
    recovery_files_reset();
    modem_discovery_reset();
    Outcome outcome;
    outcome.ended_by_the_power = true;
    rig.run(38400, [&] {
        std::snprintf(run_settings.colour_text, sizeof run_settings.colour_text, "Color");
        std::snprintf(run_settings.family_text, sizeof run_settings.family_text, "Serial");
        std::snprintf(run_settings.firmware_file, sizeof run_settings.firmware_file,
                      "V34100DS.S37");
        const uint32_t before = pc::dos_file_operations();
        pc::dos_power_failure_at(failure_at);
        outcome.result = writer.write();
        outcome.ended_by_the_power = false;
        if (operations != nullptr) *operations = pc::dos_file_operations() - before;
    });
    return outcome;
}

class Durability : public ::testing::TestWithParam<Writer> {};

TEST_P(Durability, EveryStopLeavesTheOldFileOrTheNewOneWhole) {
    const Writer& writer = GetParam();
    uint32_t operations = 0;
    {
        UploadRig rig;
        Outcome whole = write_once(rig, writer, 0, &operations);
        ASSERT_FALSE(whole.ended_by_the_power);
        ASSERT_EQ(whole.result, 1);
        EXPECT_EQ(rig.directory().read(writer.file), writer.new_text);
        EXPECT_EQ(rig.directory().list(), (std::vector<std::string>{writer.file, "V34100DS.S37"}))
            << "the temporary file is gone";
    }

    bool new_seen = false;
    for (uint32_t k = 1; k <= operations; ++k) {
        UploadRig rig;
        Outcome stopped = write_once(rig, writer, k);
        ASSERT_TRUE(stopped.ended_by_the_power) << "operation " << k;
        const bool there = rig.directory().exists(writer.file);
        const std::string left = there ? rig.directory().read(writer.file) : std::string();
        if (left == writer.new_text) {
            new_seen = true;
        } else {
            // Once the new file has taken the old one's place, a later stop cannot undo it.
            EXPECT_FALSE(new_seen) << "operation " << k << " left: " << left;
            if (writer.old_text.empty()) {
                EXPECT_FALSE(there) << "operation " << k << " left: " << left;
            } else {
                EXPECT_EQ(left, writer.old_text) << "operation " << k;
            }
        }
        if (there && std::string(writer.file) == "ORVENTUP.LOG") {
            // What the next run with LOG reads back.
            run_settings_reset(1);
            ASSERT_EQ(replay_reload_log(run_settings), 1);
            EXPECT_EQ(run_settings.port_address, left == NEW_LOG ? 0x3F8 : 0x2F8);
            EXPECT_STREQ(run_settings.family_text, left == NEW_LOG ? "Serial" : "Parallel");
        }
    }
    // The last stop comes after the rename, before its directory sync.
    EXPECT_TRUE(new_seen);
}

INSTANTIATE_TEST_SUITE_P(RecoveryFiles, Durability,
                         ::testing::Values(Writer{"log_over_an_old_one", "ORVENTUP.LOG",
                                                  write_reload_log, OLD_LOG, NEW_LOG},
                                           Writer{"first_log", "ORVENTUP.LOG", write_reload_log, "",
                                                  NEW_LOG},
                                           Writer{"launcher_over_an_old_one", "ORVENTUP.BAT",
                                                  write_launcher_batch, OLD_BATCH, NEW_BATCH}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
