// The command line as the user meets it: a command line that is refused is run through the real
// orventup binary in a scratch directory, its standard output compared byte for byte, and its exit
// code. One that is accepted goes on to the program's screen, so it is run on the virtual-time
// machine and ended at the start page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "pc/keyboard.h"
#include "pc/vga.h"
#include "support/process_harness.h"
#include "support/screen_harness.h"
#include "support/startup_harness.h"

namespace {

using test_support::ProcessResult;
using test_support::run_orventup;
using test_support::ScratchDirectory;

// The expected output of a command line that is accepted: nothing before the program's screen.
const std::string ACCEPTED = "";

const std::string USAGE =
    "\n\n\n\n"
    "Usage: ORVENTUP [baseaddr irq] [baud] [filename] [mono | color] [noprompt]\n"
    "Purpose: Upload Modem Firmware.\n"
    "Where all parameters are optional, case insensitive\n"
    "and may be specified in any order:\n"
    " \n"
    "    baseaddr    0x3F8, 0x2F8, 0x3E8, 0x2E8\n"
    "         irq    2, 3, 4, 5, 7 or 9\n"
    "        baud    Baud Rate for Firmware Upload\n"
    "    filename    .S37 Firmware File Name\n"
    " \n"
    "    Notes: Both baseaddr and irq must be specified\n"
    "           if given. (Irq 9 is Same as Irq 2).\n"
    " \n"
    "    Example:\n"
    "           ORVENTUP 0x3F8 4 19200 V34100DS.S37\n"
    " \n"
    "    Example:\n"
    "           ORVENTUP V34087DS 38400\n"
    " \n"
    "    Example:\n"
    "           ORVENTUP 0x2F8 3\n"
    " \n"
    " \n";
const std::string BOTH = "\nPlease Specify Both Address and Irq\n";
const std::string NOPROMPT = "\nFor 'NOPROMPT' Please Specify Both Address and Irq\n";
const std::string NO_LOG = "\nUnable to read file: ORVENTUP.LOG\n";

std::string illegal(const std::string& arg) {
    return "\nORVENTUP Illegal Parameter: '" + arg + "'\nPlease Type: ORVENTUP help\n";
}

struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    int exit_code;
    std::vector<std::pair<std::string, std::string>> files = {};  // name, bytes
};

// An accepted command line takes the run on to the program's screen (Escape ends it at the start
// page, or answers the stop message of a reload or search that finds no modem here; a run without
// prompts ends by itself); all it writes on standard output is the shutdown's "\n\r". How that
// run ends is not the command line's business, so its exit code is not looked at here.
void expect_accepted(const std::vector<std::string>& args, const std::string& name) {
    test_support::ProgramRun run = test_support::program_run(args, pc::MachineOptions{}, [] {
        pc::typist_start(test_support::SCRIPT_THINK);
        pc::typist_queue({test_support::keys::ESCAPE, [] {
                              return test_support::screen_shows("IMPORTANT INFORMATION") ||
                                     test_support::screen_shows("Press any Key To Exit");
                          }});
    });
    EXPECT_EQ(run.out, "\n\r") << name;
    EXPECT_TRUE(pc::vga_screen_touched()) << name;
}

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        ScratchDirectory dir;
        for (const auto& [name, bytes] : c.files) {
            size_t slash = name.rfind('/');
            if (slash != std::string::npos) dir.make_directory(name.substr(0, slash));
            dir.write(name, bytes);
        }
        if (c.out == ACCEPTED) {
            dir.enter();
            expect_accepted(c.args, c.name);
            continue;
        }
        // A device behind COM1, as a LOG run needs one to be read at all.
        std::vector<std::string> args = {"--com1=virtual"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult result = run_orventup(dir.path(), args);
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(result.exit_code, c.exit_code) << c.name;
    }
}

