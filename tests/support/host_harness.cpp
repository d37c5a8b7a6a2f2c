#include "support/host_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "virtual_modem/report.h"
#include "virtual_modem/samples.h"
#include "virtual_modem/vmodem.h"

namespace test_support {
namespace {

// Limit for one poll, not for a whole line: each chunk that arrives starts it anew.
constexpr int LINE_PATIENCE_MS = 10000;

std::vector<char*> argv_of(const char* binary, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

std::string field(const std::string& text, const std::string& name) {
    size_t at = text.find("\n" + name + ": ");
    if (at == std::string::npos) return "";
    // Three more than the name, for the newline, colon and space: in "\nmode: A\n" the name is
    // found at 0 and the value starts at 7.
    at += name.size() + 3;
    return text.substr(at, text.find('\n', at) - at);
}

}  // namespace

ModemProcess::ModemProcess(const std::string& directory, const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> argv = argv_of(ORVENTUP_MODEM_BINARY, args);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // A test that dies leaves no modem behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // _exit ends the forked copy without running the test program's exit handlers or flushing
        // its buffers a second time.
        if (chdir(directory.c_str()) != 0) _exit(127);
        execv(ORVENTUP_MODEM_BINARY, argv.data());
        _exit(127);
    }
    // If the parent kept this write end, read would never report the end of the stream after the
    // modem has gone.
    close(fds[1]);
    out_ = fds[0];
    path_ = read_line();
}

ModemProcess::~ModemProcess() {
    if (pid_ > 0) stop();
    if (out_ >= 0) close(out_);
}

// Returns "" on a time-out, at the end of the stream and on an error, just as for an empty line.
// Bytes past the newline stay in buffered_ for the next call.
std::string ModemProcess::read_line() {
    for (;;) {
        size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, LINE_PATIENCE_MS) <= 0) return "";
        char chunk[1024];
        ssize_t got = read(out_, chunk, sizeof chunk);
        if (got <= 0) return "";
        buffered_.append(chunk, static_cast<size_t>(got));
    }
}

ModemReport ModemProcess::read_report() {
    ModemReport report;
    std::string line;
    do {
        line = read_line();
    } while (!line.empty() && line.rfind("report at ", 0) != 0);
    report.text = line + "\n";
    for (int i = 0; i < 7; ++i)
        report.text += read_line() + "\n";
    std::string text = "\n" + report.text;
    report.version = field(text, "version");
    report.mode = field(text, "mode");
    report.flash = field(text, "flash");
    report.hash = field(text, "hash");
    report.bootstrap = field(text, "bootstrap");
    std::string records = field(text, "records"), erases = field(text, "erases");
    report.records = records.empty() ? -1 : std::stoi(records);
    report.erases = erases.empty() ? -1 : std::stoi(erases);
    return report;
}

ModemReport ModemProcess::report() {
    if (pid_ <= 0) return {};
    kill(pid_, SIGUSR1);
    return read_report();
}

ModemReport ModemProcess::swap_out() {
    if (pid_ <= 0) return {};
    kill(pid_, SIGUSR2);
    return read_report();
}

void ModemProcess::swap_in() {
    if (pid_ <= 0) return;
    kill(pid_, SIGUSR2);
    std::string line;
    do {
        line = read_line();
    } while (!line.empty() && line.rfind("unit inserted at ", 0) != 0);
}

ModemReport ModemProcess::stop(int* code) {
    if (pid_ <= 0) return {};
    kill(pid_, SIGTERM);
    ModemReport last = read_report();
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (code != nullptr) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return last;
}

int ModemProcess::exit_code() {
    int status = 0;
    for (int i = 0; i < 100 && pid_ > 0; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        pause_briefly();
    }
    return -1;
}

void ModemProcess::pause_briefly() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

