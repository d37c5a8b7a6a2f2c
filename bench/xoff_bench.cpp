// How many characters still reach the modem after it has sent XOFF, through a real
// pseudo-terminal at 9600 and 38400 bit/s. The program's own line driver sends without a pause on
// the emulated PC (UART, interrupt handler, host serial device, in real time); the modem's end is
// a process of its own that reads the line as fast as it can, sends XOFF after a lead of
// characters, counts what arrives after it for a while, then sends XON for the next round. On a PC
// at most two characters follow the XOFF once the program has it: the one on the wire and the one
// the driver had already taken past its XOFF test.
//
// Build with -DORVENTUP_BENCHMARKS=ON; run build/bench/xoff_bench. The counters per speed, in
// characters over the rounds:
//   seen_max            finished on the wire after the driver's handler took the XOFF
//   sent_max, sent_mean reached the modem's end after it wrote the XOFF
//   sent_over_two       rounds in which more than two reached it
// The two differ by the pseudo-terminal's own delivery: the kernel hands its bytes on through a
// work queue, and the modem's end has to be woken to read them (a pseudo-terminal, unlike a
// wire, never makes the sender wait). On a loaded host that lags by a character now and then, so
// that the XOFF and a character cross on their way.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "host/serial_device.h"
#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "pc/machine.h"

namespace {

constexpr int LEAD = 20;  // characters the modem lets through before its XOFF
constexpr uint64_t MS = 1000 * 1000;

uint64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000 * MS + uint64_t(t.tv_nsec);
}

// Waits up to wait_ns for the line; the bytes read (0 after the time-out, -1 at the end).
ssize_t read_within(int fd, uint8_t* buffer, size_t size, uint64_t wait_ns) {
    pollfd p{fd, POLLIN, 0};
    timespec t{static_cast<time_t>(wait_ns / (1000 * MS)),
               static_cast<long>(wait_ns % (1000 * MS))};
    if (ppoll(&p, 1, &t, nullptr) <= 0) return 0;
    ssize_t got = read(fd, buffer, size);
    return got > 0 ? got : (p.revents & (POLLHUP | POLLERR)) ? -1 : 0;
}

// The modem's end, in a process of its own: rounds of lead, XOFF, count, XON, each count written
// to results as one byte.
[[noreturn]] void far_end(int master, int results, uint32_t speed) {
    const uint64_t character = 10 * 1000 * MS / speed;
    // Long enough for anything in flight to arrive, and for a sender that ignored the XOFF to show.
    const uint64_t hold = 20 * MS + 20 * character;
    uint8_t buffer[256];
    for (;;) {
        int lead = 0;
        while (lead < LEAD) {
            ssize_t got = read_within(master, buffer, sizeof buffer, 1000 * MS);
            if (got < 0) _exit(0);
            lead += static_cast<int>(got);
        }
        const uint8_t xoff = XOFF, xon = XON;
        if (write(master, &xoff, 1) != 1) _exit(1);
        int after = 0;
        for (uint64_t end = monotonic_ns() + hold, now = monotonic_ns(); now < end;
             now = monotonic_ns()) {
            ssize_t got = read_within(master, buffer, sizeof buffer, end - now);
            if (got < 0) _exit(0);
            after += static_cast<int>(got);
        }
        uint8_t count = static_cast<uint8_t>(std::min(after, 255));
        if (write(results, &count, 1) != 1 || write(master, &xon, 1) != 1) _exit(1);
    }
}

// Stands between the UART and the device, and counts the characters that finish on the wire
// while the driver holds back for the modem's XOFF.
class WireWatch : public pc::SerialBackend {
  public:
    explicit WireWatch(std::shared_ptr<host::HostSerialDevice> device)
        : device_(std::move(device)) {}
    void transmit(uint8_t byte, const pc::LineFormat& format) override {
        if (serial_line.transmit_allowed == 0) ++after_seen;
        device_->transmit(byte, format);
    }
    void format_changed(const pc::LineFormat& format) override { device_->format_changed(format); }
    void modem_control(bool dtr, bool rts) override { device_->modem_control(dtr, rts); }

    int after_seen = 0;

  private:
    std::shared_ptr<host::HostSerialDevice> device_;
};

void after_xoff(benchmark::State& state) {
    const uint32_t speed = static_cast<uint32_t>(state.range(0));
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    int results[2];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || pipe(results) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const std::string path = ptsname(master);
    pid_t child = fork();
    if (child == 0) {
        close(results[0]);
        far_end(master, results[1], speed);
    }
    close(results[1]);
    close(master);

    pc::MachineOptions options;
    options.virtual_time = false;
    pc::machine_reset(options);
    std::string error;
    std::shared_ptr<host::HostSerialDevice> device = host::host_serial_open(path, error);
    if (!device) {
        state.SkipWithError(error.c_str());
        return;
    }
    device->attach(1);
    auto watch = std::make_shared<WireWatch>(device);
    pc::com_attach(1, watch);  // the device keeps the port's receiving side
    tick_timers_reset();
    serial_line_reset();
    line_address = 0x3F8;
    line_irq = 4;
    line_speed = speed;
    line_open();

    int counts = 0, worst = 0, sum = 0, over_two = 0, seen_worst = 0;
    int latest = -1;
    pc::host_fd_watch(results[0], POLLIN, [&](short) {
        uint8_t count = 0;
        if (read(results[0], &count, 1) == 1) latest = count;
    });
    uint8_t next = 'A';
    for (auto _ : state) {
        latest = -1;
        while (latest < 0) {
            if (line_send_byte(next) == 1) {
                next = next == 'Z' ? 'A' : next + 1;
            } else {
                cpu_idle();  // held by the modem's XOFF
            }
        }
        ++counts;
        sum += latest;
        worst = std::max(worst, latest);
        over_two += latest > 2;
        seen_worst = std::max(seen_worst, watch->after_seen);
        watch->after_seen = 0;
    }
    state.counters["seen_max"] = seen_worst;
    state.counters["sent_max"] = worst;
    state.counters["sent_mean"] = counts > 0 ? double(sum) / counts : 0;
    state.counters["sent_over_two"] = over_two;
    state.counters["rounds"] = counts;

    line_close();
    pc::host_fd_unwatch(results[0]);
    pc::machine_reset(pc::MachineOptions{});
    device.reset();
    close(results[0]);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
}

BENCHMARK(after_xoff)
    ->Arg(9600)
    ->Arg(38400)
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