TEST(CommandLine, UsageAndKeywords) {
    run_cases({
        {"nothing", {}, ACCEPTED, 0},
        {"help", {"help"}, USAGE, 0},
        {"help_upper", {"HELP"}, USAGE, 0},
        {"help_by_prefix", {"helpme"}, USAGE, 0},
        {"question_mark", {"?"}, USAGE, 0},
        {"help_after_good_ones", {"mono", "0x3F8", "help", "bogus"}, USAGE, 0},
        {"slash_question_mark", {"/?"}, illegal("/?"), 1},
        {"bad_before_help", {"bogus", "help"}, illegal("bogus"), 1},
        {"colour_spelling", {"COLOUR"}, illegal("COLOUR"), 1},
        {"color", {"COLOR"}, ACCEPTED, 0},
        {"mono_by_prefix", {"MONOCHROME"}, ACCEPTED, 0},
        {"keywords_taken",
         {"tarvenix", "Reload", "SERIAL", "parallel", "ROMDATA", "ram"},
         ACCEPTED,
         0},
        {"noprompt_alone", {"noprompt"}, NOPROMPT, 1},
        {"loop_alone", {"LOOP"}, NOPROMPT, 1},
        {"loop_with_port", {"loop", "0x3F8", "4"}, ACCEPTED, 0},
        {"noprompt_address_only", {"noprompt", "0x3F8"}, BOTH, 1},
    });
}

TEST(CommandLine, AddressIrqAndSpeed) {
    run_cases({
        {"address_irq_speed", {"0x3f8", "9", "96"}, ACCEPTED, 0},
        {"upper_case_0x", {"0X2E8", "3"}, ACCEPTED, 0},
        {"every_address", {"0x2F8", "0x3E8", "0x3F8", "5"}, ACCEPTED, 0},
        {"address_not_a_uart", {"0x2E9", "3"}, illegal("0x2E9"), 1},
        {"bare_0x", {"0x", "3"}, illegal("0x"), 1},
        {"address_with_bad_digit", {"0x3G8", "4"}, illegal("0x3G8"), 1},
        {"address_high_bits_shift_out", {"0x1000003F8", "4"}, ACCEPTED, 0},
        {"address_alone", {"0x3F8"}, BOTH, 1},
        {"irq_alone", {"4"}, BOTH, 1},
        {"irq_5_alone", {"5"}, BOTH, 1},
        {"irq_8", {"0x3F8", "8"}, ACCEPTED, 0},
        {"irq_6", {"0x3F8", "6"}, illegal("6"), 1},
        {"zero", {"0"}, illegal("0"), 1},
        {"one", {"1"}, illegal("1"), 1},
        {"ten", {"10"}, illegal("10"), 1},
        {"twelve", {"12"}, illegal("12"), 1},
        {"speeds_by_text", {"50", "96000", "3000", "115200", "0x2F8", "3"}, ACCEPTED, 0},
        {"number_with_separator", {"12;"}, illegal("12;"), 1},
        {"decimal_point_is_a_file", {"3.5"}, illegal("3.5"), 1},
        {"slash_option", {"/mono"}, illegal("/mono"), 1},
        {"first_bad_stops", {"0x3F8", "4", "7.7", "bogus"}, illegal("7.7"), 1},
    });
}

