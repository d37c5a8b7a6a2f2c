#include "support/child_runs.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "host/screen_log.h"

extern char** environ;

namespace bench {

Child child_start(const std::vector<std::string>& args, bool take_output) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int pipe_fds[2] = {-1, -1};
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copy on 1 stays open.
    // Without a pipe, out is -1.
    if (take_output && ::pipe2(pipe_fds, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    Child child;
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With this end still open here, first_line would not see the end of output when the child
    // exits.
    if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
    child.out = pipe_fds[0];
    return child;
}

std::string first_line(int fd) {
    std::string line;
    char c;
    // One byte at a time, so nothing after the newline is lost to a later reader.
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

UpgradeMarks marks_from_screen_log(const std::string& path) {
    UpgradeMarks marks;
    std::ifstream in(path);
    std::string line, snapshot;
    pc::Time at = 0;
    auto look = [&] {
        if (snapshot.empty()) return;
        if (marks.begin == pc::TIME_NEVER) {
            if (snapshot.find(BEGIN_TEXT) != std::string::npos) marks.begin = at;
        } else if (marks.end == pc::TIME_NEVER && snapshot.find(END_TEXT) != std::string::npos) {
            marks.end = at;
        }
    };
    while (std::getline(in, line)) {
        unsigned long long seconds = 0, millis = 0;
        if (std::sscanf(line.c_str(), "--- screen at %llu.%llu s", &seconds, &millis) == 2) {
            look();
            snapshot.clear();
            at = pc::Time(seconds) * pc::NANOS_PER_SECOND + pc::Time(millis) * pc::NANOS_PER_MILLI -
                 host::SCREEN_LOG_SETTLE_MILLIS * pc::NANOS_PER_MILLI;
        } else {
            snapshot += line + "\n";
        }
    }
    look();
    return marks;
}

}  // namespace bench
