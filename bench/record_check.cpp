// The record check of an 8,000-record firmware file, beside srec_cat reading the same file in a
// process of its own (start-up included, as a user would run it), and srec_cat on a two-record file
// to show how much of its time is start-up.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <string>

#include "firmware/srecord.h"
#include "support/process_harness.h"
#include "support/results.h"
#include "virtual_modem/samples.h"

extern char** environ;

namespace {

// The expected record count, and also the argument by which BM_srec_cat picks the large file. The
// name main looks up, BM_srec_cat/8000/real_time, holds the same number as text, so the two must
// change together.
constexpr int RECORDS = 8000;
const char FIRMWARE_FILE[] = "V34121DS.S37";
const char SMALL_FILE[] = "V34120DS.S37";

void BM_record_check(benchmark::State& state) {
    for (auto _ : state) {
        int16_t count = check_record_file(FIRMWARE_FILE);
        // Compared in each iteration, so a check that stops early cannot pass for a fast one. The
        // skipped run is then absent from the reporter's map, and main returns 1.
        if (count != RECORDS) {
            state.SkipWithError("the check did not count 8000 records");
            break;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_record_check)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs srec_cat FILE -o /dev/null (its warning about the missing header record silenced) and
// adds the child's CPU time; false when it did not run or failed.
bool srec_cat_read(const char* file, double& child_cpu) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Arrays and not literals, because posix_spawnp takes pointers to writable characters.
    char program[] = "srec_cat", out_option[] = "-o", out[] = "/dev/null";
    std::string file_text = file;
    char* args[] = {program, file_text.data(), out_option, out, nullptr};
    pid_t pid = 0;
    // Searches PATH, and returns an error number instead of setting errno.
    int spawned = posix_spawnp(&pid, program, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, where getrusage would sum over the children waited
    // for so far.
    if (::wait4(pid, &status, 0, &usage) != pid) return false;
    // User and system time together: 12000 and 3000 microseconds add 0.015 s. The sum is taken
    // before the exit status is looked at, so a child that fails still adds its time.
    child_cpu += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_srec_cat(benchmark::State& state) {
    const char* file = state.range(0) == RECORDS ? FIRMWARE_FILE : SMALL_FILE;
    double child_cpu = 0;
    for (auto _ : state) {
        if (!srec_cat_read(file, child_cpu)) {
            state.SkipWithError("srec_cat did not run or failed");
            break;
        }
    }
    // The mean per iteration: 0.5 s over 100 iterations gives 5 ms.
    state.counters["child_cpu_ms"] =
        benchmark::Counter(child_cpu * 1e3 / double(state.iterations()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_srec_cat)->Arg(RECORDS)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the wall time of each run (in milliseconds) beside the usual console table.
class KeepingReporter : public benchmark::ConsoleReporter {
  public:
    // Failed runs are left out of the map, which is how main learns that a benchmark did not
    // finish.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // The multiplier is units per second: 1e3 for milliseconds gives a factor of 1, 1e6
            // for microseconds gives 0.001.
            double to_ms = 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            wall_ms[run.benchmark_name()] = run.GetAdjustedRealTime() * to_ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> wall_ms;
};

}  // namespace

int main(int argc, char** argv) {
    bench::results_open(argc, argv);
    benchmark::Initialize(&argc, argv);
    test_support::ScratchDirectory dir;
    // Both file names are relative, so this comes before the files are written and read.
    dir.enter();
    if (!vmodem::write_firmware_file(FIRMWARE_FILE, "V1.210-V34_DS", RECORDS) ||
        !vmodem::write_firmware_file(SMALL_FILE, "V1.200-V34_DS", 2)) {
        std::fprintf(stderr, "cannot write the sample files\n");
        return 2;
    }
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& ms = reporter.wall_ms;
    // The library builds these names from the function, its argument and the /real_time that
    // UseRealTime adds.
    const std::string check = "BM_record_check/real_time";
    const std::string cat = "BM_srec_cat/8000/real_time";
    const std::string cat_small = "BM_srec_cat/2/real_time";
    if (!ms.count(check) || !ms.count(cat) || !ms.count(cat_small)) {
        std::fprintf(stderr, "a benchmark did not finish\n");
        return 1;
    }
    using bench::Verdict;
    bench::figure("record_check_ms", "record check, 8000 records", ms[check], "ms", "",
                  Verdict::info);
    bench::figure("srec_cat_ms", "srec_cat reading the same file", ms[cat], "ms", "",
                  Verdict::info);
    bench::figure("srec_cat_startup_ms", "srec_cat on a 2-record file (start-up)", ms[cat_small],
                  "ms", "", Verdict::info);
    // With 3 ms for the check and 12 ms for srec_cat this is 0.25.
    double ratio = ms[check] / ms[cat];
    bench::figure("record_check_over_srec_cat", "record check over srec_cat", ratio, "x", "<= 1",
                  bench::at_most(ratio, 1.0));
    // The harder comparison, as start-up is taken off srec_cat's time: 3 ms against 12 - 2 ms
    // gives 0.3.
    double without_start = ms[check] / (ms[cat] - ms[cat_small]);
    bench::figure("record_check_over_srec_cat_reading",
                  "record check over srec_cat's reading alone", without_start, "x", "<= 1",
                  bench::at_most(without_start, 1.0));
    // A missed target shows in its verdict and leaves the exit status at 0.
    return 0;
}