TEST(CommandLine, FileNames) {
    const std::string record = "S70500000000FA\r\n";
    run_cases({
        {"name_without_extension", {"V34087DS"}, ACCEPTED, 0, {{"V34087DS.S37", record}}},
        {"host_name_in_lower_case", {"V34087DS.S37"}, ACCEPTED, 0, {{"v34087ds.s37", record}}},
        {"missing_file", {"V34087DS"}, illegal("V34087DS"), 1},
        {"other_extension_not_added",
         {"V34087DS.TXT"},
         illegal("V34087DS.TXT"),
         1,
         {{"V34087DS.S37", record}}},
        {"no_family_in_name",
         {"V34100XX.S37"},
         illegal("V34100XX.S37"),
         1,
         {{"V34100XX.S37", record}}},
        {"parallel_file", {"v34100dp"}, ACCEPTED, 0, {{"V34100DP.S37", record}}},
        {"two_files",
         {"V34087DS", "V34100DP"},
         illegal("V34100DP"),
         1,
         {{"V34087DS.S37", record}, {"V34100DP.S37", record}}},
        {"keyword_prefix_wins", {"ROMFILE.S37", "SERIALDS.S37"}, ACCEPTED, 0},
        {"backslash_means_root",
         {"FW\\V34100DS.S37"},
         illegal("FW\\V34100DS.S37"),
         1,
         {{"FW/V34100DS.S37", record}}},
        {"drive_means_root",
         {"C:V34100DS.S37"},
         illegal("C:V34100DS.S37"),
         1,
         {{"V34100DS.S37", record}}},
        {"parent_refused", {"..\\V34100DS.S37"}, illegal("..\\V34100DS.S37"), 1},
        {"other_drive", {"D:\\V34100DS.S37"}, illegal("D:\\V34100DS.S37"), 1},
        {"name_too_long",
         {"V34100DSX.S37"},
         illegal("V34100DSX.S37"),
         1,
         {{"V34100DSX.S37", record}}},
        // A DOS name holds no blank or control character: the LOG could not hold it as one word.
        {"blank_in_name", {"V34 22DS.S37"}, illegal("V34 22DS.S37"), 1, {{"V34 22DS.S37", record}}},
        {"blank_before_a_keyword",
         {"A ROMDP.S37"},
         illegal("A ROMDP.S37"),
         1,
         {{"A ROMDP.S37", record}}},
        // The argument as the terminal may show it.
        {"tab_in_name", {"V34\t22DS"}, illegal("V34^I22DS"), 1, {{"V34\t22DS.S37", record}}},
        {"control_in_name",
         {"V34\x01"
          "22DS"},
         illegal("V34^A22DS"),
         1,
         {{"V34\x01"
           "22DS.S37",
           record}}},
        {"only_dots", {"."}, illegal("."), 1},
        {"dots_after_a_directory", {"FW\\.."}, illegal("FW\\.."), 1},
    });
}

TEST(CommandLine, AbsolutePathFromTheRootOfDriveC) {
    ScratchDirectory dir;
    dir.make_directory("FW");
    dir.write("FW/V34100DS.S37", "S70500000000FA\n");
    std::string dos = "C:" + dir.path() + "\\fw\\v34100ds";
    for (char& c : dos)
        c = c == '/' ? '\\' : c;
    bool dos_names = true;
    for (size_t start = 1, end; start < dir.path().size(); start = end + 1) {
        end = dir.path().find('/', start);
        if (end == std::string::npos) end = dir.path().size();
        std::string component = dir.path().substr(start, end - start);
        dos_names = dos_names && component.size() <= 8 && component.find('.') == std::string::npos;
    }
    if (!dos_names) GTEST_SKIP() << "the scratch directory has no DOS path: " << dir.path();
    expect_accepted({dos}, dos);
}

TEST(CommandLine, HostileArguments) {
    const std::string letters(300, 'A');
    const std::string digits(300, '1');
    const std::string path = "C:\\" + std::string(296, 'B');
    const std::string deep = [] {
        std::string p;
        for (int i = 0; i < 40; ++i)
            p += "ABCDEFGH\\";
        return p + "V34100DS.S37";
    }();
    run_cases({
        {"300_letters", {letters}, illegal(letters), 1},
        {"300_digits", {digits}, illegal(digits), 1},
        {"300_hex_digits",
         {"0x" + std::string(298, 'F')},
         illegal("0x" + std::string(298, 'F')),
         1},
        {"300_character_path", {path}, illegal(path), 1},
        {"deep_path", {deep}, illegal(deep), 1},
        {"300_character_keyword", {"mono" + letters, "help" + letters}, USAGE, 0},
    });
}

