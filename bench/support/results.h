// What every benchmark hands to scripts/bench.sh: figures with their targets and the rows of the
// upload-time table, appended to one results file (tab-separated, one line each) and echoed on
// standard output. bench_report turns the file into the summary and the README section.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

namespace bench {

// Takes --results=FILE from the arguments (removing it); without it nothing is written to a file.
void results_open(int& argc, char** argv);

enum class Verdict { met, missed, info };

// One figure: an id that stays the same from run to run, what it is, its value and unit, and the
// target written as the reader should see it (e.g. "<= 1.01"); info figures have no target.
void figure(const std::string& id, const std::string& what, double value, const std::string& unit,
            const std::string& target, Verdict verdict);
// Verdict of a value against an upper bound.
Verdict at_most(double value, double bound);

// One upload: kind ("serial" or "resident"), clock ("virtual" or "real"), firmware records, line
// speed, the floor and the measured time in seconds.
void upload_row(const std::string& kind, const std::string& clock, int records, unsigned speed,
                double floor_seconds, double measured_seconds);

// Upgrades run side by side: how many at once, their kind, records and speed, each one's time
// over its floor (the worst and the mean), and the host CPU (orventup and the station) per upgrade
// in seconds.
void parallel_row(int upgrades, const std::string& kind, int records, unsigned speed,
                  double worst_ratio, double mean_ratio, double cpu_seconds_per_upgrade);

// A row of a table of the benchmark's own (the distance table of the serial-server runs): the
// table's id, its column heads and the row's cells. A row whose first key_cells cells equal an
// earlier row's replaces it; the tables follow the others in the section, in the order first seen.
void table_row(const std::string& table, const std::vector<std::string>& heads,
               const std::vector<std::string>& cells, size_t key_cells);

// A note kept with the results (why a figure misses, what limits it); a note of the same id given
// again replaces it.
void note(const std::string& id, const std::string& text);

// value in a printf format, as text.
std::string number(const char* format, double value);

// Host CPU time of this process (user + system), and the host's monotonic clock, in seconds.
double process_cpu_seconds();
// User and system time of a usage record, in seconds.
double cpu_seconds(const rusage& usage);
double monotonic_seconds();

}  // namespace bench
