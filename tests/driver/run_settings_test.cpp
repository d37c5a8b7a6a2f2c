// What the command line and the reload LOG leave in the run settings, and the text helpers that
// every parser of the program shares.
#include "driver/run_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/file_path.h"
#include "driver/text_rules.h"
#include "pc/dos.h"
#include "pc/internal/devices.h"
#include "pc/machine.h"
#include "support/buffer_harness.h"
#include "support/log_round_trip.h"
#include "support/process_harness.h"

namespace {

using test_support::GuardedText;
using test_support::ScratchDirectory;

// Shared ground for the command-line tests: each one runs in a scratch directory of its own and
// drives the real parser through parse(), then reads the global run_settings that the parser
// filled.
class Settings : public ::testing::Test {
  protected:
    // The LOG and most firmware files are named without a path, so the scratch directory has to be
    // the current one before the first parse.
    void SetUp() override { dir.enter(); }
    // The emulated DOS is global too; resetting it to the default options keeps one test's state
    // from reaching the next.
    void TearDown() override { pc::dos_reset(pc::MachineOptions{}); }

    // Parses the arguments as the program's command line; the exit code, or -1 when it returned.
    int parse(const std::vector<std::string>& args) {
        // texts owns the characters that argv points to, so it must not grow or be changed once
        // the loop below has taken the pointers.
        std::vector<std::string> texts = {"ORVENTUP.EXE"};
        texts.insert(texts.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& t : texts)
            argv.push_back(t.data());
        // As for a C main, a null pointer follows the last argument; it is not counted in the argc
        // passed below, which comes from texts.
        argv.push_back(nullptr);
        // Cleared so that the console text printed with a failed assertion comes from this parse
        // alone.
        pc::console_clear();
        // A refused line ends the process with its own exit code inside parse_command_line, so the
        // dos_exit(-1) below is reached only when the parser returned. The reset comes first in
        // each run, so several parse() calls in one test do not inherit settings from each other;
        // it also leaves colour at 1, which is why a test of "mono" proves something.
        return pc::run_process([&] {
            run_settings_reset(1);
            parse_command_line(static_cast<int>(texts.size()), argv.data(), run_settings);
            dos_exit(-1);
        });
    }

