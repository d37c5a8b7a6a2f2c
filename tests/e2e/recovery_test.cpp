// End to end: an upgrade cut off dead (the PC loses power or crashes: no shutdown, nothing more
// sent) at the points where the modem is left without working firmware, then, after the reboot,
// `orventup LOG` in the same directory against the same modem, as the failure page tells the user.
#include <gtest/gtest.h>

#include "support/e2e_harness.h"
#include "virtual_modem/samples.h"

namespace e2e_test {
namespace {

using test_support::E2eOptions;
using test_support::E2eRun;
using test_support::E2eSession;
using test_support::end_record;
using test_support::key_to_exit;
using test_support::record_at;
using test_support::stop_in_line;

constexpr uint32_t RECORD_BYTES = 32;  // data bytes of each sample record
constexpr int RECORDS = 120;           // records of the sample firmware, the end record included

struct CutCase {
    const char* name;
    const char* modem;
    const char* firmware;
    std::function<test_support::StopHook()> cut;
    vmodem::Mode loader;  // where the cut leaves the modem
    const char* log;      // the LOG the cut upgrade left
    const char* result;   // the result box of the reload
};

void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.name;
}

class Recovery : public ::testing::TestWithParam<CutCase> {};

TEST_P(Recovery, OrventupLogFinishesTheUpgrade) {
    const CutCase& c = GetParam();
    E2eSession session(c.modem);
    session.write_bootstrap_files();
    session.write_firmware(c.firmware, RECORDS);
    const std::string file = E2eSession::firmware_name(c.firmware);

    E2eOptions cut;
    cut.stop = c.cut();
    const E2eRun first = session.run({"noprompt", "0x3F8", "4"}, cut);
    ASSERT_TRUE(first.stopped_dead) << first.screens_text();
    // The modem is left in its loader, without working firmware (at the end record the image is
    // all there, but no loader has checked it and started it).
    EXPECT_EQ(session.modem().mode(), c.loader);
    EXPECT_NE(session.modem().version(), c.firmware);
    EXPECT_EQ(session.directory().read("ORVENTUP.LOG"), std::string(c.log) + "\r\n");
    EXPECT_FALSE(session.directory().exists("ORVENTUP.BAT"));

    const E2eRun reload = session.run({"LOG"}, key_to_exit());
    EXPECT_EQ(reload.exit_code, 0) << reload.screens_text();
    EXPECT_FALSE(reload.shows("IMPORTANT INFORMATION"));
    EXPECT_TRUE(reload.shows(" Reloading Firmware File: " + file + " ")) << reload.screens_text();
    EXPECT_TRUE(reload.shows(c.result)) << reload.screens_text();
    EXPECT_EQ(reload.sent.find("AT**"), std::string::npos);
    EXPECT_EQ(session.flash_differs_from(file), "");
    EXPECT_EQ(session.modem().version(), c.firmware);
    EXPECT_EQ(session.directory().read("ORVENTUP.BAT"),
              "ORVENTUP.EXE %1 %2 %3 %4 %5 %6 %7 %8 %9\r\n");
    // The LOG stays for another time.
    EXPECT_EQ(session.directory().read("ORVENTUP.LOG"), std::string(c.log) + "\r\n");
}

const char SERIAL_LOG[] = "ORVENTUP.EXE Color 0x03F8 4 38400 V34130DS.S37 Serial Reload";
const char PARALLEL_LOG[] = "ORVENTUP.EXE Color 0x03F8 4 38400 V34130DP.S37 Parallel Reload";
const char RESIDENT_LOG[] = "ORVENTUP.EXE Color 0x03F8 4 38400 V34130DP.S37 Parallel Reload Rom";
constexpr vmodem::Mode BOOTSTRAP = vmodem::Mode::bootstrap;
const char RELOADED[] = " New Firmware Version: V1.300-V34_D";
const char RESIDENT_RELOADED[] = " Please turn your Computer OFF and then ON ";

INSTANTIATE_TEST_SUITE_P(
    E2e, Recovery,
    ::testing::Values(
        // Inside the first firmware record: the loader has not erased the flash yet.
        CutCase{"SerialAtFirmwareRecord1", "", "V1.300-V34_DS",
                [] { return stop_in_line(record_at(0)); }, BOOTSTRAP, SERIAL_LOG, RELOADED},
        // The flash erased and half programmed.
        CutCase{"SerialInTheMiddle", "", "V1.300-V34_DS",
                [] { return stop_in_line(record_at(RECORDS / 2 * RECORD_BYTES)); }, BOOTSTRAP,
                SERIAL_LOG, RELOADED},
        // Every data record programmed, the end record cut (the bootstrap's own came first).
        CutCase{"SerialAtTheEndRecord", "", "V1.300-V34_DS",
                [] { return stop_in_line(end_record(), 2); }, BOOTSTRAP, SERIAL_LOG, RELOADED},
        CutCase{"ParallelInTheMiddle", "version=V1.210-V34_DP", "V1.300-V34_DP",
                [] { return stop_in_line(record_at(RECORDS / 2 * RECORD_BYTES)); }, BOOTSTRAP,
                PARALLEL_LOG, RELOADED},
        // The resident loader loses its records and falls back to 9600, signalling with XON; the
        // LOG's " Rom" takes the reload straight to it.
        CutCase{"DuringAResidentPass", "version=V1.000-V34_DP", "V1.300-V34_DP",
                [] { return stop_in_line(record_at(RECORDS / 2 * RECORD_BYTES)); },
                vmodem::Mode::resident, RESIDENT_LOG, RESIDENT_RELOADED}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.name; });

// Cut during the bootstrap upload itself, the modem is still in its download mode, which holds
// part of the bootstrap, and the program's protocol has no way to tell: the reload sends the
// firmware, whose records download mode takes in, and at their end record it finds no whole
// bootstrap to start, so it restarts with the old firmware it never erased. The user sees the
// first reload pass end without the loader's report, the RELOADING title of a second pass, whose
// records nothing answers, and the failure page; the modem works as before, and a fresh upgrade
// brings the new firmware.
TEST(Recovery, CutDuringTheBootstrapUploadItself) {
    E2eSession session;
    session.write_bootstrap_files();
    session.write_firmware("V1.300-V34_DS", RECORDS);
    E2eOptions cut;
    cut.stop = stop_in_line(record_at(vmodem::SAMPLE_BOOTSTRAP_ADDRESS + 2 * RECORD_BYTES));
    const E2eRun first = session.run({"noprompt", "0x3F8", "4"}, cut);
    ASSERT_TRUE(first.stopped_dead) << first.screens_text();
    EXPECT_EQ(session.modem().mode(), vmodem::Mode::download);

    const E2eRun reload = session.run({"LOG"}, key_to_exit());
    EXPECT_EQ(reload.exit_code, 1) << reload.screens_text();
    const int second_pass =
        reload.screen_with("RELOADING #1 - Firmware at 38400 BPS, #Records: 120");
    ASSERT_GE(second_pass, 0) << reload.screens_text();
    EXPECT_GT(reload.screen_with("**** DO NOT TURN YOUR MODEM OFF! ****"), second_pass);
    EXPECT_EQ(session.modem().mode(), vmodem::Mode::command);
    EXPECT_EQ(session.modem().version(), "V1.210-V34_DS");
    EXPECT_EQ(session.modem().flash().erase_count(), 0);
    EXPECT_FALSE(session.directory().exists("ORVENTUP.BAT"));

    const E2eRun fresh = session.run({"noprompt", "0x3F8", "4"});
    EXPECT_EQ(fresh.exit_code, 0) << fresh.screens_text();
    EXPECT_TRUE(fresh.shows(" Uploaded Firmware Successfully! ")) << fresh.screens_text();
    EXPECT_EQ(session.flash_differs_from("V34130DS.S37"), "");
}

}  // namespace
}  // namespace e2e_test
