#include "support/results.h"

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace bench {
namespace {

std::string results_path;

// Opening and closing the file for each row writes it out before the benchmark goes on; a file
// that cannot be opened ends the process with status 2.
void append(const std::string& line) {
    if (results_path.empty()) return;
    FILE* out = std::fopen(results_path.c_str(), "a");
    if (out == nullptr) {
        std::fprintf(stderr, "cannot append to %s\n", results_path.c_str());
        std::exit(2);
    }
    std::fprintf(out, "%s\n", line.c_str());
    std::fclose(out);
}

// Tabs and line ends would break the file's columns.
std::string field(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

const char* verdict_text(Verdict v) {
    switch (v) {
        case Verdict::met:
            return "met";
        case Verdict::missed:
            return "MISSED";
        case Verdict::info:
            break;
    }
    return "info";
}

}  // namespace

void results_open(int& argc, char** argv) {
    constexpr const char OPTION[] = "--results=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        // sizeof counts the terminating zero, so the option's 10 characters are compared and the
        // path starts at offset 10; a repeated option overrides the earlier one.
        if (std::strncmp(argv[i], OPTION, sizeof OPTION - 1) == 0) {
            // Absolute: the benchmarks work in scratch directories of their own.
            results_path = std::filesystem::absolute(argv[i] + sizeof OPTION - 1).string();
        } else {
            // kept never passes i, so the shift overwrites only arguments already looked at:
            // {prog, --results=f, a} becomes {prog, a} with argc 2.
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
}

void figure(const std::string& id, const std::string& what, double value, const std::string& unit,
            const std::string& target, Verdict verdict) {
    char number[64];
    // Five significant digits, the same text on screen and in the file: 1.01234 becomes 1.0123.
    std::snprintf(number, sizeof number, "%.5g", value);
    std::printf("%-44s %12s %-8s target %-10s %s\n", what.c_str(), number, unit.c_str(),
                target.empty() ? "-" : target.c_str(), verdict_text(verdict));
    std::fflush(stdout);
    append("figure\t" + field(id) + "\t" + field(what) + "\t" + number + "\t" + field(unit) + "\t" +
           field(target) + "\t" + verdict_text(verdict));
}

// The bound itself passes; a NaN compares false and so counts as missed.
Verdict at_most(double value, double bound) {
    return value <= bound ? Verdict::met : Verdict::missed;
}

void upload_row(const std::string& kind, const std::string& clock, int records, unsigned speed,
                double floor_seconds, double measured_seconds) {
    char line[256];
    std::snprintf(line, sizeof line, "upload\t%s\t%s\t%d\t%u\t%.6f\t%.6f", field(kind).c_str(),
                  field(clock).c_str(), records, speed, floor_seconds, measured_seconds);
    std::printf("%-8s %-7s %5d records %6u bit/s  floor %9.3f s  measured %9.3f s  ratio %.4f\n",
                kind.c_str(), clock.c_str(), records, speed, floor_seconds, measured_seconds,
                measured_seconds / floor_seconds);
    std::fflush(stdout);
    append(line);
}

void table_row(const std::string& table, const std::vector<std::string>& heads,
               const std::vector<std::string>& cells, size_t key_cells) {
    std::string line = "table\t" + field(table) + "\t" + std::to_string(key_cells);
    std::string joined_heads, joined_cells;
    for (const std::string& head : heads)
        joined_heads += (joined_heads.empty() ? "" : "|") + field(head);
    for (const std::string& cell : cells)
        joined_cells += (joined_cells.empty() ? "" : "|") + field(cell);
    std::printf("%s: %s\n", table.c_str(), joined_cells.c_str());
    std::fflush(stdout);
    append(line + "\t" + joined_heads + "\t" + joined_cells);
}

void parallel_row(int upgrades, const std::string& kind, int records, unsigned speed,
                  double worst_ratio, double mean_ratio, double cpu_seconds_per_upgrade) {
    char line[256];
    std::snprintf(line, sizeof line, "parallel\t%d\t%s\t%d\t%u\t%.6f\t%.6f\t%.6f", upgrades,
                  field(kind).c_str(), records, speed, worst_ratio, mean_ratio,
                  cpu_seconds_per_upgrade);
    std::printf(
        "%2d at once: %s %d records %u bit/s  worst %.4f  mean %.4f of the floor  CPU "
        "%.3f s per upgrade\n",
        upgrades, kind.c_str(), records, speed, worst_ratio, mean_ratio, cpu_seconds_per_upgrade);
    std::fflush(stdout);
    append(line);
}

// A repeated id simply adds another line here; replacing the earlier note is left to the reader of
// the file.
void note(const std::string& id, const std::string& text) {
    std::printf("note: %s\n", text.c_str());
    append("note\t" + field(id) + "\t" + field(text));
}

std::string number(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

double cpu_seconds(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// RUSAGE_SELF leaves out child processes, so programs a benchmark starts are not counted.
double process_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return cpu_seconds(usage);
}

double monotonic_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace bench
