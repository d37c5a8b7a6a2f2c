// The reload LOG and the launcher batch file, byte for byte on disk, and what the user is left with
// when one cannot be written.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "driver/recovery_files.h"
#include "driver/run_settings.h"
#include "line/serial_line.h"
#include "modem/modem_discovery.h"
#include "pc/machine.h"
#include "support/discovery_harness.h"
#include "support/process_harness.h"
#include "support/screen_harness.h"

using test_support::ScratchDirectory;

namespace {

class RecoveryFiles : public ::testing::Test {
  protected:
    void SetUp() override { dir.enter(); }

    // Runs body as the program on a fresh machine, its services started.
    void run(const std::function<void()>& body) {
        test_support::dialogue_machine_start();
        test_support::dialogue_run(body);
    }

    ScratchDirectory dir;
};

constexpr char OLD_LOG[] = "ORVENTUP.EXE Color 0x02F8 3 9600 V34087DS.S37 Serial Reload\r\n";
constexpr char LAUNCHER[] = "ORVENTUP.EXE %1 %2 %3 %4 %5 %6 %7 %8 %9\r\n";

TEST_F(RecoveryFiles, LauncherPassesNineParametersOn) {
    dir.write("ORVENTUP.BAT", "OLD\r\n");
    run([] {
        EXPECT_EQ(write_launcher_batch(), 1);
        EXPECT_EQ(recovery_file_slot.file, nullptr);
    });
    EXPECT_EQ(dir.read("ORVENTUP.BAT"), LAUNCHER);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"ORVENTUP.BAT"});
}

struct LogCase {
    const char* name;
    const char* colour;
    uint16_t address;
    uint16_t irq;
    uint32_t speed;
    const char* file;
    const char* family;
    int16_t early;
    const char* line;
};

void PrintTo(const LogCase& row, std::ostream* out) {
    *out << row.name;
}

// The settings that the LOG records, as the upgrade leaves them before its download entry.
void settings_in_force(const LogCase& row) {
    std::strcpy(run_settings.colour_text, row.colour);
    std::strcpy(run_settings.firmware_file, row.file);
    std::strcpy(run_settings.family_text, row.family);
    line_address = row.address;
    line_irq = row.irq;
    line_speed = row.speed;
    early_parallel_firmware = row.early;
}

const LogCase SERIAL_UPGRADE = {
    "serial_upgrade",
    "Color",
    0x3F8,
    4,
    38400,
    "C:\\FW\\V34100DS.S37",
    "Serial",
    2,
    "ORVENTUP.EXE Color 0x03F8 4 38400 C:\\FW\\V34100DS.S37 Serial Reload\r\n"};
const LogCase RESIDENT_RELOAD = {
    "resident_loader_adds_rom",
    "Mono",
    0x2E8,
    3,
    9600,
    "V34100DP.S37",
    "Parallel",
    1,
    "ORVENTUP.EXE Mono 0x02E8 3 9600 V34100DP.S37 Parallel Reload Rom\r\n"};

const LogCase LOG_CASES[] = {
    SERIAL_UPGRADE,
    RESIDENT_RELOAD,
    {"bootstrap_parallel_without_rom", "Color", 0x3E8, 5, 19200, "V34100DP.S37", "Parallel", 2,
     "ORVENTUP.EXE Color 0x03E8 5 19200 V34100DP.S37 Parallel Reload\r\n"},
    {"empty_file_name_leaves_an_empty_field", "Color", 0x2F8, 2, 57600, "", "Parallel", 0,
     "ORVENTUP.EXE Color 0x02F8 2 57600  Parallel Reload\r\n"},
    {"empty_file_and_family", "Mono", 0x3F8, 7, 115200, "", "", 1,
     "ORVENTUP.EXE Mono 0x03F8 7 115200   Reload Rom\r\n"},
};

class ReloadLog : public RecoveryFiles, public ::testing::WithParamInterface<LogCase> {};

TEST_P(ReloadLog, HoldsTheSettingsInForceAsOneCommandLine) {
    const LogCase& row = GetParam();
    dir.write("ORVENTUP.LOG", OLD_LOG);
    run([&] {
        settings_in_force(row);
        EXPECT_EQ(write_reload_log(), 1);
        EXPECT_EQ(recovery_file_slot.file, nullptr);
    });
    EXPECT_EQ(dir.read("ORVENTUP.LOG"), row.line);
    // Nothing of the writing is left beside it.
    EXPECT_EQ(dir.list(), std::vector<std::string>{"ORVENTUP.LOG"});
}

