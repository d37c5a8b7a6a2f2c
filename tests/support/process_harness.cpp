/*
 * Gives tests a temporary directory to work in and runs the orventup binary there as a child
 * process, returning its standard output and exit code. A ScratchDirectory owns its directory from
 * constructor to destructor, and its file methods join names to the stored path instead of relying
 * on the current directory. The two time functions recognise ISO times in a log by their shape
 * alone and cut them out.
 */
#include "support/process_harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

ScratchDirectory::ScratchDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp. mkdtemp replaces the six X's in place,
    // so pattern holds the real path afterwards.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ORXXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    // previous_directory_ is empty when enter() was not called, and then the current directory is
    // left alone.
    if (!previous_directory_.empty() && ::chdir(previous_directory_.c_str()) != 0) {
        // The test is over either way; the directory is still removed below.
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the test process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::enter() {
    // Only the first call records where to return to; a second one would otherwise store the
    // scratch directory itself.
    if (previous_directory_.empty()) previous_directory_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
}

void ScratchDirectory::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + name);
}

std::string ScratchDirectory::read(const std::string& name) const {
    // A file that cannot be opened reads as an empty string; exists() tells the two apart.
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ScratchDirectory::exists(const std::string& name) const {
    return std::filesystem::exists(path_ + "/" + name);
}

void ScratchDirectory::make_directory(const std::string& name) const {
    std::filesystem::create_directories(path_ + "/" + name);
}

std::vector<std::string> ScratchDirectory::list(const std::string& below) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_ + "/" + below)) {
        names.push_back(entry.path().filename());
    }
    // directory_iterator promises no order, so sorting is what makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

bool iso_utc_time(const std::string& text) {
    const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A d in shape asks for a digit and every other character must match itself. Values are
        // not range-checked: month 99 passes.
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

std::string without_times_of_day(const std::string& log) {
    std::string out;
    size_t at = 0;
    for (size_t comma = log.find(", ", at); comma != std::string::npos;
         comma = log.find(", ", at)) {
        // A time is dropped together with the ", " before it: "1.500 s, 2026-12-25T12:40:01.234Z
        // ---" becomes "1.500 s ---". A separator with no time behind it is copied, and the search
        // goes on after it.
        const bool time = iso_utc_time(log.substr(comma + 2, ISO_UTC_TIME_SIZE));
        out += log.substr(at, comma - at);
        at = time ? comma + 2 + ISO_UTC_TIME_SIZE : comma;
        if (!time) {
            out += ", ";
            at += 2;
        }
    }
    return out + log.substr(at);
}

ProcessResult run_orventup(const std::string& directory, const std::vector<std::string>& args) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(pipe_fds[1], 1);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        // Exit code 127 stands for a failed chdir as well as a failed exec. _exit leaves the
        // stream buffers copied from the parent unflushed.
        if (::chdir(directory.c_str()) != 0) ::_exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(ORVENTUP_BINARY));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(ORVENTUP_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    ProcessResult result;
    char chunk[4096];
    ssize_t n;
    // Reading to the end comes before waitpid, because a child that fills the pipe would block
    // while the parent waited for it. The end is seen only because the parent has closed its own
    // write end.
    while ((n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0)
        result.out.append(chunk, n);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status and gives -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace test_support
