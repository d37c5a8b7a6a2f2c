// The DOS file services as the program sees them: text mode, DOS paths on the host, the file
// search, and files that are on disk when closed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <cstring>
#include <string>
#include <vector>

#include "machine/platform.h"
#include "pc/dos.h"
#include "pc/internal/devices.h"
#include "pc/machine.h"
#include "support/process_harness.h"

namespace {

using test_support::ScratchDirectory;

class DosFiles : public ::testing::Test {
  protected:
    void SetUp() override { dir.enter(); }
    void TearDown() override { pc::dos_reset(pc::MachineOptions{}); }

    // Every piece that line reads of size give until the end of the file.
    std::vector<std::string> read_lines(const char* path, int size) {
        std::vector<std::string> pieces;
        DosFile* file = dos_fopen(path, "r");
        if (file == nullptr) return {"<cannot open>"};
        std::vector<char> buffer(size + 8, '#');
        while (dos_fgets(buffer.data(), size, file) != nullptr) {
            // The read stays inside the size it was given.
            EXPECT_EQ(buffer[size], '#');
            pieces.push_back(buffer.data());
        }
        EXPECT_EQ(dos_fclose(file), 0);
        return pieces;
    }

    std::vector<std::string> search(const char* pattern, uint16_t attributes = 0) {
        std::vector<std::string> names;
        DosFindData found{};
        for (int more = dos_find_first(pattern, attributes, &found); more == 1;
             more = dos_find_next(&found)) {
            names.push_back(found.name);
        }
        return names;
    }

    ScratchDirectory dir;
};

struct ReadCase {
    const char* name;
    std::string bytes;
    int size;
    std::vector<std::string> pieces;
};

TEST_F(DosFiles, TextModeReadsLikeTheLineRead) {
    const ReadCase cases[] = {
        {"crlf_reads_as_lf", "A\r\nB\r\n", 256, {"A\n", "B\n"}},
        {"lone_cr_stays", "A\rB\n", 256, {"A\rB\n"}},
        {"cr_at_end_of_file", "A\r", 256, {"A\r"}},
        {"cr_cr_lf", "A\r\r\n", 256, {"A\r\n"}},
        {"ctrl_z_ends_the_file",
         std::string("A\r\nB\x1A"
                     "C\r\n",
                     8),
         256,
         {"A\n", "B"}},
        {"ctrl_z_first",
         std::string("\x1A"
                     "A\n",
                     3),
         256,
         {}},
        {"long_line_in_pieces", "ABCDEFG\n", 4, {"ABC", "DEF", "G\n"}},
        {"crlf_after_a_full_piece", "AB\r\nC", 3, {"AB", "\n", "C"}},
        {"blank_lines", "\r\n\r\nX\n", 256, {"\n", "\n", "X\n"}},
        {"no_final_line_end", "AB", 256, {"AB"}},
        {"empty_file", "", 256, {}},
    };
    for (const ReadCase& c : cases) {
        dir.write("T.TXT", c.bytes);
        EXPECT_EQ(read_lines("T.TXT", c.size), c.pieces) << c.name;
    }
}

TEST_F(DosFiles, WritingTurnsLfIntoCrLfAndCreatesUpperCaseNames) {
    DosFile* file = dos_fopen("recover.log", "w");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dos_fputs("ONE\nTWO", file), 0);
    EXPECT_EQ(dos_fputs("\n", file), 0);
    EXPECT_EQ(dos_fclose(file), 0);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"RECOVER.LOG"});
    EXPECT_EQ(dir.read("RECOVER.LOG"), "ONE\r\nTWO\r\n");

    file = dos_fopen("Recover.Log", "a");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dos_fputs("3\n", file), 0);
    EXPECT_EQ(dos_fclose(file), 0);
    EXPECT_EQ(dir.read("RECOVER.LOG"), "ONE\r\nTWO\r\n3\r\n");

    // Truncating an existing file keeps its host name.
    dir.write("mixed.txt", "old");
    file = dos_fopen("MIXED.TXT", "w");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dos_fclose(file), 0);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"RECOVER.LOG", "mixed.txt"}));
    EXPECT_EQ(dir.read("mixed.txt"), "");
}

