// Many upgrades at once on one host: orventup-station with N ports, each an orventup-modem on a
// pseudo-terminal of its own, for N = 1, 16 and 64 in one run. Measured for each N: every
// upgrade's time from its first checking note to its result box (from its screen log) over its
// floor (upload_floor.h, from the same moment), the worst and the mean; and the host CPU of the
// station with its children per upgrade (the modems, which stand in for the hardware, apart).
// The line rate is the limit, so each upgrade must stay at its floor however many run.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_runs.h"
#include "support/process_harness.h"
#include "support/results.h"
#include "support/upgrade_run.h"

namespace {

using bench::UpgradeCase;
using bench::UpgradeKind;

constexpr double NANOS = 1e9;

struct Measured {
    std::vector<double> ratios;
    double cpu = 0;  // the station and its children
    double wall = 0;
};

// The station's name of a port on /dev/pts/N.
std::string port_name(const std::string& path) {
    return "pts" + path.substr(path.rfind('/') + 1);
}

bool run_parallel(const UpgradeCase& c, int upgrades, Measured& m) {
    test_support::ScratchDirectory dir;
    dir.enter();
    bench::write_case_files(c);
    std::vector<bench::Child> modems;
    std::vector<std::string> paths;
    for (int i = 0; i < upgrades; ++i) {
        bench::Child modem = bench::child_start(
            {ORVENTUP_MODEM_PROGRAM, "--fwversion=" + bench::case_modem(c.kind).version}, true);
        const std::string path = modem.pid > 0 ? bench::first_line(modem.out) : "";
        if (path.empty()) {
            std::fprintf(stderr, "orventup-modem did not start\n");
            return false;
        }
        modems.push_back(modem);
        paths.push_back(path);
    }
    std::vector<std::string> args = {ORVENTUP_STATION_PROGRAM, "--plain", "--firmware-dir=.",
                                     "--station-dir=station",
                                     std::string("--program=") + ORVENTUP_PROGRAM};
    args.insert(args.end(), paths.begin(), paths.end());
    args.push_back("--");
    for (const std::string& a : bench::case_arguments(c))
        args.push_back(a);
    const double started = bench::monotonic_seconds();
    bench::Child station = bench::child_start(args, false);
    int status = 0;
    rusage usage{};
    const bool ran = station.pid > 0 && ::wait4(station.pid, &status, 0, &usage) == station.pid;
    m.wall = bench::monotonic_seconds() - started;
    // The station's usage holds that of the orventup children it waited for.
    m.cpu = bench::cpu_seconds(usage);
    for (bench::Child& modem : modems) {
        ::kill(modem.pid, SIGTERM);
        ::close(modem.out);
        ::waitpid(modem.pid, nullptr, 0);
    }
    if (!ran || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the station with %d ports did not upgrade them all\n", upgrades);
        // Why, port by port: the passes of the station report that did not upgrade.
        std::ifstream report(dir.path() + "/station/report.jsonl");
        for (std::string line; std::getline(report, line);) {
            if (line.find("\"outcome\":\"upgraded\"") == std::string::npos)
                std::fprintf(stderr, "  %.300s\n", line.c_str());
        }
        return false;
    }
    for (const std::string& path : paths) {
        const bench::UpgradeMarks marks = bench::marks_from_screen_log(
            dir.path() + "/station/ports/" + port_name(path) + "/screen.log");
        if (!marks.complete()) {
            std::fprintf(stderr, "%s: no complete upgrade in its screen log\n", path.c_str());
            return false;
        }
        const double seconds = double(marks.end - marks.begin) / NANOS;
        const double floor = double(bench::case_floor(c, marks.begin)) / NANOS;
        m.ratios.push_back(seconds / floor);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bench::results_open(argc, argv);
    const UpgradeCase c = {UpgradeKind::serial, 1000, 38400};
    const int counts[] = {1, 16, 64};
    bool all = true;
    double worst = 0, cpu_one = 0, cpu_most = 0;
    int most = 0;
    for (int upgrades : counts) {
        Measured m;
        if (!run_parallel(c, upgrades, m)) {
            all = false;
            continue;
        }
        const double worst_here = *std::max_element(m.ratios.begin(), m.ratios.end());
        double sum = 0;
        for (double r : m.ratios)
            sum += r;
        const double cpu_per_upgrade = m.cpu / upgrades;
        bench::parallel_row(upgrades, bench::kind_name(c.kind), c.records, c.speed, worst_here,
                            sum / double(m.ratios.size()), cpu_per_upgrade);
        worst = std::max(worst, worst_here);
        if (upgrades == 1) cpu_one = cpu_per_upgrade;
        if (upgrades > most) {
            most = upgrades;
            cpu_most = cpu_per_upgrade;
        }
    }
    bench::figure("parallel_ratio", "upgrades side by side, each over its floor (worst)", worst,
                  "x", "<= 1.03", bench::at_most(worst, 1.03));
    if (cpu_one > 0 && most > 1) {
        bench::figure("parallel_cpu_growth",
                      "host CPU per upgrade, " + std::to_string(most) + " at once over one alone",
                      cpu_most / cpu_one, "x", "", bench::Verdict::info);
    }
    bench::note("parallel",
                "Upgrades side by side: orventup-station with a port for each orventup-modem on a "
                "pseudo-terminal, serial upgrades of " +
                    std::to_string(c.records) + " records at " + std::to_string(c.speed) +
                    " bit/s, " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
                    " processors online. The host CPU counts the station and its orventup "
                    "children (" +
                    bench::number("%.2f s per upgrade with one", cpu_one) +
                    "); the modems, which stand in for the hardware, are apart.");
    return all ? 0 : 1;
}
