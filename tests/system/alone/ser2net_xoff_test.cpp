// The XOFF guarantee through a real serial server, in wall-clock time: the program's own line
// driver in this process sends without a pause through Debian's ser2net to a far end on a
// pseudo-terminal, and no more than two characters reach it after its XOFF, on loopback and with a
// network's delay added each way, with flow=program; with flow=server the server's port stops for
// the XOFF itself, next to the far end. It times processes, so it runs alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/host_notes.h"
#include "host/rfc2217_line.h"
#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "pc/machine.h"
#include "support/process_harness.h"
#include "support/ser2net_harness.h"

namespace {

using test_support::DelayProxy;
using test_support::ScratchDirectory;
using test_support::Ser2netServer;

constexpr uint8_t XOFF = 0x13, XON = 0x11;
// Characters the far end lets through before its XOFF: with flow=server what the server held
// comes at once after the XON, and a longer lead shows the line's pace behind it.
constexpr int LEAD_PROGRAM = 20;
constexpr int LEAD_SERVER = 200;
constexpr int ROUNDS = 30;  // XOFFs per case
constexpr uint64_t MS = 1000 * 1000;

uint64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000 * MS + uint64_t(t.tv_nsec);
}

// What the far end tells of each round: the characters after its XOFF, and how long the lead
// took from its first read to its last, with the characters that came after the first read.
struct Round {
    uint32_t after;
    uint32_t lead_us;
    uint32_t paced;
};

// The modem's end of the server's pseudo-terminal, in a process of its own that reads as soon as
// anything arrives: rounds of a lead, XOFF, a count of what still comes, XON.
[[noreturn]] void far_end(int master, int results, int lead_wanted, uint64_t quiet_ns) {
    // A far end that a loaded host puts aside between its read and its XOFF would count what came
    // meanwhile: where it may, it takes the processor first (it blocks in ppoll, never spins).
    sched_param priority{};
    priority.sched_priority = sched_get_priority_min(SCHED_FIFO);
    sched_setscheduler(0, SCHED_FIFO, &priority);
    uint8_t buffer[256];
    auto read_within = [&](uint64_t wait_ns) -> ssize_t {
        pollfd p{master, POLLIN, 0};
        timespec t{static_cast<time_t>(wait_ns / (1000 * MS)),
                   static_cast<long>(wait_ns % (1000 * MS))};
        if (ppoll(&p, 1, &t, nullptr) <= 0) return 0;
        const ssize_t got = read(master, buffer, sizeof buffer);
        return got > 0 ? got : (p.revents & (POLLHUP | POLLERR)) ? -1 : 0;
    };
    for (;;) {
        int lead = 0, first_read = 0;
        uint64_t first = 0;
        while (lead < lead_wanted) {
            const ssize_t got = read_within(1000 * MS);
            if (got < 0) _exit(0);
            if (got > 0 && lead == 0) {
                first = monotonic_ns();
                first_read = static_cast<int>(got);
            }
            lead += static_cast<int>(got);
        }
        Round round{0, static_cast<uint32_t>((monotonic_ns() - first) / 1000),
                    static_cast<uint32_t>(lead - first_read)};
        if (write(master, &XOFF, 1) != 1) _exit(1);
        for (uint64_t end = monotonic_ns() + quiet_ns, now = monotonic_ns(); now < end;
             now = monotonic_ns()) {
            const ssize_t got = read_within(end - now);
            if (got < 0) _exit(0);
            round.after += static_cast<uint32_t>(got);
        }
        if (write(results, &round, sizeof round) != ssize_t(sizeof round) ||
            write(master, &XON, 1) != 1)
            _exit(1);
    }
}

struct XoffCase {
    const char* name;
    uint32_t speed;
    uint64_t delay_ns;  // added each way
    host::Rfc2217Flow flow;
};

void PrintTo(const XoffCase& c, std::ostream* out) {
    *out << c.name << " at " << c.speed;
}

class Ser2netXoff : public ::testing::TestWithParam<XoffCase> {};