TEST_F(DosFiles, DosPathsFindHostFilesWithoutRegardToCase) {
    dir.make_directory("Fw/Old");
    dir.write("Fw/Old/v34100ds.s37", "S7\n");
    std::string absolute = "C:" + dir.path() + "/FW/OLD/V34100DS.S37";
    for (char& c : absolute) {
        if (c == '/') c = '\\';
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const char* found[] = {"FW\\OLD\\V34100DS.S37",
                           "fw\\old\\v34100ds.s37",
                           "C:FW\\OLD\\V34100DS.S37",
                           "c:fw\\old\\V34100DS.s37",
                           "FW/OLD/V34100DS.S37",
                           "FW\\\\OLD\\V34100DS.S37",
                           ".\\FW\\..\\FW\\OLD\\V34100DS.S37",
                           absolute.c_str()};
    for (const char* path : found) {
        EXPECT_EQ(dos_file_exists(path), 1) << path;
        EXPECT_EQ(read_lines(path, 256), std::vector<std::string>{"S7\n"}) << path;
    }
    const char* missing[] = {"D:FW\\OLD\\V34100DS.S37",
                             "A:\\V34100DS.S37",
                             "FW\\V34100DS.S37",
                             "FW\\OLD",
                             "FW\\OLD\\",
                             "",
                             "FW\\OLD\\V34100DS.S3",
                             "NOWHERE\\V34100DS.S37"};
    for (const char* path : missing) {
        EXPECT_EQ(dos_file_exists(path), 0) << path;
        EXPECT_EQ(dos_fopen(path, "r"), nullptr) << path;
    }
    // A file created in a directory that is there goes into it; elsewhere there is nothing to do.
    DosFile* file = dos_fopen("fw\\old\\new.txt", "w");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dos_fclose(file), 0);
    EXPECT_TRUE(dir.exists("Fw/Old/NEW.TXT"));
    EXPECT_EQ(dos_fopen("NOWHERE\\NEW.TXT", "w"), nullptr);
    EXPECT_EQ(dos_fopen("FW", "w"), nullptr);
    EXPECT_EQ(dos_fopen("D:NEW.TXT", "w"), nullptr);
}

TEST_F(DosFiles, ReplaceDeleteAndExistence) {
    dir.write("ORVENTUP.TMP", "new");
    dir.write("orventup.log", "old");
    EXPECT_EQ(dos_file_replace("ORVENTUP.TMP", "ORVENTUP.LOG"), 1);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"orventup.log"});
    EXPECT_EQ(dir.read("orventup.log"), "new");
    EXPECT_EQ(dos_file_replace("ORVENTUP.TMP", "ORVENTUP.LOG"), 0);
    EXPECT_EQ(dos_file_replace("ORVENTUP.LOG", "B.LOG"), 1);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"B.LOG"});

    dir.make_directory("SUB");
    EXPECT_EQ(dos_file_exists("SUB"), 0);
    EXPECT_EQ(dos_file_delete("SUB"), 0);
    EXPECT_EQ(dos_file_delete("b.log"), 1);
    EXPECT_EQ(dos_file_delete("b.log"), 0);
    EXPECT_EQ(dos_file_exists("B.LOG"), 0);
}

TEST_F(DosFiles, FindListsOrdinaryFilesWithShortNamesMatchingTheWildcard) {
    for (const char* name : {"V34100DS.S37", "v34121ds.s37", "V34ABCDS.S37", "V34100DP.S37",
                             "LONGNAME123.S37", "V34100DS.S37.BAK", ".V34100DS", "V34 00DS.S37",
                             "AMD_DS14.S37", "README", "A.TOOLONG", "NOEXT."}) {
        dir.write(name, "S7");
    }
    dir.make_directory("V34999DS.S37");
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"V34???DS.S37", {"V34100DS.S37", "V34121DS.S37", "V34ABCDS.S37"}},
        {"v34???dp.s37", {"V34100DP.S37"}},
        {"*.*",
         {"AMD_DS14.S37", "README", "V34100DP.S37", "V34100DS.S37", "V34121DS.S37",
          "V34ABCDS.S37"}},
        {"*", {"README"}},
        {"V34*.S37", {"V34100DP.S37", "V34100DS.S37", "V34121DS.S37", "V34ABCDS.S37"}},
        {"V341??D?.*", {"V34100DP.S37", "V34100DS.S37", "V34121DS.S37"}},
        {"AMD_DS14.S37", {"AMD_DS14.S37"}},
        {"AMD_DS14", {}},
        {"README.*", {"README"}},
        {"V34?.S37", {}},
        {"????????.???",
         {"AMD_DS14.S37", "README", "V34100DP.S37", "V34100DS.S37", "V34121DS.S37",
          "V34ABCDS.S37"}},
        {"NOTHING.*", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(search(c.pattern), c.names) << c.pattern;
    EXPECT_EQ(search("V34*.S37", 0x10),
              (std::vector<std::string>{"V34100DP.S37", "V34100DS.S37", "V34121DS.S37",
                                        "V34999DS.S37", "V34ABCDS.S37"}));
}

