#include "virtual_modem/modem_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "host/shown_text.h"
#include "virtual_modem/pty_line.h"
#include "virtual_modem/report.h"

namespace vmodem {
namespace {

Time monotonic_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return Time(t.tv_sec) * NANOS_PER_SECOND + Time(t.tv_nsec);
}

// The signals the loop takes as events; they are blocked otherwise, so none is lost between
// two waits.
int signals_open() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2})
        sigaddset(&set, signal);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
    ::signal(SIGPIPE, SIG_IGN);  // a reader of the reports that went away is no reason to end
    return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

void print_report(std::FILE* out, const VirtualModem& modem, Time at) {
    std::fprintf(out, "report at %llu.%03llu s\n%s",
                 static_cast<unsigned long long>(at / NANOS_PER_SECOND),
                 static_cast<unsigned long long>(at % NANOS_PER_SECOND / NANOS_PER_MILLI),
                 modem_report(modem).c_str());
    std::fflush(out);
}

bool link_make(const std::string& link, const std::string& target) {
    struct stat st;
    // An earlier run's link is replaced; anything else at that path is not ours to remove.
    if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(link.c_str());
    return symlink(target.c_str(), link.c_str()) == 0;
}

class Loop {
  public:
    Loop(const ModemConfig& config, std::FILE* out) : modem_(config), config_(config), out_(out) {}
    int run(const ModemProcessSettings& settings);

  private:
    Time elapsed() const { return monotonic_now() - start_; }
    timespec* time_out(timespec& t) const;
    bool signal_taken();  // false when the signal ends the run
    void received();
    void trace(char what, uint8_t byte, Time at);
    // SIGUSR2: the unit is taken off the line, or a fresh one put on it.
    void unit_swapped();

    VirtualModem modem_;  // the unit on the line; while removed, the last one that was
    bool removed_ = false;
    ModemConfig config_;  // what a fresh unit starts with
    std::string link_;
    std::string far_path_;
    PtyLine line_;
    enum class FloodAfter { waiting, flooding, over } flood_after_ = FloodAfter::waiting;
    int signals_ = -1;
    std::FILE* out_;
    std::FILE* trace_ = nullptr;
    int refusals_traced_ = 0;
    Time start_ = monotonic_now();
};

void Loop::trace(char what, uint8_t byte, Time at) {
    if (trace_ == nullptr) return;
    std::fprintf(trace_, "%c %llu %02X\n", what, static_cast<unsigned long long>(at), byte);
}

timespec* Loop::time_out(timespec& t) const {
    Time due = removed_ ? NEVER : modem_.next_event_time();
    if (due == NEVER) return nullptr;
    Time now = elapsed();
    Time wait = due > now ? due - now : 0;
    t.tv_sec = static_cast<time_t>(wait / NANOS_PER_SECOND);
    t.tv_nsec = static_cast<long>(wait % NANOS_PER_SECOND);
    return &t;
}

bool Loop::signal_taken() {
    signalfd_siginfo info{};
    bool go_on = true;
    while (read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGUSR2) {
            unit_swapped();
            continue;
        }
        if (removed_) std::fprintf(out_, "no unit on the line; the last one:\n");
        print_report(out_, modem_, elapsed());
        if (info.ssi_signo != SIGUSR1) go_on = false;
    }
    return go_on;
}

void Loop::unit_swapped() {
    const Time at = elapsed();
    const auto seconds = static_cast<unsigned long long>(at / NANOS_PER_SECOND);
    const auto millis = static_cast<unsigned long long>(at % NANOS_PER_SECOND / NANOS_PER_MILLI);
    if (!removed_) {
        // What the unit taken away holds, then silence on the line (and no device at the link).
        // The link goes first: whoever reads the report finds the device gone already.
        removed_ = true;
        if (!link_.empty()) unlink(link_.c_str());
        std::fprintf(out_, "unit removed at %llu.%03llu s\n", seconds, millis);
        print_report(out_, modem_, at);
        return;
    }
    removed_ = false;
    modem_ = VirtualModem(config_);
    if (!link_.empty()) link_make(link_, far_path_);
    std::fprintf(out_, "unit inserted at %llu.%03llu s\n", seconds, millis);
    std::fflush(out_);
}