TEST(CommandLine, LogReplay) {
    const std::string record = "S70500000000FA\r\n";
    const std::string line = "ORVENTUP.EXE Color 0x03F8 4 38400 V34100DS.S37 Serial Reload\r\n";
    const std::string long_line = "ORVENTUP.EXE " + std::string(994, 'A') + " 0x3F8 4\r\n";
    const std::string first_piece = "ORVENTUP.EXE " + std::string(240, 'A') + " ";  // 254
    run_cases({
        {"no_log_file", {"log"}, NO_LOG, 1},
        {"log_by_prefix", {"LOGFILE"}, NO_LOG, 1},
        {"words_after_log_ignored", {"log", "bogus"}, NO_LOG, 1},
        {"bad_word_before_log", {"bogus", "log"}, illegal("bogus"), 1},
        {"one_line", {"log"}, ACCEPTED, 0, {{"ORVENTUP.LOG", line}, {"V34100DS.S37", record}}},
        {"one_line_without_its_file", {"log", "bogus"}, ACCEPTED, 0, {{"ORVENTUP.LOG", line}}},
        {"log_in_lower_case_on_host", {"log"}, ACCEPTED, 0, {{"orventup.log", line}}},
        {"address_only", {"log"}, BOTH, 1, {{"ORVENTUP.LOG", "ORVENTUP.EXE 0x3F8\r\n"}}},
        {"two_lines",
         {"log"},
         ACCEPTED,
         0,
         {{"ORVENTUP.LOG", "ORVENTUP.EXE 0x3F8\r\nORVENTUP.EXE 4\r\n"}}},
        {"irq_6_in_log", {"0x3F8", "log"}, BOTH, 1, {{"ORVENTUP.LOG", "ORVENTUP.EXE 6\r\n"}}},
        {"irq_6_keeps_the_given_irq",
         {"0x3F8", "4", "log"},
         ACCEPTED,
         0,
         {{"ORVENTUP.LOG", "ORVENTUP.EXE 6\r\n"}}},
        {"empty_log", {"log"}, ACCEPTED, 0, {{"ORVENTUP.LOG", ""}}},
        {"empty_log_address_before", {"0x3F8", "log"}, BOTH, 1, {{"ORVENTUP.LOG", ""}}},
        {"empty_log_noprompt_before", {"noprompt", "log"}, NOPROMPT, 1, {{"ORVENTUP.LOG", ""}}},
        {"bad_tokens_passed_over",
         {"log"},
         BOTH,
         1,
         {{"ORVENTUP.LOG", "ORVENTUP.EXE help ? /x 0x2E9 12 6 V34100XX.S37 0x3F8\r\n"}}},
        // Read in pieces of 254: the last piece begins with A's (taken as its program file),
        // then the address and the IRQ.
        {"line_of_1000", {"log"}, ACCEPTED, 0, {{"ORVENTUP.LOG", long_line}}},
        // The address opens the second piece, so it is taken as that piece's program file.
        {"address_opens_a_piece",
         {"log"},
         BOTH,
         1,
         {{"ORVENTUP.LOG", first_piece + "0x3F8 4\r\n"}}},
    });
}

// A LOG that is no file, a FIFO nobody writes or a link to an endless device, cannot be read:
// its message at once, nothing waited for and nothing read for ever.
TEST(CommandLine, LogThatIsNoFileCannotBeRead) {
    for (const char* kind : {"fifo", "link_to_dev_zero", "link_to_a_directory"}) {
        ScratchDirectory dir;
        const std::string log = dir.path() + "/ORVENTUP.LOG";
        if (std::string(kind) == "fifo") {
            ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0);
        } else {
            ASSERT_EQ(
                ::symlink(std::string(kind) == "link_to_dev_zero" ? "/dev/zero" : "/", log.c_str()),
                0);
        }
        ProcessResult result = run_orventup(dir.path(), {"--com1=virtual", "log"});
        EXPECT_EQ(result.out, NO_LOG) << kind;
        EXPECT_EQ(result.exit_code, 1) << kind;
    }
}

TEST(HostEntry, HostOptionsComeFirst) {
    ScratchDirectory dir;
    ProcessResult help = run_orventup(dir.path(), {"--help-host"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--help-host"), std::string::npos) << help.out;
    // After the first program argument, a host option's form is the program's own argument.
    ProcessResult after = run_orventup(dir.path(), {"mono", "--help-host"});
    EXPECT_EQ(after.out, illegal("--help-host"));
    EXPECT_EQ(after.exit_code, 1);
    // Before it, one the host does not know is refused (unattended tests cover the message).
    ProcessResult unknown = run_orventup(dir.path(), {"--no-such-option"});
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.exit_code, 2);
    ProcessResult with_value = run_orventup(dir.path(), {"--help-host=1"});
    EXPECT_EQ(with_value.exit_code, 2);
    EXPECT_EQ(with_value.out, "");
}

}  // namespace