TEST_F(DosFiles, FindReportsSizeAttributesAndKeepsSearchesApart) {
    dir.write("A1.S37", "12345");
    dir.write("A2.S37", "1");
    dir.write("B1.S37", "1");
    DosFindData a{}, b{};
    ASSERT_EQ(dos_find_first("A?.S37", 0, &a), 1);
    EXPECT_STREQ(a.name, "A1.S37");
    EXPECT_EQ(a.size, 5u);
    EXPECT_EQ(a.attributes, 0x20);
    EXPECT_GE(a.date >> 9, 40);  // a year after 2020
    // A second search does not disturb the first.
    ASSERT_EQ(dos_find_first("B?.S37", 0, &b), 1);
    EXPECT_EQ(dos_find_next(&b), 0);
    ASSERT_EQ(dos_find_next(&a), 1);
    EXPECT_STREQ(a.name, "A2.S37");
    EXPECT_EQ(dos_find_next(&a), 0);
    EXPECT_EQ(dos_find_first("C?.S37", 0, &a), 0);
}

TEST_F(DosFiles, FailedWritesAreReported) {
    // Files may grow to 8 bytes: what goes beyond fails as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 8;
    setrlimit(RLIMIT_FSIZE, &small);
    DosFile* file = dos_fopen("FULL.TXT", "w");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dos_fputs("0123456789\n", file), 0);  // still buffered
    EXPECT_EQ(dos_fclose(file), -1);

    file = dos_fopen("FULL.TXT", "w");
    ASSERT_NE(file, nullptr);
    std::string big(1 << 16, 'x');
    EXPECT_EQ(dos_fputs(big.c_str(), file), -1);
    EXPECT_EQ(dos_fclose(file), -1);
    setrlimit(RLIMIT_FSIZE, &saved);

    // Writing to a file opened for reading is a failure, not a silent no-op.
    dir.write("R.TXT", "r");
    file = dos_fopen("R.TXT", "r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dos_fputs("x", file), -1);
    EXPECT_EQ(dos_fclose(file), 0);
    EXPECT_EQ(dir.read("R.TXT"), "r");
}