    ScratchDirectory dir;
};

TEST_F(Settings, AddressIrqAndSpeedTakenFromTheirText) {
    struct Case {
        std::vector<std::string> args;
        uint16_t address, irq;
        // 0 where the arguments hold no speed, as the reset leaves it.
        uint32_t speed;
    };
    // Speeds are recognised by how their text begins, so "96" and "96000" both give 9600, "3000"
    // gives 300 and "1152" is enough for 115200. "50" must come out as a speed and not as IRQ 5,
    // and IRQ 9 is stored as 2. A repeated address, IRQ or speed replaces the earlier one. In
    // "0x1000003F8" the ninth hex digit from the right is lost in 32 bits, which leaves 0x3F8.
    const Case cases[] = {
        {{"0x3f8", "9", "96"}, 0x3F8, 2, 9600},
        {{"0X2E8", "3", "96000"}, 0x2E8, 3, 9600},
        {{"0x3E8", "5", "3000"}, 0x3E8, 5, 300},
        {{"0x2F8", "8", "115200"}, 0x2F8, 8, 115200},
        {{"0x3F8", "7", "50"}, 0x3F8, 7, 50},
        {{"0x3F8", "2", "1800"}, 0x3F8, 2, 1800},
        {{"0x3F8", "4", "2000"}, 0x3F8, 4, 2000},
        {{"0x3F8", "4", "1200"}, 0x3F8, 4, 1200},
        {{"0x3F8", "4", "110"}, 0x3F8, 4, 110},
        {{"0x3F8", "4", "19200"}, 0x3F8, 4, 19200},
        {{"0x3F8", "4", "57600"}, 0x3F8, 4, 57600},
        {{"0x3F8", "4", "1152"}, 0x3F8, 4, 115200},
        {{"0x3F8", "4", "7200;"}, 0x3F8, 4, 7200},
        {{"0x3F8", "4", "38400", "14400"}, 0x3F8, 4, 14400},
        {{"0x2F8", "3", "0x3F8", "4"}, 0x3F8, 4, 0},
        {{"0x1000003F8", "4"}, 0x3F8, 4, 0},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        // Asserted before the fields are compared, since a refused line would leave settings that
        // were only partly filled.
        ASSERT_EQ(parse(c.args), -1) << shown << pc::console_output();
        EXPECT_EQ(run_settings.port_address, c.address) << shown;
        EXPECT_EQ(run_settings.port_irq, c.irq) << shown;
        EXPECT_EQ(run_settings.upload_speed, c.speed) << shown;
    }
}

TEST_F(Settings, KeywordsSetTheirFlags) {
    // The later of two opposite keywords wins; the next pair tries the other order, and
    // "MONOCHROME" counts as "mono" by its beginning.
    ASSERT_EQ(parse({"mono", "color"}), -1);
    EXPECT_EQ(run_settings.colour, 1);
    ASSERT_EQ(parse({"color", "MONOCHROME"}), -1);
    EXPECT_EQ(run_settings.colour, 0);
    ASSERT_EQ(parse({"loop", "0x3F8", "4"}), -1);
    EXPECT_EQ(run_settings.loop_mode, 1);
    // "loop" also turns off the prompts, which the reset had left at 1.
    EXPECT_EQ(run_settings.prompts, 0);
    ASSERT_EQ(parse({"TARVENIX"}), -1);
    EXPECT_EQ(run_settings.makers_modem, 1);
    EXPECT_EQ(run_settings.make_check, 0);
    ASSERT_EQ(parse({"reload", "serial"}), -1);
    EXPECT_EQ(run_settings.reload, 1);
    EXPECT_EQ(run_settings.family_wanted, FAMILY_SERIAL);
    // The text kept is the keyword's own spelling, "Serial", and not what was typed; the reload
    // LOG carries this word.
    EXPECT_STREQ(run_settings.family_text, "Serial");
    ASSERT_EQ(parse({"serial", "PARALLEL", "ROMDATA"}), -1);
    EXPECT_EQ(run_settings.family_wanted, FAMILY_PARALLEL);
    EXPECT_STREQ(run_settings.family_text, "Parallel");
    // "ROMDATA" is taken as the keyword "rom" by its beginning and not as a file name.
    EXPECT_EQ(run_settings.rom_option, ROM_OPTION_ROM);
    ASSERT_EQ(parse({"Rom", "ram"}), -1);
    EXPECT_EQ(run_settings.rom_option, ROM_OPTION_RAM);
    // A file argument that begins with a keyword is that keyword.
    ASSERT_EQ(parse({"SERIALDS.S37"}), -1);
    EXPECT_EQ(run_settings.family_wanted, FAMILY_SERIAL);
    // Keywords are tried before the file rule, so no file is looked for and the name stays empty.
    EXPECT_STREQ(run_settings.firmware_file, "");
}

TEST_F(Settings, FileNamedOnTheCommandLine) {
    // Lower case on disk while the argument is upper case and has no extension: the file is found
    // only if ".S37" is added and case is ignored.
    dir.write("v34087ds.s37", "S7\n");
    dir.make_directory("Fw");
    dir.write("Fw/V34100DP.S37", "S7\n");
    ASSERT_EQ(parse({"V34087DS"}), -1);
    EXPECT_STREQ(run_settings.firmware_file, "V34087DS.S37");
    EXPECT_STREQ(run_settings.given_firmware_file, "V34087DS.S37");
    EXPECT_EQ(run_settings.file_given, 1);
    EXPECT_EQ(run_settings.file_family_known, 1);
    // The reset leaves the family parallel, so only a serial name such as this one shows that the
    // family was read from the file name.
    EXPECT_EQ(run_settings.file_family, FAMILY_SERIAL);

    // A full DOS path built from the scratch directory: drive, backslashes, "fw" for the directory
    // made as "Fw", and no extension. The expected result is the same path with ".S37" added and
    // every letter in upper case.
    std::string absolute = "c:" + dir.path() + "/fw/v34100dp";
    for (char& c : absolute)
        c = c == '/' ? '\\' : c;
    ASSERT_EQ(parse({absolute}), -1) << pc::console_output();
    std::string upper = absolute + ".S37";
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(std::string(run_settings.firmware_file), upper);
    EXPECT_EQ(run_settings.file_family, FAMILY_PARALLEL);
}

TEST_F(Settings, LogReplaySetsWhatTheReloadNeeds) {
    dir.write("V34100DP.S37", "S7\n");
    dir.write("ORVENTUP.LOG",
              "ORVENTUP.EXE Mono 0x02F8 3 19200 V34100DP.S37 Parallel Reload Rom\r\n");
    // "color" stands before "log" so that the LOG's Mono has something to override. "bogus" names
    // no file, yet after "log" it does not get the line refused.
    ASSERT_EQ(parse({"color", "log", "bogus"}), -1) << pc::console_output();
    const RunSettings& s = run_settings;
    EXPECT_EQ(s.log_replay, 1);
    // The LOG line says nothing of these two; replaying it sets them as the keyword "tarvenix"
    // does.
    EXPECT_EQ(s.makers_modem, 1);
    EXPECT_EQ(s.make_check, 0);
    EXPECT_EQ(s.colour, 0);
    EXPECT_EQ(s.port_address, 0x2F8);
    EXPECT_EQ(s.port_irq, 3);
    EXPECT_EQ(s.upload_speed, 19200u);
    EXPECT_STREQ(s.firmware_file, "V34100DP.S37");
    EXPECT_EQ(s.file_family_known, 1);
    EXPECT_EQ(s.file_family, FAMILY_PARALLEL);
    // A file that comes from the LOG fills firmware_file but does not count as given by the user,
    // so file_given and given_firmware_file keep their reset values.
    EXPECT_EQ(s.file_given, 0);
    EXPECT_STREQ(s.given_firmware_file, "");
    EXPECT_EQ(s.family_wanted, FAMILY_PARALLEL);
    EXPECT_STREQ(s.family_text, "Parallel");
    EXPECT_EQ(s.reload, 1);
    EXPECT_EQ(s.rom_option, ROM_OPTION_ROM);
    EXPECT_EQ(s.prompts, 1);
}

TEST_F(Settings, LogLinesLaterWinExceptTheFile) {
    // Both files exist, so the second line's name is passed over because one is already set and
    // not because its file is missing.
    dir.write("V34100DS.S37", "S7\n");
    dir.write("V34121DS.S37", "S7\n");
    // The lines also vary in form: an empty line between them, a tab after the program name, and a
    // last line ending in a bare LF.
    dir.write("ORVENTUP.LOG",
              "ORVENTUP.EXE Color 0x03F8 4 38400 V34100DS.S37 Serial Reload\r\n"
              "\r\n"
              "ORVENTUP.EXE\tColor 0x02F8 3 9600 V34121DS.S37 Serial Reload\n");
    ASSERT_EQ(parse({"log"}), -1);
    EXPECT_EQ(run_settings.port_address, 0x2F8);
    EXPECT_EQ(run_settings.port_irq, 3);
    EXPECT_EQ(run_settings.upload_speed, 9600u);
    EXPECT_STREQ(run_settings.firmware_file, "V34100DS.S37");
    EXPECT_EQ(run_settings.family_wanted, FAMILY_SERIAL);

    // A deleted file leaves the name empty; a refused IRQ keeps the one given before "log".
    dir.write("ORVENTUP.LOG", "ORVENTUP.EXE Color 0x03F8 6 38400 V34999DS.S37 Serial Reload\r\n");
    // The address before "log" is there to be replaced (0x2E8 by 0x3F8), while IRQ 5 must outlast
    // the LOG's 6.
    ASSERT_EQ(parse({"0x2E8", "5", "log"}), -1);
    EXPECT_EQ(run_settings.port_address, 0x3F8);
    EXPECT_EQ(run_settings.port_irq, 5);
    EXPECT_STREQ(run_settings.firmware_file, "");

    // Words without meaning in the LOG fall to the file rule and are passed over.
    dir.write("ORVENTUP.LOG", "ORVENTUP.EXE loop tarvenix noprompt 0x3F8 4\r\n");
    ASSERT_EQ(parse({"log"}), -1);
    EXPECT_EQ(run_settings.loop_mode, 0);
    // This 0 comes from "noprompt", which does have a meaning in the LOG; "loop" would have
    // cleared the prompts as well, but loop_mode above shows that it was passed over.
    EXPECT_EQ(run_settings.prompts, 0);
}

TEST_F(Settings, HostileLogLinesStayInsideTheLineBuffer) {
    std::string line = "ORVENTUP.EXE";
    // The program name and 31 times "mono" fill exactly 32 tokens; the ten "color" that follow are
    // tokens 33 to 42.
    for (int i = 0; i < 31; ++i)
        line += " mono";
    for (int i = 0; i < 10; ++i)
        line += " color";  // beyond the 32 token slots
    // Two more lines of 1000 characters each, one a single endless word and one only blanks, to
    // overrun a line buffer in both ways.
    line += "\r\n" + std::string(1000, 'x') + "\r\n" + std::string(1000, ' ') + "\r\n";
    dir.write("ORVENTUP.LOG", line);
    ASSERT_EQ(parse({"log"}), -1);
    // The 33rd and later tokens of a line are not examined: colour stays as the 32nd left it.
    EXPECT_EQ(run_settings.colour, 0);
    // The word of 1000 x must not end up, whole or cut, as a firmware name.
    EXPECT_STREQ(run_settings.firmware_file, "");
}

// One row of the path test further down: the text handed to normalise_file_path and the rebuilt
// path expected from it.
struct PathCase {
    const char* text;
    const char* full;  // nullptr: refused
    // Compared only for accepted paths; in refused rows it has no effect.
    bool has_extension;
};

// Whatever shape the accepted command line has, the LOG that an upgrade under it writes replays
// into the same address, IRQ, speed, file, family and colours. A line the parser refuses makes
// no upgrade and so no LOG; a name with a blank is one of those (its LOG would split it in two).
TEST_F(Settings, EveryAcceptedCommandLineSurvivesItsLog) {
    // Two valid S-records, since these files are used beyond the parser. In the first, the count
    // 09 covers four address bytes, four data bytes and the checksum; 09+01+02+03+04 is 13 hex,
    // whose complement is EC.
    const std::string record = "S3090000000001020304EC\r\nS70500000000FA\r\n";
    // The names with a blank exist on disk too, so that their refusal below is due to the name and
    // not to a missing file.
    for (const char* name : {"V34100DS.S37", "V34087DP.S37", "v34121ds.s37", "V34 22DS.S37",
                             "A ROMDP.S37", "V34;00DS.S37", "12345DS.S37", "V34$%-DP.S37"})
        dir.write(name, record);
    dir.make_directory("FW");
    // A directory with an extension of its own, to show that its dot is not mistaken for the
    // file's.
    dir.make_directory("FW/OLD.V1");
    dir.write("FW/V34100DP.S37", record);
    dir.write("FW/OLD.V1/V34099DS.S37", record);
    std::string absolute = "C:" + dir.path() + "/fw/v34100dp";
    for (char& c : absolute)
        c = c == '/' ? '\\' : c;
    std::string deeper = "c:" + dir.path() + "/FW/OLD.V1/v34099ds.s37";
    for (char& c : deeper)
        c = c == '/' ? '\\' : c;
    // The scratch directory's own path must be one that DOS can name.
    const bool dos_path = deeper.size() < 90 && dir.path().find('.') == std::string::npos;

    struct Shape {
        std::vector<std::string> args;
        bool accepted;
    };
    // The order matters for the row with "log": this test writes no LOG beforehand, so that row
    // needs one left by a row before it. IRQ 6 refuses the whole command line here, while in a LOG
    // it is merely passed over. ".V34087DP.S37" is accepted because the empty part before the
    // first dot is dropped.
    const std::vector<Shape> shapes = {
        {{}, true},
        {{"0x3F8", "4"}, true},
        {{"0x2f8", "9", "96"}, true},
        {{"0X2E8", "3", "MONO", "115200"}, true},
        {{"0x3E8", "8", "50", "V34087DP"}, true},
        {{"V34100DS", "1800", "color"}, true},
        {{"2000", "v34121ds.s37", "0x2F8", "5"}, true},
        {{"parallel", "7200", "Rom"}, true},
        {{"serial", "14400", "ram", "tarvenix"}, true},
        {{"FW\\V34100DP", "28800", "0x3F8", "7"}, false},  // from the root, which holds no FW
        {{"C:FW\\V34100DP.S37"}, false},
        {{"V34;00DS.S37", "57600"}, true},
        {{"12345DS.S37"}, true},
        {{"V34$%-DP", "0x2E8", "4", "19200"}, true},
        {{".V34087DP.S37", "38400"}, true},
        {{"loop", "0x3F8", "4", "V34087DP", "2400"}, true},
        {{"noprompt", "0x2F8", "3", "4800"}, true},
        {{"mono", "0x3F8", "4", "log"}, true},  // replays the LOG of the shape before
        {{"V34 22DS.S37"}, false},
        {{"A ROMDP.S37", "0x3F8", "4"}, false},
        {{"V34\t22DS"}, false},
        {{"V34\x7F"
          "22DS"},
         false},
        {{"V34100DS", "V34087DP"}, false},
        {{"0x3F8", "6"}, false},
    };
    std::vector<Shape> all = shapes;
    // The two absolute paths depend on where the host puts the scratch directory, so they join the
    // table only when that path is short enough and free of dots.
    if (dos_path) {
        all.push_back({{absolute, "0x3E8", "5", "38400"}, true});
        all.push_back({{deeper, "0x3F8", "2", "28800"}, true});
    }
    for (const Shape& shape : all) {
        std::string shown;
        for (const std::string& arg : shape.args)
            shown += "[" + arg + "] ";
        const int code = parse(shape.args);
        ASSERT_EQ(code == -1, shape.accepted) << shown << pc::console_output();
        if (!shape.accepted) continue;
        // A copy, so that both rounds below start from what the parser left, whatever a replay
        // does to the global in between.
        const RunSettings parsed = run_settings;
        for (bool early : {false, true}) {
            // The resident loader is tried for parallel firmware only. The file's own family
            // decides when it is known, otherwise the wanted one: "V34100DS" gets one round, and
            // an empty command line, parallel by default, gets both.
            if (early && (parsed.file_family_known ? parsed.file_family : parsed.family_wanted) !=
                             FAMILY_PARALLEL) {
                continue;
            }
            // An empty string means that nothing differed after the replay; otherwise the returned
            // text appears in the failure.
            EXPECT_EQ(test_support::log_round_trip(parsed, early), "")
                << shown << (early ? "(resident loader)" : "");
        }
    }
}

TEST(FilePaths, NormaliseRebuildsDosPaths) {
    // "C:\" and eight directories of 9 characters with their separators; the directory part,
    // counted from its first backslash, is 73 characters long.
    const std::string long_dirs = "C:\\" + std::string("ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\") +
                                  "ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\";
    // A ninth directory of 9 takes the directory part from 73 to 82 characters, past the 79 that
    // fit.
    const std::string too_many_dirs = long_dirs + "ABCDEFGH\\X";
    // The directory field holds 79 characters: "\" and eight directories of 9, then one of 6.
    const std::string longest_dir = long_dirs + "ABC.D\\ABCDEFGH";
    // One character more than longest_dir: 73 and the 7 of "ABCD.E\" make 80, which must be
    // refused.
    const std::string dir_of_80 = long_dirs + "ABCD.E\\ABCDEFGH";
    // Doubled separators make a long text of a short path; the work buffer holds 97 characters.
    const std::string text_97 = "C:" + std::string(83, '\\') + "V34100DS.S37";
    // 2 for the drive, 84 separators and 12 for the name make 98; text_97 has one separator fewer
    // and must still pass.
    const std::string text_98 = "C:" + std::string(84, '\\') + "V34100DS.S37";
    // A bare name stays as it is, but a plain directory in front is taken from the root, so
    // "FW\X.S37" becomes "\FW\X.S37". Letter case is kept. A path that ends in a directory is
    // accepted only with a drive. Names are held to 8 characters and extensions to 3; a second
    // extension is dropped ("ABC.S37.BAK" gives "ABC.S37") and empty parts vanish ("A..B" gives
    // "A.B"). Directories named "." or ".." are refused.
    const PathCase cases[] = {
        {"V34100DS.S37", "V34100DS.S37", true},
        {"V34087DS", "V34087DS", false},
        {"v34087ds.s37", "v34087ds.s37", true},
        {"FW\\V34100DS.S37", "\\FW\\V34100DS.S37", true},
        {"\\FW\\V34100DS.S37", "\\FW\\V34100DS.S37", true},
        {"FW\\\\OLD\\V34100DS.S37\\\\", nullptr, false},
        {"FW\\\\OLD\\\\V34100DS.S37", "\\FW\\OLD\\V34100DS.S37", true},
        {"C:V34100DS.S37", "C:\\V34100DS.S37", true},
        {"c:fw\\x.s37", "c:\\fw\\x.s37", true},
        {"C:\\FW\\V34100DS.S37", "C:\\FW\\V34100DS.S37", true},
        {"C:\\FW\\", "C:\\FW\\", false},
        {"C:\\FW\\NEW.DIR\\", "C:\\FW\\NEW.DIR\\", false},
        {"C:\\", "C:\\", false},
        {"C:", "C:\\", false},
        {"FW\\", nullptr, false},
        {"\\", nullptr, false},
        {"", nullptr, false},
        {"CC:X", nullptr, false},
        {"1:X", nullptr, false},
        {":X", nullptr, false},
        {"..\\V34100DS.S37", nullptr, false},
        {"FW\\..\\V34100DS.S37", nullptr, false},
        {".\\V34100DS.S37", nullptr, false},
        {"FW..X\\A.B", "FW..X\\A.B", true},
        {"DIR.EXT\\X", "\\DIR.EXT\\X", false},
        {"DIR.EXTN\\X", nullptr, false},
        {".HID\\X", nullptr, false},
        {"LONGDIRNAME\\X", nullptr, false},
        {"ABCDEFGH\\X", "\\ABCDEFGH\\X", false},
        {"ABCDEFGHI.S37", nullptr, false},
        {"ABCDEFGH.S370", nullptr, false},
        {"ABC.S37.BAK", "ABC.S37", true},
        {"A..B", "A.B", true},
        {".S37", "S37", false},
        {"V34100DS.", "V34100DS", false},
        {"3.5", "3.5", true},
        {"ABCDEFGHIJKLMN", nullptr, false},
        {".", nullptr, false},
        {"..", nullptr, false},
        {"...", nullptr, false},
        {"FW\\..", nullptr, false},
        {"C:\\FW\\..\\", nullptr, false},
        {long_dirs.c_str(), long_dirs.c_str(), false},
        {too_many_dirs.c_str(), nullptr, false},
        {longest_dir.c_str(), longest_dir.c_str(), false},
        {dir_of_80.c_str(), nullptr, false},
        {text_97.c_str(), "C:\\V34100DS.S37", true},
        {text_98.c_str(), nullptr, false},
    };
    for (const PathCase& c : cases) {
        GuardedText text(c.text);
        FilePath path{};
        // Filled with a visible character, because the zeroes of the initialiser would hide a
        // missing terminator; without one the comparison would run on into the '#'.
        std::memset(path.full, '#', sizeof path.full);
        bool ok = normalise_file_path(text.data(), &path);
        EXPECT_EQ(ok, c.full != nullptr) << c.text;
        // Both are checked because the expectation above does not stop the test, and a null full
        // must not reach the comparison.
        if (ok && c.full != nullptr) {
            EXPECT_EQ(std::string(path.full), c.full) << c.text;
            EXPECT_EQ(path.has_extension != 0, c.has_extension) << c.text;
        }
    }
    // The longest accepted path leaves room for the ".S37" that the file rule may add.
    FilePath path{};
    ASSERT_TRUE(normalise_file_path(longest_dir.c_str(), &path));
    // Here 2 for the drive, 79 for the directories and 8 for the name make 89, so with ".S37" it
    // is 93.
    EXPECT_LE(std::strlen(path.full) + 4, 97u);
}

TEST(TextHelpers, KeywordsMatchByPrefixWithoutRegardToCase) {
    struct Case {
        const char* text;
        const char* keyword;
        bool matches;
    };
    // The text must contain the whole keyword at its start: "lo" is too short for "log", and an
    // empty keyword matches anything. "{" and "[", like "@" and "`", differ by the same single bit
    // as the two cases of a letter, so folding case by that bit alone would match them wrongly.
    const Case cases[] = {
        {"LOGFILE", "log", true}, {"lo", "log", false},  {"COLOUR", "color", false},
        {"0X3F8", "0x", true},    {"Ram", "Ram", true},  {"", "log", false},
        {"x", "", true},          {"{", "[", false},     {"@", "`", false},
        {"96000", "96", true},    {"3000", "300", true}, {"12", "1200", false},
    };
    for (const Case& c : cases) {
        GuardedText text(c.text);
        EXPECT_EQ(keyword_matches(text.data(), c.keyword), c.matches)
            << c.text << " / " << c.keyword;
    }
}

TEST(TextHelpers, NumbersEndAtSeparators) {
    struct Case {
        const char* text;
        bool hex_ok;
        uint32_t hex;
        bool decimal_ok;
        uint32_t decimal;
    };
    // Hex accepts an empty number as 0, decimal refuses it. A tab, blank, CR or ";" ends a number,
    // while any other foreign character, such as the dot in "3.5", refuses it. Too many digits are
    // no error; the value keeps its low 32 bits, so decimal 4294967296, which is 2 to the 32nd,
    // gives 0.
    const Case cases[] = {
        {"3F8", true, 0x3F8, false, 0},
        {"3f8;x", true, 0x3F8, false, 0},
        {"", true, 0, false, 0},
        {"12;", true, 0x12, true, 12},
        {";5", true, 0, false, 0},
        {"3.5", false, 0, false, 0},
        {"123456789", true, 0x23456789, true, 123456789},
        {"4294967296", true, 0x94967296, true, 0},
        {"9\t7", true, 9, true, 9},
        {"7 x", true, 7, true, 7},
        {"1\r\n", true, 1, true, 1},
        {"3G", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        GuardedText text(c.text);
        // Neither 0 nor any expected value, so that the 0 demanded after a refusal must have been
        // written by the parser; it is set again before the decimal call.
        uint32_t value = 77;
        EXPECT_EQ(parse_hex_number(text.data(), &value), c.hex_ok) << c.text;
        EXPECT_EQ(value, c.hex) << c.text;
        value = 77;
        EXPECT_EQ(parse_decimal_number(text.data(), &value), c.decimal_ok) << c.text;
        EXPECT_EQ(value, c.decimal) << c.text;
    }
}

TEST(TextHelpers, TokensSplitAtBlanks) {
    struct Case {
        std::string line;
        int capacity;
        std::vector<std::string> tokens;
    };
    // With capacity 2 the line "A B C D" gives two tokens, and the rest is dropped without an
    // error.
    const Case cases[] = {
        {"ORVENTUP.EXE Color 0x03F8 4\r\n", 32, {"ORVENTUP.EXE", "Color", "0x03F8", "4"}},
        {"\tA\t\tB  C \n", 32, {"A", "B", "C"}},
        {"A B C D", 2, {"A", "B"}},
        {"  \r\n", 32, {}},
        {"", 32, {}},
        {"A  B", 32, {"A", "B"}},
    };
    for (const Case& c : cases) {
        GuardedText text(c.line);
        // One slot more than the largest capacity used, to catch a write past the end.
        char* tokens[33];
        // The pointer value 1 can be neither a token nor null, so it marks the slots that
        // tokenise_line left alone.
        for (char*& t : tokens)
            t = reinterpret_cast<char*>(1);
        int count = tokenise_line(text.data(), tokens, c.capacity);
        // Asserted, because the loop below uses count as an index into the expected tokens.
        ASSERT_EQ(count, static_cast<int>(c.tokens.size())) << c.line;
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(std::string(tokens[i]), c.tokens[i]) << c.line;
        // Unused slots within the capacity must be set to null, so a caller may test a slot
        // without looking at the count.
        for (int i = count; i < c.capacity; ++i)
            EXPECT_EQ(tokens[i], nullptr) << c.line;
        // The slot just past the capacity must still hold the marker: no closing null is written
        // there even when every slot is taken.
        EXPECT_EQ(tokens[c.capacity], reinterpret_cast<char*>(1)) << c.line;
    }
}

}  // namespace
