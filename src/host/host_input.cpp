// Escape needs a deadline: a terminal sends an arrow as ESC [ B in one burst, so an ESC with
// nothing behind it for ESCAPE_WAIT is the Escape key itself.
#include "host/host_input.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

#include "host/key_decoder.h"
#include "host/signals.h"
#include "pc/keyboard.h"

namespace host {
namespace {

constexpr pc::Time ESCAPE_WAIT = 25 * pc::NANOS_PER_MILLI;
// The pause of a typist at a pipe before each key it types.
constexpr pc::Time PIPE_THINK = 100 * pc::NANOS_PER_MILLI;

struct HostInput {
    int fd = -1;
    bool terminal = false;
    std::vector<uint8_t> pending;  // the start of a sequence not yet complete
    pc::EventId deadline = 0;
    bool deadline_set = false;
};
HostInput input;

// Ctrl-Z as a terminal in its own mode would take it: the terminal keeps our keys raw, so the
// suspend that the terminal would have made of it is made here. It does what SIGTSTP from
// outside does (the terminal library gives the terminal back; fg redraws the screen), at any
// moment: a loader in the modem waits for its next record, and the upload goes on when the
// program comes back, as after a stop from another terminal.
constexpr uint8_t CTRL_Z = 0x1A;

void deliver(const std::vector<pc::KeyStroke>& keys) {
    for (pc::KeyStroke key : keys) {
        if (input.terminal && key.ascii == CTRL_Z) {
            ::raise(SIGTSTP);
            continue;
        }
        if (input.terminal) {
            keyboard_push(key);  // a full buffer loses it, as on the PC
        } else {
            pc::typist_queue({key, {}});
        }
    }
}

void decode(bool complete) {
    std::vector<pc::KeyStroke> keys;
    const size_t used = key_decode(input.pending.data(), input.pending.size(), complete, keys);
    input.pending.erase(input.pending.begin(), input.pending.begin() + used);
    deliver(keys);
}

void deadline_cancel() {
    if (input.deadline_set) pc::event_cancel(input.deadline);
    input.deadline_set = false;
}

void readable(short revents) {
    uint8_t bytes[256];
    const ssize_t got =
        (revents & (POLLIN | POLLHUP | POLLERR)) ? read(input.fd, bytes, sizeof bytes) : 0;
    deadline_cancel();
    if (got <= 0) {  // end of the pipe or file, or the terminal hung up
        decode(true);
        pc::host_fd_unwatch(input.fd);
        input.fd = -1;
        pc::keyboard_input_end();
        if (input.terminal) hangup_report();
        return;
    }
    input.pending.insert(input.pending.end(), bytes, bytes + got);
    decode(false);
    if (input.pending.empty()) return;
    input.deadline_set = true;
    input.deadline = pc::event_at(pc::now() + ESCAPE_WAIT, [] {
        input.deadline_set = false;
        decode(true);
    });
}

bool raw_input(int fd) {
    termios found;
    if (tcgetattr(fd, &found) != 0) return false;
    terminal_guard_settings(fd, found);
    termios raw = found;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Output keeps its processing, so that lines written before the screen is taken over still
    // start at the left margin.
    if (tcsetattr(fd, TCSANOW, &raw) != 0) return false;
    termios applied;
    return tcgetattr(fd, &applied) == 0 && (applied.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

}  // namespace

bool host_keys_start(int fd) {
    input = HostInput{};
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {  // no input at all
        pc::keyboard_input_end();
        return false;
    }
    input.terminal = isatty(fd) != 0;
    if (input.terminal) {
        raw_input(fd);
    } else {
        // A pipe, a socket, a file or a device such as /dev/null: its bytes are typed as keys,
        // and its end is the end of the keyboard.
        pc::typist_start(PIPE_THINK);
    }
    input.fd = fd;
    pc::host_fd_watch(fd, POLLIN, readable);
    return true;
}

void host_keys_stop() {
    deadline_cancel();
    if (input.fd >= 0) pc::host_fd_unwatch(input.fd);
    input.fd = -1;
}

}  // namespace host