// A device, a FIFO or a socket under a file's name is no file: the search does not list it, and it
// cannot be opened (without waiting for a FIFO's writer, or reading a device without end). A link
// to a file is that file.
TEST_F(DosFiles, OnlyFilesAreOpened) {
    const std::string here = dir.path() + "/";
    ASSERT_EQ(::mkfifo((here + "FIFO.S37").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", (here + "ZERO.S37").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (here + "NULL.S37").c_str()), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%sSOCK.S37", here.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    dir.write("FILE.S37", "S70500000000FA\r\n");
    ASSERT_EQ(::symlink("FILE.S37", (here + "LINK.S37").c_str()), 0);

    for (const char* name : {"FIFO.S37", "ZERO.S37", "NULL.S37", "SOCK.S37", "C:\\DEV\\ZERO"}) {
        EXPECT_EQ(dos_fopen(name, "r"), nullptr) << name;
        EXPECT_EQ(dos_fopen(name, "a"), nullptr) << name;
        EXPECT_EQ(dos_file_exists(name), 0) << name;
    }
    EXPECT_EQ(search("*.S37"), (std::vector<std::string>{"FILE.S37", "LINK.S37"}));
    EXPECT_EQ(read_lines("LINK.S37", 64), std::vector<std::string>{"S70500000000FA\n"});
    ::close(sock);
}

// The unique file is new each time, in the directory asked for, and not made through a link.
TEST_F(DosFiles, UniqueFilesAreNewFilesOfTheirOwnNames) {
    dir.make_directory("SUB");
    char first[98] = "";
    char second[98] = "";
    DosFile* a = dos_create_unique("", first, sizeof first);
    DosFile* b = dos_create_unique("sub\\", second, sizeof second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::strlen(first), 8u) << first;
    EXPECT_EQ(std::string(second).substr(0, 4), "sub\\") << second;
    EXPECT_EQ(dos_fputs("one\n", a), 0);
    EXPECT_EQ(dos_fclose(a), 0);
    EXPECT_EQ(dos_fclose(b), 0);
    EXPECT_EQ(dir.read(first), "one\r\n");
    EXPECT_EQ(dir.list("SUB"), std::vector<std::string>{std::string(second + 4)});

    char none[98] = "";
    EXPECT_EQ(dos_create_unique("NOWHERE", none, sizeof none), nullptr);
    EXPECT_EQ(dos_create_unique("", none, 4), nullptr) << "the name does not fit";
}

// What a replace may take the place of: a file the user may write, a link (its target left as it
// is), or nothing; never a read-only file, a directory or a device.
TEST_F(DosFiles, ReplaceRespectsWhatItMayNotOverwrite) {
    const std::string here = dir.path() + "/";
    dir.write("READONLY.LOG", "kept");
    ASSERT_EQ(::chmod((here + "READONLY.LOG").c_str(), 0444), 0);
    dir.make_directory("DIR.LOG");
    ASSERT_EQ(::mkfifo((here + "FIFO.LOG").c_str(), 0644), 0);
    dir.write("TARGET", "target");
    ASSERT_EQ(::symlink("TARGET", (here + "LINK.LOG").c_str()), 0);
    dir.write("NEW", "new");
    for (const char* refused : {"READONLY.LOG", "DIR.LOG", "FIFO.LOG"})
        EXPECT_EQ(dos_file_replace("NEW", refused), 0) << refused;
    EXPECT_EQ(dir.read("READONLY.LOG"), "kept");
    EXPECT_EQ(dos_file_replace("NEW", "LINK.LOG"), 1);
    EXPECT_EQ(dir.read("LINK.LOG"), "new");
    EXPECT_EQ(dir.read("TARGET"), "target");
    struct stat st;
    ASSERT_EQ(::lstat((here + "LINK.LOG").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(DosFiles, ResetClosesEveryOpenFileWithItsDataStored) {
    DosFile* file = dos_fopen("A.TXT", "w");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dos_fputs("kept\n", file), 0);
    ASSERT_NE(dos_fopen("A.TXT", "r"), nullptr);
    pc::dos_reset(pc::MachineOptions{});
    EXPECT_EQ(dir.read("A.TXT"), "kept\r\n");
}

// The power failure of the tests: what was synced stays, what was written since is lost (also
// what reached the host already, under whatever name it has now), and the process ends with its
// own exit code.
TEST_F(DosFiles, PowerFailureKeepsOnlyWhatWasSynced) {
    DosFile* synced = dos_fopen("SYNCED.TXT", "a");
    ASSERT_NE(synced, nullptr);
    ASSERT_EQ(dos_fputs("old\n", synced), 0);
    ASSERT_EQ(dos_fclose(synced), 0);
    int code = pc::run_process([&] {
        DosFile* appended = dos_fopen("SYNCED.TXT", "a");
        DosFile* fresh = dos_fopen("FRESH.TXT", "w");
        ASSERT_NE(appended, nullptr);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(dos_fputs("lost\n", appended), 0);
        // More than a buffer holds: most of it reaches the host file at once.
        EXPECT_EQ(dos_fputs(std::string(20000, 'x').c_str(), fresh), 0);
        EXPECT_EQ(dos_file_replace("FRESH.TXT", "MOVED.TXT"), 1);
        // The close flushes, and the power goes before the data is synced.
        pc::dos_power_failure_at(2);
        dos_fclose(appended);
        ADD_FAILURE() << "the process went on after the power failure";
    });
    EXPECT_EQ(code, pc::POWER_FAILURE_EXIT);
    EXPECT_EQ(dir.read("SYNCED.TXT"), "old\r\n");
    EXPECT_EQ(dir.read("MOVED.TXT").size(), 0u);
    // Nothing is left open for the next machine to close.
    pc::dos_reset(pc::MachineOptions{});
    EXPECT_EQ(dir.read("SYNCED.TXT"), "old\r\n");
    EXPECT_EQ(dir.read("MOVED.TXT").size(), 0u);
}

TEST(DosConsole, CollectsWhatTheProgramWrites) {
    pc::console_clear();
    console_write("\nONE");
    console_write("");
    console_write(" two\n");
    EXPECT_EQ(pc::console_output(), "\nONE two\n");
    pc::console_clear();
    EXPECT_EQ(pc::console_output(), "");
}

}  // namespace