OrventupProcess::OrventupProcess(const std::string& directory, const std::vector<std::string>& args,
                                 bool drop_privileges, bool null_input, const char* binary)
    : directory_(directory) {
    std::vector<char*> argv = argv_of(binary, args);
    int keys[2];
    if (pipe(keys) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ != 0) {
        close(keys[0]);
        keys_ = keys[1];
        return;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (chdir(directory.c_str()) != 0) _exit(127);
    close(keys[1]);
    int out = open("orventup.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open("orventup.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null_input ? open("/dev/null", O_RDONLY) : keys[0], 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const std::string& arg : args) {
        if (arg != "--events=3") continue;
        const int events = open("orventup.events", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(events, 3);
        if (events != 3) close(events);
    }
    if (drop_privileges && geteuid() == 0) {
        // Root as a user is: refused by file modes and by another program's exclusive open.
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_SYS_ADMIN})
            prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
    }
    execv(binary, argv.data());
    _exit(127);
}

std::vector<pid_t> OrventupProcess::children() const {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr || pid_ <= 0) return found;
    while (const dirent* entry = readdir(proc)) {
        const long pid = std::strtol(entry->d_name, nullptr, 10);
        if (pid <= 0) continue;
        std::FILE* stat =
            std::fopen(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), "r");
        if (stat == nullptr) continue;
        char text[512] = {};
        const size_t n = std::fread(text, 1, sizeof text - 1, stat);
        std::fclose(stat);
        // pid (name) state ppid ...: the name may hold blanks, so the fields after its ')'.
        const char* close = std::strrchr(text, ')');
        char state = 0;
        long parent = 0;
        if (n > 0 && close != nullptr && std::sscanf(close + 1, " %c %ld", &state, &parent) == 2 &&
            parent == pid_ && state != 'Z')
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return found;
}

OrventupProcess::~OrventupProcess() {
    kill_dead();
    if (keys_ >= 0) close(keys_);
}

bool OrventupProcess::file_shows(const std::string& name, const std::string& text, int seconds) {
    // Twenty looks a second, each reading the whole file anew. The text is sought before running()
    // is asked, so output left by a program that ended earlier still counts.
    for (int i = 0; i < seconds * 20; ++i) {
        std::ifstream file(directory_ + "/" + name, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
        if (content.find(text) != std::string::npos) return true;
        if (!running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A partial write counts as failure. SIGPIPE stays ignored for the whole test process afterwards,
// and the :: is needed because the member signal() hides the library function.
bool OrventupProcess::type(const std::string& keys) {
    // A program that has ended takes no keys; that is no reason for the test to die of SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    return write(keys_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

void OrventupProcess::end_input() {
    if (keys_ >= 0) close(keys_);
    keys_ = -1;
}

void OrventupProcess::signal(int number) {
    if (pid_ > 0) kill(pid_, number);
}

int OrventupProcess::end_signal() const {
    return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
}

// More than a question: it reaps an ended child and stores the status that wait() and end_signal()
// read.
bool OrventupProcess::running() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
}

int OrventupProcess::wait(int seconds) {
    for (int i = 0; i < seconds * 20 && running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (running()) {
        kill_dead();
        return -1;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void OrventupProcess::send_signal(int number) {
    if (pid_ > 0) kill(pid_, number);
}

// A child that ended by itself but was not yet waited for keeps its own status, since SIGKILL no
// longer changes it.
void OrventupProcess::kill_dead() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    pid_ = -1;
}

long OrventupProcess::resident_kib() const {
    if (pid_ <= 0) return -1;
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

std::string file_hash(const std::string& path) {
    const vmodem::ModemConfig config;
    uint64_t hash = 0;
    std::string error;
    // A failure comes back as the error text in place of the hash, so a failed comparison can show
    // the reason.
    if (!vmodem::file_flash_hash(path, config.flash_base, config.flash_size, hash, error))
        return error;
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, hash);
    return text;
}

void expect_upgraded(const ModemReport& report, const std::string& directory,
                     const std::string& firmware, int records) {
    EXPECT_EQ(report.version, firmware) << report.text;
    EXPECT_EQ(report.mode, "command") << report.text;
    EXPECT_EQ(report.records, records - 1) << report.text;
    EXPECT_EQ(report.hash, file_hash(directory + "/" + vmodem::firmware_file_name(firmware)))
        << report.text;
}

}  // namespace test_support