INSTANTIATE_TEST_SUITE_P(Settings, ReloadLog, ::testing::ValuesIn(LOG_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// What the keyword "log" does with the file: the same port, IRQ, speed, file and family again.
TEST_F(RecoveryFiles, ReplayReadsTheLogBackIntoTheSameSettings) {
    dir.write("V34100DP.S37", "S70500000000FA\r\n");
    run([] {
        settings_in_force(RESIDENT_RELOAD);
        ASSERT_EQ(write_reload_log(), 1);

        run_settings_reset(1);
        ASSERT_EQ(replay_reload_log(run_settings), 1);
        EXPECT_EQ(run_settings.colour, 0);
        EXPECT_EQ(run_settings.port_address, 0x2E8);
        EXPECT_EQ(run_settings.port_irq, 3);
        EXPECT_EQ(run_settings.upload_speed, 9600u);
        EXPECT_STREQ(run_settings.firmware_file, "V34100DP.S37");
        EXPECT_STREQ(run_settings.family_text, "Parallel");
        EXPECT_EQ(run_settings.family_wanted, FAMILY_PARALLEL);
        EXPECT_EQ(run_settings.reload, 1);
        EXPECT_EQ(run_settings.rom_option, ROM_OPTION_ROM);
    });
}

// What the directory may hold besides: a file of the user's named ORVENTUP.TMP, a link of that
// name to a file elsewhere or to nowhere, a FIFO of that name, the LOG itself as a link. The LOG
// is written whole as a file of its own all the same, and nothing else is touched, created or
// waited for.
void put_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct Neighbour {
    const char* name;
    void (*make)(const std::string& here, const std::string& outside);
    std::vector<std::string> listed;  // the directory afterwards, besides ORVENTUP.LOG
};

void PrintTo(const Neighbour& row, std::ostream* out) {
    *out << row.name;
}

const Neighbour NEIGHBOURS[] = {
    {"users_own_tmp_file",
     [](const std::string& here, const std::string&) { put_file(here + "ORVENTUP.TMP", "mine"); },
     {"ORVENTUP.TMP"}},
    {"tmp_link_to_a_file_elsewhere",
     [](const std::string& here, const std::string& outside) {
         put_file(outside + "precious", "precious");
         ASSERT_EQ(symlink((outside + "precious").c_str(), (here + "orventup.tmp").c_str()), 0);
     },
     {"orventup.tmp"}},
    {"tmp_link_to_nowhere",
     [](const std::string& here, const std::string& outside) {
         ASSERT_EQ(symlink((outside + "created").c_str(), (here + "ORVENTUP.TMP").c_str()), 0);
     },
     {"ORVENTUP.TMP"}},
    {"tmp_fifo",
     [](const std::string& here, const std::string&) {
         ASSERT_EQ(mkfifo((here + "ORVENTUP.TMP").c_str(), 0644), 0);
     },
     {"ORVENTUP.TMP"}},
    {"log_is_a_link_to_a_file_elsewhere",
     [](const std::string& here, const std::string& outside) {
         put_file(outside + "precious", "precious");
         ASSERT_EQ(symlink((outside + "precious").c_str(), (here + "ORVENTUP.LOG").c_str()), 0);
     },
     {}},
};

class LogBeside : public RecoveryFiles, public ::testing::WithParamInterface<Neighbour> {};

TEST_P(LogBeside, IsWrittenAsAFileOfItsOwnAndTouchesNothingElse) {
    const Neighbour& row = GetParam();
    ScratchDirectory outside;
    dir.enter();
    row.make(dir.path() + "/", outside.path() + "/");
    run([&] {
        settings_in_force(SERIAL_UPGRADE);
        EXPECT_EQ(write_reload_log(), 1);
    });
    struct stat st;
    ASSERT_EQ(lstat((dir.path() + "/ORVENTUP.LOG").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(dir.read("ORVENTUP.LOG"), SERIAL_UPGRADE.line);
    std::vector<std::string> listed = row.listed;
    listed.push_back("ORVENTUP.LOG");
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(dir.list(), listed);
    if (outside.exists("precious")) {
        EXPECT_EQ(outside.read("precious"), "precious");
    }
    EXPECT_FALSE(outside.exists("created"));
    if (std::string(row.name) == "users_own_tmp_file") {
        EXPECT_EQ(dir.read("ORVENTUP.TMP"), "mine");
    }
}

INSTANTIATE_TEST_SUITE_P(Directory, LogBeside, ::testing::ValuesIn(NEIGHBOURS),
                         [](const auto& info) { return std::string(info.param.name); });

// Files may grow to no more than limit bytes in this process while it stands: a write past it
// fails as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t limit) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit bounds = saved_;
        bounds.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &bounds);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

  private:
    rlimit saved_{};
};

// Answers the key wait that follows the LOG's failure message; the screen at the key is kept.
void answer_the_failure_message() {
    test_support::keyboard_script({{test_support::keys::ENTER, "Unable to Create Log File"}});
}

// The screen that waited for the key showed the message and the prompt.
void expect_failure_message_shown() {
    ASSERT_EQ(test_support::keyboard_script_left(), 0u);
    const std::string& screen = test_support::keyboard_script_screens().at(0);
    EXPECT_NE(screen.find(" Unable to Create Log File: ORVENTUP.LOG "), std::string::npos)
        << screen;
    EXPECT_NE(screen.find(" Press any Key To Exit "), std::string::npos) << screen;
}

TEST_F(RecoveryFiles, LogThatCannotBeWrittenLeavesTheOldOneAndSaysSo) {
    dir.write("ORVENTUP.LOG", OLD_LOG);
    run([&] {
        answer_the_failure_message();
        settings_in_force(SERIAL_UPGRADE);
        const FileSizeLimit full(16);
        EXPECT_EQ(write_reload_log(), -1);
        EXPECT_EQ(recovery_file_slot.file, nullptr);
    });
    expect_failure_message_shown();
    EXPECT_EQ(dir.read("ORVENTUP.LOG"), OLD_LOG);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"ORVENTUP.LOG"});
}

