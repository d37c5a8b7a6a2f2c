// The files a host option names for the user: what cannot be written is refused before the run
// with its reason, a run refused at its start leaves no file of its own, a failure is told once,
// and a reader that does not keep up loses whole writes, never a part of one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/user_file.h"
#include "support/process_harness.h"

namespace {

using test_support::ScratchDirectory;

class UserFile : public ::testing::Test {
  protected:
    void SetUp() override { dir.enter(); }
    void TearDown() override {
        host::user_files_abandon();
        host::user_file_failures_take();
    }
    ScratchDirectory dir;
};

TEST_F(UserFile, WhatCannotBeWrittenIsRefusedWithItsReason) {
    ASSERT_EQ(::mkfifo("fifo", 0644), 0);
    dir.make_directory("folder");
    struct Case {
        const char* path;
        std::string reason;
    };
    const Case cases[] = {
        {"fifo", "a FIFO that no process reads"},
        {"folder", std::strerror(EISDIR)},
        {"no/such/dir/log", std::strerror(ENOENT)},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(host::user_file_prepare(c.path, error)) << c.path;
        EXPECT_EQ(error, c.reason) << c.path;
    }
}

// The file prepared is the one taken; a run refused before its start removes the file it
// created, never one that was there.
TEST_F(UserFile, PreparedDescriptorIsTakenAndAbandonRemovesOnlyWhatItCreated) {
    dir.write("old.log", "kept\n");
    std::string error;
    ASSERT_TRUE(host::user_file_prepare("old.log", error)) << error;
    ASSERT_TRUE(host::user_file_prepare("new.log", error)) << error;
    EXPECT_TRUE(dir.exists("new.log"));
    host::user_files_abandon();
    EXPECT_FALSE(dir.exists("new.log"));
    EXPECT_EQ(dir.read("old.log"), "kept\n");

    ASSERT_TRUE(host::user_file_prepare("report", error)) << error;
    const int fd = host::user_file_open("report");
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(host::user_file_write(fd, "report", "the report", "{\"passes\":1}\n", true));
    host::user_files_abandon();  // taken: no longer the preparing's to remove
    ::close(fd);
    EXPECT_EQ(dir.read("report"), "{\"passes\":1}\n");
}

// Each file's failure is told once, by what it is, its path and the reason; the next run's again.
TEST_F(UserFile, FailureIsToldOnceAndTheNextRunsAgain) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    dir.write("gone", "");
    const int gone = ::open("gone", O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(gone, 0);
    ASSERT_EQ(::unlink("gone"), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(host::user_file_write(full, "/dev/full", "the screen log", "a line\n", false));
        EXPECT_FALSE(host::user_file_write(gone, "gone", "the report", "a line\n", true));
    }
    EXPECT_EQ(host::user_file_failures_take(),
              (std::vector<std::string>{
                  "the screen log /dev/full could not be written: " + std::string(strerror(ENOSPC)),
                  "the report gone could not be written: " + std::string(strerror(ENOENT))}));
    EXPECT_TRUE(host::user_file_failures_take().empty());
    EXPECT_FALSE(host::user_file_write(full, "/dev/full", "the screen log", "a line\n", false));
    EXPECT_EQ(host::user_file_failures_take().size(), 1u);
    ::close(full);
    ::close(gone);
}

// A reader behind on a descriptor that does not wait (a pipe of four pages here): a write taken
// in part has its rest go first at the next write, what comes while that rest cannot go is
// dropped whole, and how many is told once. The reader sees whole writes only, but for the last
// one taken in part when the writing ends with its rest still held back.
TEST_F(UserFile, SlowReaderLosesWholeWritesAndIsToldHowMany) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    const int size = ::fcntl(ends[1], F_SETPIPE_SZ, 16384);
    ASSERT_GE(size, 16384);
    // A pipe keeps its bytes in pages and takes a part of a write longer than PIPE_BUF into the
    // pages it has free: a leaves one free, b fills it and keeps a rest longer than a page.
    const size_t page = 4096;
    const std::string a(2 * page + 99, 'a'), b(12000, 'b'), c(10, 'c'), d(10, 'd'),
        e(static_cast<size_t>(size), 'e');
    auto write = [&](const std::string& entry) {
        return host::user_file_write(ends[1], "pipe", "the screen log", entry + "\n", false);
    };
    auto drain = [&] {
        std::string got;
        char buffer[8192];
        ssize_t n;
        while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0)
            got.append(buffer, static_cast<size_t>(n));
        return got;
    };
    EXPECT_TRUE(write(a));
    EXPECT_TRUE(write(b)) << "taken in part: its rest is kept";
    EXPECT_FALSE(write(c)) << "the rest cannot go: dropped whole";
    std::string seen = drain();
    EXPECT_TRUE(write(d)) << "the rest of b first, then d";
    seen += drain();
    EXPECT_EQ(seen, a + "\n" + b + "\n" + d + "\n");
    EXPECT_EQ(host::user_file_failures_take(),
              std::vector<std::string>{
                  "the screen log pipe: 1 write dropped whole, its reader did not keep up"});
    EXPECT_TRUE(write(e));
    EXPECT_FALSE(write(c));
    host::user_file_done(ends[1]);  // the rest of e cannot go either
    EXPECT_EQ(host::user_file_failures_take(),
              std::vector<std::string>{
                  "the screen log pipe: 2 writes dropped whole, its reader did not keep up"});
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
