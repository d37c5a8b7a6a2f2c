// Many upgrades at once on one host: orventup-station with N ports, each an orventup-modem on a
// pseudo-terminal of its own, for N = 1, 16 and 64 in one run. Measured for each N: every
// upgrade's time from its first checking note to its result box (from its screen log) over its
// floor (upload_floor.h, from the same moment), the worst and the mean; and the host CPU of the
// station with its children per upgrade (the modems, which stand in for the hardware, apart).
// The line rate is the limit, so each upgrade must stay at its floor however many run.
//
// Every pass must upgrade: the passes that did not, over all runs, are a figure of their own.
//
// Options: --upgrades=N,N,... the counts to run (1,16,64 by default); --runs=R runs each count R
// times over, each run told with the host's load average before it; --keep=DIR has each modem
// write its byte trace (orventup-modem --trace) and copies the scratch directory of a run that did
// not upgrade every unit (the station's directory with every port's logs, and the traces) into DIR.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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
    int failed = 0;  // passes that did not upgrade
};

struct Options {
    std::vector<int> counts = {1, 16, 64};
    int runs = 1;
    std::string keep;  // where a failed run's files go; empty: nowhere
};

Options options_read(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--upgrades=", 0) == 0) {
            o.counts.clear();
            std::stringstream list(a.substr(11));
            for (std::string n; std::getline(list, n, ',');)
                if (std::atoi(n.c_str()) > 0) o.counts.push_back(std::atoi(n.c_str()));
        } else if (a.rfind("--runs=", 0) == 0) {
            o.runs = std::max(1, std::atoi(a.c_str() + 7));
        } else if (a.rfind("--keep=", 0) == 0) {
            o.keep = std::filesystem::absolute(a.substr(7)).string();
        } else {
            std::fprintf(stderr,
                         "usage: bench_parallel [--upgrades=N,...] [--runs=R] [--keep=DIR]\n");
            std::exit(2);
        }
    }
    return o;
}

// The load of the host as the kernel averages it over the last minute.
double load_average() {
    double load = 0;
    std::ifstream in("/proc/loadavg");
    in >> load;
    return load;
}

// The station's name of a port on /dev/pts/N.
std::string port_name(const std::string& path) {
    return "pts" + path.substr(path.rfind('/') + 1);
}

// The files of a run that did not upgrade every unit, copied into keep (when given).
void keep_files(const test_support::ScratchDirectory& dir, const std::string& keep) {
    if (keep.empty()) return;
    std::filesystem::create_directories(keep);
    const std::string to = keep + "/" + std::filesystem::path(dir.path()).filename().string();
    std::filesystem::copy(dir.path(), to, std::filesystem::copy_options::recursive);
    std::fprintf(stderr, "  kept in %s\n", to.c_str());
}

bool run_parallel(const UpgradeCase& c, int upgrades, const std::string& keep, Measured& m) {
    test_support::ScratchDirectory dir;
    dir.enter();
    bench::write_case_files(c);
    std::vector<bench::Child> modems;
    std::vector<std::string> paths;
    for (int i = 0; i < upgrades; ++i) {
        std::vector<std::string> modem_args = {ORVENTUP_MODEM_PROGRAM,
                                               "--fwversion=" + bench::case_modem(c.kind).version};
        if (!keep.empty())
            modem_args.push_back("--trace=" + dir.path() + "/modem-" + std::to_string(i) +
                                 ".trace");
        bench::Child modem = bench::child_start(modem_args, true);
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
        int passes = 0;
        for (std::string line; std::getline(report, line); ++passes) {
            if (line.find("\"outcome\":\"upgraded\"") == std::string::npos) {
                std::fprintf(stderr, "  %.300s\n", line.c_str());
                ++m.failed;
            }
        }
        // A port without a pass in the report failed too.
        m.failed += std::max(0, upgrades - passes);
        keep_files(dir, keep);
        return false;
    }
    for (const std::string& path : paths) {
        const bench::UpgradeMarks marks = bench::marks_from_screen_log(
            dir.path() + "/station/ports/" + port_name(path) + "/screen.log");
        if (!marks.complete()) {
            std::fprintf(stderr, "%s: no complete upgrade in its screen log\n", path.c_str());
            ++m.failed;
            keep_files(dir, keep);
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
    const Options options = options_read(argc, argv);
    const UpgradeCase c = {UpgradeKind::serial, 1000, 38400};
    bool all = true;
    double worst = 0, cpu_one = 0, cpu_most = 0;
    int most = 0;
    std::vector<int> runs_of(options.counts.size(), 0), failed_runs(options.counts.size(), 0),
        failed_passes(options.counts.size(), 0);
    for (size_t k = 0; k < options.counts.size() * size_t(options.runs); ++k) {
        const size_t which = k % options.counts.size();
        const int upgrades = options.counts[which];
        Measured m;
        const double load = load_average();
        const bool upgraded = run_parallel(c, upgrades, options.keep, m);
        ++runs_of[which];
        std::printf("run %d of %d at once: %s, load %.1f before, %.0f s\n", runs_of[which],
                    upgrades, upgraded ? "all upgraded" : "FAILED", load, m.wall);
        std::fflush(stdout);
        if (!upgraded) {
            all = false;
            ++failed_runs[which];
            failed_passes[which] += std::max(m.failed, 1);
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
    int failed = 0, passes = 0;
    for (size_t i = 0; i < options.counts.size(); ++i) {
        std::printf("%d at once: %d runs, %d failed, %d passes of %d did not upgrade\n",
                    options.counts[i], runs_of[i], failed_runs[i], failed_passes[i],
                    runs_of[i] * options.counts[i]);
        failed += failed_passes[i];
        passes += runs_of[i] * options.counts[i];
    }
    bench::figure("parallel_failed",
                  "passes side by side that did not upgrade, of " + std::to_string(passes), failed,
                  "", "0", bench::at_most(failed, 0));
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