TEST_F(RecoveryFiles, LogThatCannotBeCreatedSaysSo) {
    // A directory of that name stands where the file would go.
    dir.make_directory("ORVENTUP.LOG");
    run([&] {
        answer_the_failure_message();
        EXPECT_EQ(write_reload_log(), -1);
    });
    expect_failure_message_shown();
    EXPECT_EQ(dir.list(), std::vector<std::string>{"ORVENTUP.LOG"});
    EXPECT_EQ(dir.list("ORVENTUP.LOG"), std::vector<std::string>{});
}

TEST_F(RecoveryFiles, LogInADirectoryThatIsGoneSaysSo) {
    dir.make_directory("GONE");
    ASSERT_EQ(chdir((dir.path() + "/GONE").c_str()), 0);
    ASSERT_EQ(rmdir((dir.path() + "/GONE").c_str()), 0);
    run([&] {
        answer_the_failure_message();
        EXPECT_EQ(write_reload_log(), -1);
        EXPECT_EQ(recovery_file_slot.file, nullptr);
    });
    expect_failure_message_shown();
}

TEST_F(RecoveryFiles, LauncherThatCannotBeWrittenIsReportedQuietly) {
    dir.write("ORVENTUP.BAT", "OLD\r\n");
    std::string screen_before;
    std::string screen_after;
    run([&] {
        screen_before = test_support::screen_snapshot();
        const FileSizeLimit full(8);
        EXPECT_EQ(write_launcher_batch(), -1);
        screen_after = test_support::screen_snapshot();
    });
    EXPECT_EQ(screen_after, screen_before);
    EXPECT_EQ(dir.read("ORVENTUP.BAT"), "OLD\r\n");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"ORVENTUP.BAT"});
}

// A read-only LOG or launcher stays as it is: the LOG says so, the launcher fails quietly.
TEST_F(RecoveryFiles, ReadOnlyFilesAreNotReplaced) {
    dir.write("ORVENTUP.LOG", OLD_LOG);
    dir.write("ORVENTUP.BAT", "OLD\r\n");
    ASSERT_EQ(chmod((dir.path() + "/ORVENTUP.LOG").c_str(), 0444), 0);
    ASSERT_EQ(chmod((dir.path() + "/ORVENTUP.BAT").c_str(), 0444), 0);
    run([&] {
        answer_the_failure_message();
        settings_in_force(SERIAL_UPGRADE);
        EXPECT_EQ(write_reload_log(), -1);
        EXPECT_EQ(write_launcher_batch(), -1);
    });
    expect_failure_message_shown();
    EXPECT_EQ(dir.read("ORVENTUP.LOG"), OLD_LOG);
    EXPECT_EQ(dir.read("ORVENTUP.BAT"), "OLD\r\n");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"ORVENTUP.BAT", "ORVENTUP.LOG"}));
}

}  // namespace
