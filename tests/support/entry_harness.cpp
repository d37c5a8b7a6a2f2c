#include "support/entry_harness.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "apps/orventup-modem/modem_entry.h"
#include "apps/orventup/host_entry.h"
#include "pc/machine.h"
#include "support/startup_harness.h"

namespace test_support {
namespace {

// Standard input, output and error and the current directory of the run, given back to the test
// however the run ends.
class RunRedirection {
  public:
    // error_terminal: standard error is a pseudo-terminal (raw, so its bytes stay as written),
    // whose bytes go into orventup.err when the run ends.
    RunRedirection(const std::string& directory, const std::string& keys,
                   bool error_terminal = false) {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 0; fd < 3; ++fd)
            saved_[fd] = ::dup(fd);
        char here[4096];
        if (::getcwd(here, sizeof here) != nullptr) previous_ = here;
        if (::chdir(directory.c_str()) != 0) throw std::runtime_error("no directory " + directory);
        // The keys are all there before the run, and their end with them: the machine takes them
        // at its first halts, the same in every run.
        int keys_pipe[2];
        if (::pipe(keys_pipe) != 0 ||
            ::write(keys_pipe[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            throw std::runtime_error("no pipe for the keys");
        ::close(keys_pipe[1]);
        replace(0, keys_pipe[0]);
        replace(1, ::open("orventup.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!error_terminal) {
            replace(2, ::open("orventup.err", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
            return;
        }
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal for standard error");
        const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw;
        if (slave < 0 || ::tcgetattr(slave, &raw) != 0) throw std::runtime_error("no terminal");
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        replace(2, slave);
    }
    ~RunRedirection() {
        std::fflush(stdout);
        std::fflush(stderr);
        if (master_ >= 0) {
            ::fcntl(master_, F_SETFL, O_NONBLOCK);
            std::string bytes;
            char buffer[4096];
            for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;)
                bytes.append(buffer, static_cast<size_t>(n));
            ::close(master_);
            const int out = ::open("orventup.err", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out >= 0 && ::write(out, bytes.data(), bytes.size()) < 0) std::perror("write");
            if (out >= 0) ::close(out);
        }
        for (int fd = 0; fd < 3; ++fd) {
            ::dup2(saved_[fd], fd);
            ::close(saved_[fd]);
        }
        if (!previous_.empty() && ::chdir(previous_.c_str()) != 0) std::perror("chdir");
    }
    RunRedirection(const RunRedirection&) = delete;
    RunRedirection& operator=(const RunRedirection&) = delete;

  private:
    static void replace(int fd, int with) {
        if (with < 0) throw std::runtime_error("no file for the run's standard streams");
        ::dup2(with, fd);
        ::close(with);
    }

    int saved_[3] = {-1, -1, -1};
    int master_ = -1;
    std::string previous_;
};

}  // namespace

int run_host_entry(const std::string& directory, const std::vector<std::string>& args,
                   const std::string& keys, bool error_terminal) {
    pc::MachineOptions machine;  // virtual time
    machine.directory_lock = true;
    RunRedirection redirection(directory, keys, error_terminal);
    program_modules_reset();
    ProgramArgs argv(args, "orventup");
    return orventup_main(argv.argc(), argv.argv(), machine);
}

int run_modem_entry(const std::string& directory, const std::vector<std::string>& args) {
    RunRedirection redirection(directory, "");
    ProgramArgs argv(args, "orventup-modem");
    return orventup_modem_main(argv.argc(), argv.argv());
}

}  // namespace test_support
