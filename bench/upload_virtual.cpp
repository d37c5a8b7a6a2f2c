// Upload time over its floor on the virtual-time machine: full serial and resident upgrades of
// 1,000, 4,000 and 8,000 records at 9600, 19200 and 38400 bit/s, each run as the whole program
// (run_program without prompts) against the in-process virtual modem. The time is taken from the
// first checking note to the result box; the floor is that of upload_floor.h from the same moment.
// Also the simulation's speed: host CPU seconds per simulated minute of the whole run.
#include <cstdio>
#include <memory>

#include "pc/machine.h"
#include "pc/vga.h"
#include "support/process_harness.h"
#include "support/results.h"
#include "support/startup_harness.h"
#include "support/upgrade_run.h"
#include "virtual_modem/vmodem_port.h"

namespace {

using bench::UpgradeCase;
using bench::UpgradeKind;

constexpr double NANOS = 1e9;
constexpr double RATIO_TARGET = 1.01;

struct Measured {
    double seconds = 0, floor_seconds = 0;
    double cpu_seconds = 0, simulated_seconds = 0;
};

bool run_case(const UpgradeCase& c, Measured& m) {
    test_support::ScratchDirectory dir;
    dir.enter();
    bench::write_case_files(c);
    bench::UpgradeMarks marks;
    std::shared_ptr<vmodem::VirtualModemPort> port;
    pc::MachineOptions options;
    options.virtual_time = true;
    const double cpu_before = bench::process_cpu_seconds();
    test_support::ProgramRun run =
        test_support::program_run(bench::case_arguments(c), options, [&] {
            port = std::make_shared<vmodem::VirtualModemPort>(
                std::make_shared<vmodem::VirtualModem>(bench::case_modem(c.kind)));
            port->connect(pc::com_attach(1, port));
            pc::idle_hook_add([&marks] { bench::marks_look(marks, pc::vga_text(), pc::now()); });
        });
    m.cpu_seconds = bench::process_cpu_seconds() - cpu_before;
    m.simulated_seconds = double(pc::now()) / NANOS;
    if (run.exit_code != 0 || !marks.complete() ||
        port->modem().version() != bench::case_new_version(c)) {
        std::fprintf(stderr, "%s upgrade of %d records at %u bit/s did not complete (exit %d)\n",
                     bench::kind_name(c.kind), c.records, c.speed, run.exit_code);
        return false;
    }
    m.seconds = double(marks.end - marks.begin) / NANOS;
    m.floor_seconds = double(bench::case_floor(c, marks.begin)) / NANOS;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bench::results_open(argc, argv);
    const UpgradeKind kinds[] = {UpgradeKind::serial, UpgradeKind::resident};
    const int sizes[] = {1000, 4000, 8000};
    const uint32_t speeds[] = {9600, 19200, 38400};

    bool all = true;
    for (UpgradeKind kind : kinds) {
        double worst = 0, lowest = 2, cpu = 0, simulated = 0;
        for (int records : sizes) {
            for (uint32_t speed : speeds) {
                Measured m;
                if (!run_case({kind, records, speed}, m)) {
                    all = false;
                    continue;
                }
                bench::upload_row(bench::kind_name(kind), "virtual", records, speed,
                                  m.floor_seconds, m.seconds);
                worst = std::max(worst, m.seconds / m.floor_seconds);
                lowest = std::min(lowest, m.seconds / m.floor_seconds);
                cpu += m.cpu_seconds;
                simulated += m.simulated_seconds;
            }
        }
        const std::string name = bench::kind_name(kind);
        bench::figure(name + "_virtual_ratio",
                      name + " upgrade over its floor, virtual time (worst)", worst, "x", "<= 1.01",
                      bench::at_most(worst, RATIO_TARGET));
        // A program faster than its floor would show the floor to be no floor.
        bench::figure(name + "_virtual_ratio_lowest",
                      name + " upgrade over its floor, virtual time (lowest)", lowest, "x", ">= 1",
                      lowest >= 1 - 1e-6 ? bench::Verdict::met : bench::Verdict::missed);
        // The whole runs: start-up, discovery, upgrade, shutdown.
        bench::figure(name + "_simulation_cpu", name + " runs: host CPU per simulated minute",
                      cpu / (simulated / 60), "s", "", bench::Verdict::info);
    }
    return all ? 0 : 1;
}
