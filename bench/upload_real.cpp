// The uploads in real time through a pseudo-terminal: orventup (headless, without prompts) against
// orventup-modem, each a process of its own. Measured: the upgrade's wall time from its first
// checking note to its result box (from the screen log's machine times) over the floor of
// upload_floor.h from the same moment; orventup's CPU time over its wall time; the turnaround
// from an acknowledgement the modem wrote to the first character of the next record it read, less
// that character's own time on the wire (from the modem's byte trace). The same serial upgrade
// runs once more with orventup-spin, whose halts poll instead of sleeping.
//
// Real time costs what the upload costs, so the sizes are chosen: 1,000 records, serial at 9600,
// 19200 and 38400 bit/s and resident at 38400 bit/s (about five minutes in all).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/child_runs.h"
#include "support/process_harness.h"
#include "support/results.h"
#include "support/ser2net_harness.h"
#include "support/upgrade_run.h"

namespace {

using bench::UpgradeCase;
using bench::UpgradeKind;

// Machine times count nanoseconds; dividing by this gives seconds.
constexpr double NANOS = 1e9;

// From the modem's trace: for each acknowledged record but the first of the firmware (which the
// program follows with its erase wait), the time from the "." written to the next record's first
// character read, less one character time.
std::vector<double> turnarounds_us(const std::string& path, uint32_t speed) {
    std::ifstream in(path);
    std::string line, received;
    // ends_seen counts the S7 records that close a file: 0 while the bootstrap is being read, 1
    // while the firmware is. firmware_records counts S3 records in that second stretch only.
    int ends_seen = 0, firmware_records = 0;
    bool last_was_record = false, counts = false;
    long long ack_at = -1;
    std::vector<double> samples;
    // Ten bits per character, in microseconds: at 9600 bit/s this is about 1041.7. A read is
    // stamped when the whole character has arrived, so its wire time has to come off the gap.
    const double character_us = 10e6 / speed;
    while (std::getline(in, line)) {
        char what = 0;
        unsigned long long at = 0;
        unsigned byte = 0;
        if (std::sscanf(line.c_str(), "%c %llu %x", &what, &at, &byte) != 3) continue;
        if (what == 'w') {
            // Only the first "." after a complete S3 record is an acknowledgement; clearing the
            // flag keeps dots in the modem's other messages from starting a measurement.
            if (byte == '.' && last_was_record) {
                ack_at = static_cast<long long>(at);
                last_was_record = false;
            }
            continue;
        }
        // The S that opens the next record closes the measurement, and that record may be the
        // final S7 as well. ack_at is reset even when the sample is not counted, so a later S
        // cannot be paired with an old acknowledgement.
        if (ack_at >= 0 && byte == 'S') {
            if (counts) samples.push_back((double(at) - double(ack_at)) / 1e3 - character_us);
            ack_at = -1;
        }
        // Characters gather until a line end. Each record is followed by CR, LF, CR: the first CR
        // judges the record, and the other two find received empty and change nothing, so a record
        // is not counted twice.
        if (byte != '\r' && byte != '\n') {
            received += static_cast<char>(byte);
            continue;
        }
        if (received.rfind("S3", 0) == 0) {
            last_was_record = true;
            if (ends_seen == 1) ++firmware_records;
            // Decides about the gap after this record, which is measured only once its
            // acknowledgement and the next S have come. It is false just for the first firmware
            // record, whose gap holds the erase wait.
            counts = !(ends_seen == 1 && firmware_records == 1);
        } else if (received.rfind("S7", 0) == 0) {
            ++ends_seen;
        }
        if (!received.empty()) received.clear();
    }
    return samples;
}

// Takes the vector by value because it sorts it. The index is p times the size, rounded down and
// held to the last element: four samples at 0.5 give index 2, the third smallest, without
// interpolation. No samples give 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * double(v.size())))];
}

