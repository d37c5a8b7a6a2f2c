// Signal handling of the host display. The handlers do only what is safe in a signal handler:
// the put-backs of the other host devices, write() the prepared escape bytes, tcsetattr() the
// saved settings, then let the signal take its usual course (end the process, or dump core for a
// crash) with the default action.
#include "host/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "pc/bus.h"

namespace host {
namespace {

constexpr int MAX_GUARDED = 2;
constexpr size_t MAX_ESCAPE = 256;
constexpr int MAX_PUT_BACKS = 4;
constexpr size_t MAX_LAST_WORDS = 8192;

struct Guard {
    int fds[MAX_GUARDED] = {-1, -1};
    termios settings[MAX_GUARDED] = {};
    int count = 0;
    char escape[MAX_ESCAPE] = {};
    size_t escape_size = 0;
    int escape_fd = STDOUT_FILENO;
    bool handlers = false;
    void (*put_backs[MAX_PUT_BACKS])() = {};
};
Guard guard;

struct LastWords {
    char text[MAX_LAST_WORDS] = {};
    volatile sig_atomic_t size = 0;  // 0 while the text is being changed
};
LastWords last_words;
int resize_pipe[2] = {-1, -1};

struct Hangup {
    int pipe[2] = {-1, -1};  // written by the handler of a held SIGHUP
    volatile sig_atomic_t held = 0;
    bool taken = false;  // the handler has run: the display is headless for good
    std::function<void()> handler;
};
Hangup hangup;

void put_back() {
    if (guard.escape_size > 0) {
        ssize_t ignored = write(guard.escape_fd, guard.escape, guard.escape_size);
        (void)ignored;
    }
    // Last remembered first: when two descriptors are one terminal, the settings found first (the
    // shell's) are the ones that stay.
    for (int i = guard.count - 1; i >= 0; --i)
        tcsetattr(guard.fds[i], TCSAFLUSH, &guard.settings[i]);
}

// The other host devices first (the serial devices), then the terminal.
void put_back_all() {
    for (void (*other)() : guard.put_backs) {
        if (other != nullptr) other();
    }
    put_back();
    const size_t size = static_cast<size_t>(last_words.size);
    if (size > 0) {
        ssize_t ignored = write(STDERR_FILENO, last_words.text, size);
        (void)ignored;
    }
}

void on_end_signal(int number) {
    put_back_all();
    // SA_RESETHAND put the default action back and SA_NODEFER lets it act at once.
    raise(number);
}

void hangup_end_process() {
    put_back_all();
    signal(SIGHUP, SIG_DFL);
    raise(SIGHUP);
}

void on_hangup(int) {
    if (!hangup.held) {
        hangup_end_process();
        return;
    }
    const int saved = errno;
    const char byte = 1;
    ssize_t ignored = write(hangup.pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

void hangup_take() {
    char bytes[16];
    while (read(hangup.pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (hangup.taken) return;
    hangup.taken = true;
    if (hangup.handler) hangup.handler();
}

void on_resize(int) {
    const int saved = errno;
    const char byte = 1;
    ssize_t ignored = write(resize_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

void install_handlers() {
    if (guard.handlers) return;
    guard.handlers = true;
    struct sigaction action = {};
    action.sa_handler = on_end_signal;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGTERM, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(number, &action, nullptr);
}

}  // namespace

void terminal_guard_settings(int fd, const termios& found) {
    for (int i = 0; i < guard.count; ++i) {
        if (guard.fds[i] == fd) return;
    }
    if (guard.count == MAX_GUARDED) return;
    guard.fds[guard.count] = fd;
    guard.settings[guard.count] = found;
    ++guard.count;
    install_handlers();
}

void terminal_guard_escape(const std::string& text, int fd) {
    guard.escape_fd = fd;
    guard.escape_size = text.size() < MAX_ESCAPE ? text.size() : 0;
    std::memcpy(guard.escape, text.data(), guard.escape_size);
}

void signal_guard_add(void (*put_back)()) {
    for (void (*&slot)() : guard.put_backs) {
        if (slot == put_back) break;
        if (slot == nullptr) {
            slot = put_back;
            break;
        }
    }
    install_handlers();
}

void signal_last_words(const std::string& text) {
    last_words.size = 0;
    const size_t size = text.size() < MAX_LAST_WORDS ? text.size() : MAX_LAST_WORDS;
    std::memcpy(last_words.text, text.data(), size);
    last_words.size = static_cast<sig_atomic_t>(size);
    if (size > 0) install_handlers();
}

void terminal_guard_release() {
    put_back();
    guard.count = 0;
    guard.escape_size = 0;
}

void hangup_watch_start(std::function<void()> handler) {
    hangup.handler = std::move(handler);
    hangup.taken = false;
    if (hangup.pipe[0] < 0) {
        if (pipe2(hangup.pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        struct sigaction action = {};
        action.sa_handler = on_hangup;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGHUP, &action, nullptr);
    }
    pc::host_fd_watch(hangup.pipe[0], POLLIN, [](short) { hangup_take(); });
}

void hangup_hold(bool on) {
    hangup.held = on ? 1 : 0;
}

void hangup_report() {
    if (!hangup.held) {
        if (!hangup.taken) hangup_end_process();
        return;
    }
    hangup_take();
}

int resize_signal_fd() {
    if (resize_pipe[0] < 0) {
        if (pipe2(resize_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
        struct sigaction action = {};
        action.sa_handler = on_resize;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGWINCH, &action, nullptr);
    }
    return resize_pipe[0];
}

void resize_signal_drain() {
    char bytes[64];
    while (read(resize_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace host