// The program's own line driver sends without a pause through ser2net to a far end that sends
// XOFF after a lead of characters: no more than two characters reach it after each XOFF, on
// loopback and with a network's delay each way. The figures, and the pace that the window
// allows, are printed for the performance notes.
TEST_P(Ser2netXoff, AtMostTwoCharactersFollowTheXoff) {
    SKIP_WITHOUT_SER2NET();
#if defined(__SANITIZE_ADDRESS__)
    // A measurement of how soon the far end hears what passes: a sanitized build is slower in
    // every step, so its figure says nothing of the program's; the plain build measures it.
    GTEST_SKIP() << "a sanitized build's timing is not the program's";
#endif
    const XoffCase& c = GetParam();
    ScratchDirectory dir;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    int results[2];
    ASSERT_TRUE(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 && pipe(results) == 0);
    // Long enough for all in flight to arrive, and for a sender that ignored the XOFF to show.
    const uint64_t quiet = 20 * MS + 4 * c.delay_ns + 20 * (10 * 1000 * MS / c.speed);
    const int lead = c.flow == host::Rfc2217Flow::server ? LEAD_SERVER : LEAD_PROGRAM;
    const pid_t child = fork();
    if (child == 0) {
        close(results[0]);
        far_end(master, results[1], lead, quiet);
    }
    host::host_notes_take();
    close(results[1]);
    Ser2netServer server(dir.path(), ptsname(master));
    close(master);
    ASSERT_TRUE(server.running()) << server.output();
    std::unique_ptr<DelayProxy> proxy;
    host::Rfc2217Address address{"127.0.0.1", std::to_string(server.port()), 0, c.flow, "server"};
    if (c.delay_ns > 0) {
        proxy = std::make_unique<DelayProxy>(server.port(), c.delay_ns);
        address.port = std::to_string(proxy->port());
    }
    pc::MachineOptions options;
    options.virtual_time = false;
    pc::machine_reset(options);
    std::string error;
    std::shared_ptr<host::Rfc2217Line> line = host::rfc2217_connect(address, error);
    ASSERT_TRUE(line) << error;
    line->attach(1);
    tick_timers_reset();
    serial_line_reset();
    line_address = 0x3F8;
    line_irq = 4;
    line_speed = c.speed;
    ASSERT_EQ(line_open(), 1);

    std::vector<Round> rounds;
    pc::host_fd_watch(results[0], POLLIN, [&](short) {
        Round round{};
        if (read(results[0], &round, sizeof round) == ssize_t(sizeof round))
            rounds.push_back(round);
    });
    uint8_t next = 'A';
    const uint64_t give_up = monotonic_ns() + 60 * 1000 * MS;
    while (rounds.size() < size_t(ROUNDS) && monotonic_ns() < give_up && !line->silent()) {
        if (line_send_byte(next) == 1) {
            next = next == 'Z' ? 'A' : next + 1;
        } else {
            cpu_idle();  // held by the far end's XOFF
        }
    }
    line_close();
    pc::host_fd_unwatch(results[0]);
    pc::machine_reset(pc::MachineOptions{});
    line.reset();
    close(results[0]);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);

    ASSERT_EQ(rounds.size(), size_t(ROUNDS));
    uint32_t most = 0;
    uint64_t lead_us = 0, paced = 0;
    std::string counts;
    for (const Round& round : rounds) {
        most = std::max(most, round.after);
        lead_us += round.lead_us;
        paced += round.paced;
        counts += std::to_string(round.after) + " ";
    }
    const double pace = double(paced) / (double(lead_us) / 1e6);
    std::printf(
        "XOFF through ser2net, flow=%s, at %u bit/s, %s each way: at most %u characters after "
        "XOFF in %d rounds; %.0f characters a second (the line carries %u)\n",
        c.flow == host::Rfc2217Flow::server ? "server" : "program", c.speed, c.name, most, ROUNDS,
        pace, c.speed / 10);
    EXPECT_LE(most, 2u) << "after each XOFF: " << counts;
    EXPECT_TRUE(host::host_notes_take().empty()) << "the server took its flow control";
}

std::vector<XoffCase> xoff_cases() {
    const std::pair<const char*, uint64_t> delays[] = {
        {"loopback", 0}, {"0.25 ms", 250 * 1000}, {"2 ms", 2 * MS}, {"20 ms", 20 * MS}};
    std::vector<XoffCase> cases;
    for (host::Rfc2217Flow flow : {host::Rfc2217Flow::program, host::Rfc2217Flow::server}) {
        for (uint32_t speed : {9600u, 38400u}) {
            for (const auto& [name, delay] : delays)
                cases.push_back(XoffCase{name, speed, delay, flow});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ser2net, Ser2netXoff, ::testing::ValuesIn(xoff_cases()),
                         [](const ::testing::TestParamInfo<XoffCase>& info) {
                             std::string name = info.param.name;
                             name.erase(std::remove_if(name.begin(), name.end(),
                                                       [](char ch) { return !std::isalnum(ch); }),
                                        name.end());
                             return std::string(info.param.flow == host::Rfc2217Flow::server
                                                    ? "FlowServer"
                                                    : "FlowProgram") +
                                    name + "At" + std::to_string(info.param.speed);
                         });

}  // namespace