// The characters orventup sent, as the modem read them.
long characters_read(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    long n = 0;
    while (std::getline(in, line))
        n += !line.empty() && line[0] == 'r';
    return n;
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

// One completed run. seconds and floor_seconds span the stretch between the two screen marks,
// while wall and cpu cover the updater's whole process, so the two pairs must not be mixed in a
// ratio. cpu_share is a fraction, not a percentage.
struct Measured {
    double seconds = 0, floor_seconds = 0;
    double wall = 0, cpu = 0, system = 0;  // system: the part of cpu spent in the kernel
    long characters = 0;
    std::vector<double> turnaround_us;
    double cpu_share() const { return cpu / wall; }
};

// through_server: the program reaches the modem through ser2net on loopback (RFC 2217).
bool run_case(const UpgradeCase& c, const char* program, Measured& m, bool through_server = false) {
    test_support::ScratchDirectory dir;
    dir.enter();
    bench::write_case_files(c);
    const std::string trace = dir.path() + "/modem.trace";
    const std::string log = dir.path() + "/screen.log";

    std::vector<std::string> modem_args = {ORVENTUP_MODEM_PROGRAM, "--trace=" + trace,
                                           "--fwversion=" + bench::case_modem(c.kind).version};
    bench::Child modem = bench::child_start(modem_args, true);
    const std::string line = modem.pid > 0 ? bench::first_line(modem.out) : "";
    if (line.empty()) {
        std::fprintf(stderr, "orventup-modem did not start\n");
        return false;
    }

    std::unique_ptr<test_support::Ser2netServer> server;
    if (through_server) {
        server = std::make_unique<test_support::Ser2netServer>(dir.path(), line);
        if (!server->running()) {
            std::fprintf(stderr, "ser2net did not start: %s\n", server->output().c_str());
            ::kill(modem.pid, SIGTERM);
            ::waitpid(modem.pid, nullptr, 0);
            return false;
        }
    }
    std::vector<std::string> args = {program, "--screen-log=" + log,
                                     "--com1=" + (server ? server->url() : line)};
    for (const std::string& a : bench::case_arguments(c))
        args.push_back(a);
    const double started = bench::monotonic_seconds();
    bench::Child updater = bench::child_start(args, false);
    int status = 0;
    rusage usage{};
    bool ran = updater.pid > 0 && ::wait4(updater.pid, &status, 0, &usage) == updater.pid;
    const double wall = bench::monotonic_seconds() - started;

    server.reset();
    ::kill(modem.pid, SIGTERM);
    ::close(modem.out);
    ::waitpid(modem.pid, nullptr, 0);

    bench::UpgradeMarks marks = bench::marks_from_screen_log(log);
    if (!ran || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !marks.complete()) {
        std::fprintf(stderr, "%s: %s upgrade of %d records at %u bit/s did not complete\n", program,
                     bench::kind_name(c.kind), c.records, c.speed);
        return false;
    }
    m.cpu = bench::cpu_seconds(usage);
    m.system = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    m.wall = wall;
    m.characters = characters_read(trace);
    m.seconds = double(marks.end - marks.begin) / NANOS;
    m.floor_seconds = double(bench::case_floor(c, marks.begin)) / NANOS;
    if (c.kind == UpgradeKind::serial) m.turnaround_us = turnarounds_us(trace, c.speed);
    return true;
}

std::string case_text(const UpgradeCase& c) {
    return std::string(bench::kind_name(c.kind)) + " " + std::to_string(c.speed);
}

}  // namespace

