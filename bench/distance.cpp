// Serial upgrades through a serial server at a distance: orventup reaches orventup-modem through
// ser2net on 127.0.0.1 (RFC 2217) behind the tests' delaying proxy, which adds 0, 0.25, 2 or
// 20 ms each way, at 9600 and 38400 bit/s, with flow=program and flow=server. Measured: the
// characters a second of the firmware records as the modem read them (from its byte trace, the
// first record and its erase left out) against the line's rate and against the bound that no
// sender beats (the modem answers each record before the next: a record's time on the wire plus
// one round trip); the whole upgrade against its floor and against the direct run on the
// pseudo-terminal; the flash, which must equal the image. Then the upgrade of 1,000 records at
// 38400 bit/s with 20 ms each way with flow=server, beside the time that flow=program's pace
// would give (with flow=program the upgrade does not finish at 20 ms each way).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/child_runs.h"
#include "support/host_harness.h"
#include "support/process_harness.h"
#include "support/results.h"
#include "support/ser2net_harness.h"
#include "support/upgrade_run.h"

namespace {

using bench::UpgradeCase;
using bench::UpgradeKind;

constexpr uint64_t MS = 1000 * 1000;

struct Case {
    uint32_t speed;
    uint64_t delay_ns;  // each way; 0 with through_server: loopback
    const char* flow;   // nullptr: the direct run on the pseudo-terminal
    int records;
};

struct Measured {
    double seconds = 0, floor_seconds = 0;
    double pace = 0;            // firmware characters a second as the modem read them
    double record_chars = 0;    // per firmware record, its line end counted
    double record_seconds = 0;  // per firmware record, from the trace
    bool flash_equal = false;
};

// From the modem's trace of what it read: the firmware records after the first (which the
// program follows with its erase wait), their characters, and the time from the first character
// of the second record to the last of the last.
void firmware_pace(const std::string& path, Measured& m) {
    std::ifstream in(path);
    std::string line, received;
    int ends_seen = 0, records = 0;
    long characters = 0, at_record_start = 0;
    unsigned long long first = 0, last = 0, record_first = 0;
    while (std::getline(in, line)) {
        char what = 0;
        unsigned long long at = 0;
        unsigned byte = 0;
        if (std::sscanf(line.c_str(), "%c %llu %x", &what, &at, &byte) != 3 || what != 'r')
            continue;
        if (received.empty()) record_first = at;
        received += static_cast<char>(byte);
        if (byte != '\r' && byte != '\n') continue;
        if (ends_seen == 1 && received.rfind("S3", 0) == 0) {
            ++records;
            if (records == 2) {
                first = record_first;
                at_record_start = characters;
            }
        }
        if (received.rfind("S7", 0) == 0) ++ends_seen;
        if (ends_seen == 1 && records >= 2) last = at;
        characters += static_cast<long>(received.size());
        received.clear();
    }
    if (records < 3 || last <= first) return;
    const double span = double(last - first) / 1e9;
    // Each record's line ends count with the record before them.
    const long counted = characters - at_record_start;
    m.pace = double(counted) / span;
    m.record_chars = double(counted) / double(records - 1);
    m.record_seconds = span / double(records - 1);
}

bool run(const Case& c, Measured& m) {
    test_support::ScratchDirectory dir;
    dir.enter();
    const UpgradeCase upgrade{UpgradeKind::serial, c.records, c.speed};
    const std::string firmware = bench::write_case_files(upgrade);
    const std::string trace = dir.path() + "/modem.trace";
    const std::string log = dir.path() + "/screen.log";
    test_support::ModemProcess modem(
        dir.path(), {"--trace=" + trace, "--fwversion=" + bench::case_modem(upgrade.kind).version});
    if (modem.path().empty()) return false;
    std::unique_ptr<test_support::Ser2netServer> server;
    std::unique_ptr<test_support::DelayProxy> proxy;
    std::string device = modem.path();
    if (c.flow != nullptr) {
        server = std::make_unique<test_support::Ser2netServer>(dir.path(), modem.path());
        if (!server->running()) return false;
        int port = server->port();
        if (c.delay_ns > 0) {
            proxy = std::make_unique<test_support::DelayProxy>(server->port(), c.delay_ns);
            port = proxy->port();
        }
        device = "rfc2217://127.0.0.1:" + std::to_string(port) + ",flow=" + c.flow;
    }
    std::vector<std::string> args = {ORVENTUP_PROGRAM, "--screen-log=" + log, "--com1=" + device};
    for (const std::string& a : bench::case_arguments(upgrade))
        args.push_back(a);
    bench::Child updater = bench::child_start(args, false);
    int status = 0;
    const bool ran = updater.pid > 0 && ::waitpid(updater.pid, &status, 0) == updater.pid;
    const test_support::ModemReport report = modem.report();
    proxy.reset();
    server.reset();
    const bench::UpgradeMarks marks = bench::marks_from_screen_log(log);
    if (!ran || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !marks.complete()) {
        std::fprintf(stderr, "the upgrade at %u bit/s, %s, did not complete\n", c.speed,
                     c.flow ? c.flow : "direct");
        return false;
    }
    m.seconds = double(marks.end - marks.begin) / 1e9;
    m.floor_seconds = double(bench::case_floor(upgrade, marks.begin)) / 1e9;
    m.flash_equal = report.version == bench::case_new_version(upgrade) &&
                    report.hash == test_support::file_hash(dir.path() + "/" + firmware);
    firmware_pace(trace, m);
    return true;
}

std::string delay_text(uint64_t delay_ns) {
    if (delay_ns == 0) return "none (loopback)";
    return bench::number("%g ms", double(delay_ns) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    bench::results_open(argc, argv);
    if (test_support::ser2net_binary().empty()) {
        std::fprintf(stderr,
                     "ser2net is not installed: the runs through a serial server are "
                     "left out\n");
        return 0;
    }
    using bench::Verdict;
    constexpr int RECORDS = 300;
    // At one character per round trip 300 records would take up to an hour at 20 ms: flow=program
    // at a distance runs fewer; its pace and its ratio to the floor hold for any number.
    constexpr int FEW_RECORDS = 30;
    const uint64_t delays[] = {0, 250 * 1000, 2 * MS, 20 * MS};
    const std::vector<std::string> heads = {"bit/s",
                                            "Delay each way",
                                            "Flow",
                                            "Records",
                                            "Firmware chars/s (line's)",
                                            "Of the line",
                                            "Bound",
                                            "Of the bound",
                                            "Upgrade (s)",
                                            "Over its floor",
                                            "Over the direct run",
                                            "Flash equal"};
    bool all = true;
    double program_loopback_pace = 0;
    double worst_of_bound = 10, over_direct_2ms = 0, over_direct_20ms = 0;
    for (uint32_t speed : {9600u, 38400u}) {
        Measured direct;
        if (!run(Case{speed, 0, nullptr, RECORDS}, direct)) {
            all = false;
            continue;
        }
        for (const char* flow : {"program", "server"}) {
            for (uint64_t delay : delays) {
                const bool program_flow = std::string(flow) == "program";
                const bool few = program_flow && delay >= 2 * MS;
                Measured m;
                const int records = few ? FEW_RECORDS : RECORDS;
                if (!run(Case{speed, delay, flow, records}, m)) {
                    // One character per round trip at 20 ms each way: an 80-character record
                    // takes longer than the 2 s the program gives the sending of a record.
                    const bool expected = program_flow && delay >= 20 * MS;
                    all = all && expected;
                    bench::table_row(
                        "distance", heads,
                        {std::to_string(speed), delay_text(delay), flow, std::to_string(records),
                         "does not finish", "-", "-", "-", "-", "-", "-", "-"},
                        3);
                    continue;
                }
                if (program_flow && delay == 0 && speed == 38400) program_loopback_pace = m.pace;
                const double line = speed / 10.0;
                const double wire = m.record_chars / line;
                const double bound = wire / (wire + 2 * double(delay) / 1e9);
                const double of_line = m.pace / line;
                const double over_direct =
                    few ? 0
                        : (m.seconds / m.floor_seconds) / (direct.seconds / direct.floor_seconds);
                bench::table_row(
                    "distance", heads,
                    {std::to_string(speed), delay_text(delay), flow, std::to_string(records),
                     bench::number("%.0f", m.pace) + " (" + bench::number("%.0f", line) + ")",
                     bench::number("%.3f", of_line), bench::number("%.3f", bound),
                     bench::number("%.3f", of_line / bound), bench::number("%.1f", m.seconds),
                     bench::number("%.3f", m.seconds / m.floor_seconds),
                     few ? std::string("-") : bench::number("%.3f", over_direct),
                     m.flash_equal ? "yes" : "**no**"},
                    3);
                all = all && m.flash_equal;
                if (!program_flow) {
                    worst_of_bound = std::min(worst_of_bound, of_line / bound);
                    if (speed == 38400 && delay == 2 * MS) over_direct_2ms = over_direct;
                    if (speed == 38400 && delay == 20 * MS) over_direct_20ms = over_direct;
                }
            }
        }
    }
    bench::figure("distance_of_bound", "flow=server: firmware pace over its bound (worst)",
                  worst_of_bound, "x", ">= 0.9",
                  worst_of_bound >= 0.9 ? Verdict::met : Verdict::missed);
    bench::figure("distance_direct_2ms", "flow=server, 2 ms each way: upgrade over the direct run",
                  over_direct_2ms, "x", "<= 1.3", bench::at_most(over_direct_2ms, 1.3));
    bench::figure("distance_direct_20ms",
                  "flow=server, 20 ms each way: upgrade over the direct run", over_direct_20ms, "x",
                  "<= 2", bench::at_most(over_direct_20ms, 2));

    // 1,000 records at 38400 bit/s, 20 ms each way, with flow=server. With flow=program the
    // upgrade does not finish at that distance; what it would take if it did: its pace on
    // loopback with the added round trip for every character.
    Measured fast;
    if (program_loopback_pace > 0 && run(Case{38400, 20 * MS, "server", 1000}, fast)) {
        const double per_character = 1 / program_loopback_pace + 40e-3;
        const double program_1000 =
            fast.seconds +
            1000 * fast.record_chars * (per_character - fast.record_seconds / fast.record_chars);
        bench::figure("distance_1000_server", "1,000 records, 38400, 20 ms each way, flow=server",
                      fast.seconds, "s", "", Verdict::info);
        bench::figure("distance_1000_program",
                      "the same at flow=program's pace (it does not finish)", program_1000, "s", "",
                      Verdict::info);
        bench::figure("distance_1000_speedup",
                      "flow=program's pace over flow=server, 1,000 records",
                      program_1000 / fast.seconds, "x", ">= 10",
                      program_1000 / fast.seconds >= 10 ? Verdict::met : Verdict::missed);
        bench::figure("distance_1000_flash", "1,000 records through the server: flash equal",
                      fast.flash_equal ? 1 : 0, "", "1",
                      fast.flash_equal ? Verdict::met : Verdict::missed);
    } else {
        all = false;
    }
    return all ? 0 : 1;
}