void Loop::received() {
    std::vector<uint8_t> bytes = line_.receive();
    if (bytes.empty()) return;
    // Each byte arrived at the speed and framing the far end has now: the program sets the line
    // before it sends at its new speed.
    const pc::LineFormat format = line_.format();
    if (removed_) return;  // nothing on the line hears it
    const Time at = elapsed();
    for (uint8_t byte : bytes) {
        trace('r', byte, at);
        modem_.receive(byte, format, at);
    }
    // A bootstrap refused is told in the trace as it happens, with its reason.
    if (trace_ != nullptr && modem_.bootstrap_refusals() != refusals_traced_) {
        refusals_traced_ = modem_.bootstrap_refusals();
        std::fprintf(trace_, "! %llu bootstrap %s\n", static_cast<unsigned long long>(at),
                     modem_.bootstrap_refusal().c_str());
    }
}

int Loop::run(const ModemProcessSettings& settings) {
    std::string error;
    signals_ = signals_open();
    if (signals_ < 0) {
        std::fprintf(stderr, "orventup-modem: cannot take signals: %s\n", std::strerror(errno));
        return 1;
    }
    if (!line_.open(error)) {
        std::fprintf(stderr, "orventup-modem: %s\n", host::shown_text(error).c_str());
        return 1;
    }
    if (!settings.link.empty() && !link_make(settings.link, line_.far_path())) {
        std::fprintf(stderr, "orventup-modem: cannot make the link %s: %s\n",
                     host::shown_text(settings.link).c_str(), std::strerror(errno));
        return 1;
    }
    if (!settings.trace.empty() && (trace_ = std::fopen(settings.trace.c_str(), "ae")) == nullptr) {
        std::fprintf(stderr, "orventup-modem: cannot write %s: %s\n",
                     host::shown_text(settings.trace).c_str(), std::strerror(errno));
        return 1;
    }
    // Each line on disk as it is traced: a test reads the trace while the modem runs.
    if (trace_ != nullptr) std::setvbuf(trace_, nullptr, _IOLBF, 0);
    link_ = settings.link;
    far_path_ = line_.far_path();
    std::fprintf(out_, "%s\n", host::shown_text(line_.far_path()).c_str());
    std::fflush(out_);
    int code = 0;
    for (;;) {
        if (!removed_) {
            modem_.advance(elapsed(), [this](uint8_t byte, const pc::LineFormat& format) {
                trace('w', byte, elapsed());
                line_.send(byte, format);
            });
        }
        if (settings.flood_after > 0 && flood_after_ == FloodAfter::waiting &&
            modem_.records_taken() >= settings.flood_after && line_.peer_present())
            flood_after_ = FloodAfter::flooding;
        if (flood_after_ == FloodAfter::flooding && !line_.peer_present())
            flood_after_ = FloodAfter::over;
        const bool flood = settings.flood || flood_after_ == FloodAfter::flooding;
        if (flood && !removed_) line_.flood(TEXT_NOISE);
        const short flooding = flood && !removed_ && line_.peer_present() ? POLLOUT : 0;
        pollfd fds[] = {{signals_, POLLIN, 0},
                        {line_.watch(), POLLIN, 0},
                        {line_.master(), static_cast<short>(line_.master_events() | flooding), 0}};
        timespec t{};
        if (ppoll(fds, 3, time_out(t), nullptr) < 0 && errno != EINTR) {
            std::fprintf(stderr, "orventup-modem: %s\n", std::strerror(errno));
            code = 1;
            break;
        }
        if ((fds[0].revents & POLLIN) && !signal_taken()) break;
        // Opens and closes first: a program's first bytes come after its open.
        if (fds[1].revents & POLLIN) line_.watch_ready();
        if (fds[2].revents & POLLOUT) line_.send_waiting();
        if (fds[2].revents & POLLIN) received();
        if ((fds[2].revents & (POLLHUP | POLLERR)) && !(fds[2].revents & POLLIN)) {
            // The modem's hold keeps the far end open; a hang-up means the pair is broken.
            std::fprintf(stderr, "orventup-modem: the pseudo-terminal hung up\n");
            print_report(out_, modem_, elapsed());
            code = 1;
            break;
        }
    }
    if (!settings.link.empty() && !removed_) unlink(settings.link.c_str());
    if (trace_ != nullptr) std::fclose(trace_);
    close(signals_);
    return code;
}

}  // namespace

int modem_process_run(const ModemProcessSettings& settings, std::FILE* out) {
    Loop loop(settings.config, out);
    return loop.run(settings);
}

}  // namespace vmodem