int main(int argc, char** argv) {
    bench::results_open(argc, argv);
    const UpgradeCase cases[] = {
        {UpgradeKind::serial, 1000, 9600},
        {UpgradeKind::serial, 1000, 19200},
        {UpgradeKind::serial, 1000, 38400},
        {UpgradeKind::resident, 1000, 38400},
    };
    const UpgradeCase spin_case = {UpgradeKind::serial, 1000, 38400};
    using bench::Verdict;

    struct Row {
        UpgradeCase c;
        Measured m;
    };
    std::vector<Row> rows;
    bool all = true;
    double worst_ratio = 0;
    std::vector<double> turnaround;
    const Measured* idle_at_spin_case = nullptr;
    for (const UpgradeCase& c : cases) {
        Measured m;
        if (!run_case(c, ORVENTUP_PROGRAM, m)) {
            all = false;
            continue;
        }
        bench::upload_row(bench::kind_name(c.kind), "real", c.records, c.speed, m.floor_seconds,
                          m.seconds);
        worst_ratio = std::max(worst_ratio, m.seconds / m.floor_seconds);
        turnaround.insert(turnaround.end(), m.turnaround_us.begin(), m.turnaround_us.end());
        rows.push_back({c, m});
    }
    for (const Row& row : rows) {
        if (row.c.kind == spin_case.kind && row.c.speed == spin_case.speed)
            idle_at_spin_case = &row.m;
    }
    Measured spin;
    bool spun = run_case(spin_case, ORVENTUP_SPIN_PROGRAM, spin);
    all = all && spun;

    // The same serial upgrade at 38400 bit/s through a serial server on loopback, beside the
    // direct run: the window of unanswered characters that keeps the XOFF guarantee sets its pace.
    const UpgradeCase server_case = {UpgradeKind::serial, 1000, 38400};
    Measured served;
    if (!test_support::ser2net_binary().empty() &&
        run_case(server_case, ORVENTUP_PROGRAM, served, true)) {
        double direct = 0;
        for (const Row& row : rows) {
            if (row.c.kind == server_case.kind && row.c.speed == server_case.speed)
                direct = row.m.seconds / row.m.floor_seconds;
        }
        const double ratio = served.seconds / served.floor_seconds;
        bench::figure("ser2net_ratio", "serial upgrade over its floor through ser2net, 38400",
                      ratio, "x", "", Verdict::info);
        bench::note("ser2net_pace",
                    "Through ser2net on loopback (RFC 2217, chardelay off, TCP without Nagle's "
                    "wait) the serial upgrade of 1,000 records at 38400 bit/s takes " +
                        bench::number("%.2f", ratio) + " times its floor, the direct run " +
                        bench::number("%.2f", direct) +
                        ", with the default flow=server: the server does XON/XOFF next to the "
                        "modem and the program keeps a window of characters unanswered "
                        "(flow=program, one character per round trip, is in the distance "
                        "table).");
    } else {
        std::fprintf(stderr,
                     "ser2net is not installed: the run through a serial server is left out\n");
    }

    bench::figure("real_ratio", "upgrade over its floor, real time (worst)", worst_ratio, "x",
                  "<= 1.03", bench::at_most(worst_ratio, 1.03));
    std::string cpu_missed, per_character;
    double cpu_all = 0, system_all = 0;
    for (const Row& row : rows) {
        const std::string name = case_text(row.c);
        const std::string id =
            std::string(bench::kind_name(row.c.kind)) + "_" + std::to_string(row.c.speed);
        const double share = row.m.cpu_share();
        bench::figure("cpu_share_" + id, "orventup CPU over wall time, " + name, share * 100, "%",
                      "<= 2", bench::at_most(share, 0.02));
        const double us = row.m.cpu / double(std::max(row.m.characters, 1L)) * 1e6;
        bench::figure("cpu_per_character_" + id, "orventup CPU per character sent, " + name, us,
                      "us", "", Verdict::info);
        bench::figure("cpu_per_upgrade_" + id, "orventup CPU per upgrade, " + name, row.m.cpu, "s",
                      "", Verdict::info);
        cpu_all += row.m.cpu;
        system_all += row.m.system;
        if (share > 0.02)
            cpu_missed += (cpu_missed.empty() ? "" : ", ") + bench::number("%.1f%%", share * 100) +
                          " at " + name;
        if (row.c.kind == UpgradeKind::serial)
            per_character += (per_character.empty() ? "" : ", ") + bench::number("%.0f us", us) +
                             " at " + std::to_string(row.c.speed) + " bit/s";
        if (row.c.kind == UpgradeKind::resident) {
            // The pause after each record: 250 units of the 15-microsecond refresh toggle.
            const double pause = row.c.records * 250 * 15e-6 / row.m.wall;
            bench::figure("resident_pause_" + id, "pause after each record over wall time, " + name,
                          pause * 100, "%", "", Verdict::info);
            bench::note("resident_busy_wait_" + id,
                        "The resident upload pauses about 3.8 ms after every record by reading "
                        "the port-0x61 refresh toggle until it has changed 250 times (" +
                            bench::number("%.1f%%", pause * 100) + " of the wall time at " + name +
                            " bit/s). While the program does nothing but read that port, the "
                            "machine runs its clock ahead and sleeps once, catching up before its "
                            "next other port access, so the pause no longer spins: " +
                            bench::number("%.2f s", row.m.cpu) +
                            " of CPU for this upgrade. Measured when that came in, on a host of "
                            "15 processors: 10.2 s of CPU (19% of 53.6 s) before, 4.5 s (8.4% of "
                            "53.8 s) after, the same upgrade of 1,000 records at 38400 bit/s.");
        }
    }
    if (!cpu_missed.empty()) {
        bench::note(
            "cpu_share",
            "orventup's CPU share is above 2% with " + cpu_missed +
                ". The driver waits for THRE before every byte (an 8250 without FIFO), so the host "
                "wakes from its halt once for every character and hands it to the pseudo-terminal "
                "in "
                "a write of its own. Each character costs CPU on this machine (" +
                per_character + "; " +
                bench::number("%.0f%%", 100 * system_all / std::max(cpu_all, 1e-9)) +
                " of it in the kernel), so the share grows with the line speed. Waking less often "
                "would mean letting the machine run ahead of the wire and hand characters over in "
                "bursts, which the line's XOFF guarantee rules out: at most two characters follow "
                "the "
                "peer's XOFF, the one on the wire and the one the driver had already let past its "
                "test. Spinning instead of halting costs far more: see the spinning variant.");
    }
    const double median = percentile(turnaround, 0.5) / 1e3;
    bench::figure("turnaround_median", "ack to next record, median (serial)", median, "ms", "< 1",
                  median < 1 ? Verdict::met : Verdict::missed);
    bench::figure("turnaround_mean", "ack to next record, mean (serial)", mean(turnaround) / 1e3,
                  "ms", "", Verdict::info);
    bench::figure("turnaround_p99", "ack to next record, 99th percentile (serial)",
                  percentile(turnaround, 0.99) / 1e3, "ms", "", Verdict::info);
    if (spun && idle_at_spin_case != nullptr) {
        const std::string name = case_text(spin_case);
        bench::figure("spin_cpu_share", "spinning variant: CPU over wall time, " + name,
                      spin.cpu_share() * 100, "%", "", Verdict::info);
        bench::figure("spin_over_idle_cpu", "CPU of spinning over idling, " + name,
                      spin.cpu_share() / idle_at_spin_case->cpu_share(), "x", "", Verdict::info);
        bench::figure("spin_ratio", "spinning variant: upgrade over its floor, " + name,
                      spin.seconds / spin.floor_seconds, "x", "", Verdict::info);
        bench::figure("idle_ratio_at_spin_case", "idling: upgrade over its floor, " + name,
                      idle_at_spin_case->seconds / idle_at_spin_case->floor_seconds, "x", "",
                      Verdict::info);
        bench::figure("spin_turnaround_median", "spinning variant: ack to next record, median",
                      percentile(spin.turnaround_us, 0.5) / 1e3, "ms", "", Verdict::info);
        bench::figure(
            "idle_turnaround_median_at_spin_case", "idling: ack to next record, median, " + name,
            percentile(idle_at_spin_case->turnaround_us, 0.5) / 1e3, "ms", "", Verdict::info);
    }
    return all ? 0 : 1;
}
