// orventup-station as a production line runs it, in wall-clock time with real processes: four
// ports (virtual modems in the children, and orventup-modem on a pseudo-terminal for the one that
// needs recovery; or four of those behind a serial server), small firmware files so that a pass
// takes seconds. Checked: the plain lines, the summary, the station report, the modems' flash;
// the live table in tmux with its keys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_harness.h"
#include "support/process_harness.h"
#include "support/ser2net_harness.h"
#include "support/tmux_harness.h"
#include "support/unattended_harness.h"
#include "virtual_modem/samples.h"

namespace station_test {
namespace {

using nlohmann::json;
using test_support::lines_of;
using test_support::ModemProcess;
using test_support::ModemReport;
using test_support::OrventupProcess;
using test_support::ScratchDirectory;

constexpr int RECORDS = 12;  // the end record counted
constexpr char SERIAL_FIRMWARE[] = "V1.220-V34_DS";
constexpr char PARALLEL_FIRMWARE[] = "V1.220-V34_DP";
// The virtual modems erase their flash quickly, so that passes stay short.
constexpr char QUICK[] = "erase=100";

void write_firmware(const ScratchDirectory& dir) {
    dir.make_directory("fw");
    const std::string fw = dir.path() + "/fw/";
    ASSERT_TRUE(vmodem::write_bootstrap_file(fw + vmodem::bootstrap_file_name('S'), 'S'));
    ASSERT_TRUE(vmodem::write_bootstrap_file(fw + vmodem::bootstrap_file_name('P'), 'P'));
    for (const char* version : {SERIAL_FIRMWARE, PARALLEL_FIRMWARE})
        ASSERT_TRUE(vmodem::write_firmware_file(fw + vmodem::firmware_file_name(version), version,
                                                RECORDS));
}

// Runs the station in dir with standard output into station.out; its exit status.
int run_station(const ScratchDirectory& dir, const std::string& args) {
    const std::string line = "cd " + test_support::shell_quote(dir.path()) + " && timeout 120 " +
                             test_support::shell_quote(ORVENTUP_STATION_BINARY) + " " + args +
                             " >station.out 2>station.err </dev/null";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The port's name in the station for a pseudo-terminal path /dev/pts/N.
std::string pts_name(const std::string& path) {
    return "pts" + path.substr(path.rfind('/') + 1);
}

// A row of the summary (or its Total): its counts "upgraded already recovered failed waiting"
// and, in state, the port's state; "none" when the row is not there.
std::string summary_row(const std::string& out, const std::string& name,
                        std::string* state = nullptr) {
    for (const std::string& line : lines_of(out)) {
        std::istringstream row(line);
        std::string first;
        int upgraded = -1, already = -1, recovered = -1, failed = -1, waiting = -1;
        row >> first >> upgraded >> already >> recovered >> failed >> waiting;
        if (first != name || waiting < 0) continue;
        if (state != nullptr) {
            std::getline(row, *state);
            state->erase(0, state->find_first_not_of(' '));
        }
        return std::to_string(upgraded) + " " + std::to_string(already) + " " +
               std::to_string(recovered) + " " + std::to_string(failed) + " " +
               std::to_string(waiting);
    }
    return "none";
}

// Four ports: one upgrades, one whose loader dies (a virtual modem, which ends with its run: no
// recovery), one that fails after its LOG and is recovered, one resident upgrade. Plain lines,
// since standard output is a file.
TEST(Station, FourPortsOneFailingOneRecoveredWithReportAndSummary) {
    ScratchDirectory dir;
    write_firmware(dir);
    // The modem sends XOFF after this many bytes and never XON: the firmware upload fails with
    // the LOG written; the LOG's reload, on a line that starts afresh, then finishes the job.
    ModemProcess held(dir.path(), {"--xoffafter=900", "--erase=100"});
    ASSERT_FALSE(held.path().empty());
    // A pseudo-terminal /dev/pts/N is named ptsN.
    const std::string held_name = "pts" + held.path().substr(held.path().rfind('/') + 1);

    const int code = run_station(dir, std::string("--firmware-dir=fw --auto-recover virtual:") +
                                          QUICK + " virtual:" + QUICK + ",dieat=5 " + held.path() +
                                          " virtual:version=V1.000-V34_DP," + QUICK);
    const std::string out = dir.read("station.out");
    EXPECT_EQ(code, 1) << out << dir.read("station.err");

    // Each line whole, prefixed with its port; the summary after them.
    const std::vector<std::string> lines = lines_of(out);
    const std::vector<std::string> names = {"virtual1", "virtual2", held_name, "virtual3"};
    size_t summary = 0;
    while (summary < lines.size() && lines[summary].rfind("Port ", 0) != 0)
        ++summary;
    ASSERT_LT(summary, lines.size()) << out;
    for (size_t i = 0; i < summary; ++i) {
        bool prefixed = false;
        for (const std::string& name : names)
            prefixed = prefixed || lines[i].rfind("[" + name + "] ", 0) == 0;
        EXPECT_TRUE(prefixed) << lines[i];
    }
    const std::string summary_text = out.substr(out.find("\nPort ") + 1);
    auto counts = [&](const std::string& name) { return summary_row(summary_text, name); };
    EXPECT_EQ(counts("virtual1"), "1 0 0 0 0") << out;
    EXPECT_EQ(counts("virtual2"), "0 0 0 1 0") << out;
    EXPECT_EQ(counts(held_name), "0 0 1 0 0") << out;
    EXPECT_EQ(counts("virtual3"), "1 0 0 0 0") << out;
    EXPECT_EQ(summary_row(summary_text, "Total"), "2 0 1 1 0") << out;
    EXPECT_NE(out.find("Wall time 00:0"), std::string::npos) << out;

    // The station report: every pass with its port's name, recoveries marked.
    std::map<std::string, std::string> passes;
    for (const std::string& line : lines_of(dir.read("station/report.jsonl"))) {
        const json pass = json::parse(line);
        std::string& seen = passes[pass["port_name"].get<std::string>()];
        seen += (seen.empty() ? "" : ", ") + pass["outcome"].get<std::string>() +
                (pass["recovery"].get<bool>() ? " (recovery)" : "");
        if (pass["port_name"] == held_name) {
            EXPECT_EQ(pass["port"]["device"], held.path());
        }
    }
    EXPECT_EQ(passes["virtual1"], "upgraded");
    EXPECT_EQ(passes["virtual2"], "failed");
    EXPECT_EQ(passes[held_name], "failed, reloaded (recovery)");
    EXPECT_EQ(passes["virtual3"], "upgraded");
    EXPECT_EQ(passes.size(), 4u);

    // Each port's directory: the files linked in, its own report, its screen log.
    for (const std::string& name : names) {
        const std::string port = "station/ports/" + name;
        EXPECT_TRUE(dir.exists(port + "/" + vmodem::firmware_file_name(SERIAL_FIRMWARE))) << name;
        EXPECT_TRUE(dir.exists(port + "/screen.log")) << name;
        EXPECT_FALSE(dir.read(port + "/report.jsonl").empty()) << name;
    }
    const test_support::ModemReport report = held.report();
    EXPECT_EQ(report.version, SERIAL_FIRMWARE) << report.text;
    EXPECT_EQ(report.hash, test_support::file_hash(dir.path() + "/fw/" +
                                                   vmodem::firmware_file_name(SERIAL_FIRMWARE)))
        << report.text;
}

// The station with these arguments in an 80 x 24 terminal, then the shell's line STATION-ENDED
// with its exit status.
bool station_in_tmux(test_support::TmuxSession& tmux, const ScratchDirectory& dir,
                     const std::string& arguments) {
    const std::string command = "cd " + test_support::shell_quote(dir.path()) + " && " +
                                test_support::shell_quote(ORVENTUP_STATION_BINARY) + " " +
                                arguments + " >/dev/tty; echo STATION-ENDED $?; sleep 30";
    return tmux.start(80, 24, command);
}

// Two quick virtual ports.
const std::string TWO_PORTS =
    std::string("--firmware-dir=fw virtual:") + QUICK + " virtual:" + QUICK;

// The live table at 80 x 24: a row per port with its stage and progress, the totals; Q asks
// before it stops anything, p pauses the selected port, q stops after the passes running.
TEST(Station, TableShowsRowsProgressTotalsAndTakesItsKeys) {
    if (!test_support::tmux_available()) GTEST_SKIP() << "no tmux";
    ScratchDirectory dir;
    write_firmware(dir);
    test_support::TmuxSession tmux;
    ASSERT_TRUE(station_in_tmux(tmux, dir, "--loop " + TWO_PORTS));
    ASSERT_TRUE(tmux.wait_for(" running, loop")) << tmux.pane();
    const std::string head = tmux.pane();
    EXPECT_NE(head.find("Port      Stage / result    Progress Before        After          Time "
                        " /h Ok/Fl"),
              std::string::npos)
        << head;
    EXPECT_TRUE(tmux.wait_for("virtual1  firmware", false, 20)) << tmux.pane();
    EXPECT_TRUE(tmux.wait_for("# V1.210-V34_DS", false, 10)) << tmux.pane();
    EXPECT_TRUE(tmux.wait_for("Total: ", false, 1)) << tmux.pane();

    tmux.send_keys("Q");
    EXPECT_TRUE(tmux.wait_for("Stop every port now?")) << tmux.pane();
    tmux.send_keys("n");
    EXPECT_TRUE(tmux.wait_for("q stop after passes  Q stop now")) << tmux.pane();
    // r on a port whose unit is not waiting in its loader says so, and recovers nothing.
    tmux.send_keys("r");
    EXPECT_TRUE(tmux.wait_for(" r: a child runs on the port") ||
                tmux.wait_for(" r: nothing to recover: "))
        << tmux.pane();

    // virtual1 is selected: paused, it finishes the pass running and starts none after it; q
    // lets both passes finish, then the table gives way to the summary.
    tmux.send_keys("p");
    EXPECT_TRUE(tmux.wait_for("virtual1  paused: ")) << tmux.pane();
    tmux.send_keys("q");
    EXPECT_TRUE(tmux.wait_for("stopping after the passes running")) << tmux.pane();
    EXPECT_TRUE(tmux.wait_for("STATION-ENDED 0", false, 30)) << tmux.pane();
    const std::string end = tmux.pane();
    EXPECT_EQ(summary_row(end, "virtual1"), "1 0 0 0 0") << end;
    EXPECT_EQ(summary_row(end, "virtual2"), "1 0 0 0 0") << end;
    EXPECT_EQ(summary_row(end, "Total"), "2 0 0 0 0") << end;
    EXPECT_NE(end.find("Wall time"), std::string::npos) << end;
    EXPECT_EQ(end.find("Stage / result"), std::string::npos) << "the table stayed: " << end;
    // What each port's passes said, to tell a failing pass's cause when the test fails.
    if (HasFailure()) {
        for (const char* name : {"virtual1", "virtual2"}) {
            for (const char* file : {"output.txt", "screen.log"}) {
                const std::string path = std::string("station/ports/") + name + "/" + file;
                if (!dir.exists(path)) continue;
                const std::string text = dir.read(path);
                ADD_FAILURE() << path << " ends:\n"
                              << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
            }
        }
    }
}

// Q stops every port at once, after asking: the passes running end where they are, each counts
// as failed, and the station says so in its exit status.
TEST(Station, StopAtOnceEndsThePassesRunningAsFailed) {
    if (!test_support::tmux_available()) GTEST_SKIP() << "no tmux";
    ScratchDirectory dir;
    write_firmware(dir);
    test_support::TmuxSession tmux;
    ASSERT_TRUE(station_in_tmux(tmux, dir, "--auto-recover " + TWO_PORTS));
    ASSERT_TRUE(tmux.wait_for("virtual2  firmware", false, 20)) << tmux.pane();
    tmux.send_keys("Q");
    ASSERT_TRUE(tmux.wait_for("Stop every port now?")) << tmux.pane();
    tmux.send_keys("y");
    EXPECT_TRUE(tmux.wait_for("STATION-ENDED 1", false, 10)) << tmux.pane();
    const std::string end = tmux.pane();
    EXPECT_EQ(summary_row(end, "Total"), "0 0 0 2 0") << end;
    for (const std::string& line : lines_of(dir.read("station/report.jsonl"))) {
        const json pass = json::parse(line);
        EXPECT_EQ(pass["outcome"], "failed") << line;
        EXPECT_FALSE(pass["recovery"].get<bool>()) << line;
    }
}

// Without --auto-recover a pass that failed after its LOG waits for r, counted failed; r runs
// the LOG's reload there, and the modem counts as recovered instead.
TEST(Station, RecoverKeyReloadsAPortThatFailedAfterItsLog) {
    if (!test_support::tmux_available()) GTEST_SKIP() << "no tmux";
    ScratchDirectory dir;
    write_firmware(dir);
    ModemProcess held(dir.path(), {"--xoffafter=900", "--erase=100"});
    ASSERT_FALSE(held.path().empty());
    test_support::TmuxSession tmux;
    ASSERT_TRUE(station_in_tmux(tmux, dir, "--firmware-dir=fw " + held.path()));
    ASSERT_TRUE(tmux.wait_for("needs recovery", false, 60)) << tmux.pane();
    EXPECT_TRUE(tmux.wait_for("r recovers the selected port with LOG, q ends")) << tmux.pane();
    EXPECT_TRUE(tmux.wait_for("Total: 0 upgraded, 0 already, 0 recovered, 0 failed, 1 waiting"))
        << tmux.pane();
    EXPECT_TRUE(tmux.wait_for(" Attend to 1: recover " + pts_name(held.path()))) << tmux.pane();
    tmux.send_keys("r");
    // r asks the unit first (a probe that hears nothing), then reloads it.
    EXPECT_TRUE(tmux.wait_for("LOG: ", false, 30)) << tmux.pane();
    EXPECT_TRUE(tmux.wait_for("STATION-ENDED 0", false, 60)) << tmux.pane();
    const std::string end = tmux.pane();
    EXPECT_EQ(summary_row(end, "Total"), "0 0 1 0 0") << end;
    EXPECT_EQ(held.report().version, SERIAL_FIRMWARE);
}

// ---- A production line: units that come and go, devices that are missing, a station that dies

// The hash the firmware file leaves in a unit's flash.
std::string image_hash(const ScratchDirectory& dir) {
    return test_support::file_hash(dir.path() + "/fw/" +
                                   vmodem::firmware_file_name(SERIAL_FIRMWARE));
}

// The station as a process of its own in dir, standard input /dev/null, its output in
// orventup.out and orventup.err there.
std::unique_ptr<OrventupProcess> station_process(const ScratchDirectory& dir,
                                                 const std::vector<std::string>& args) {
    return std::make_unique<OrventupProcess>(dir.path(), args, false, true,
                                             ORVENTUP_STATION_BINARY);
}

std::vector<json> report_lines(const ScratchDirectory& dir, const std::string& name) {
    std::vector<json> objects;
    if (!dir.exists(name)) return objects;
    for (const std::string& line : lines_of(dir.read(name)))
        objects.push_back(json::parse(line));
    return objects;
}

// A unit that holds the image: the new version in command mode, its flash the file's.
bool holds_image(const ModemReport& report, const ScratchDirectory& dir) {
    return report.version == SERIAL_FIRMWARE && report.mode == "command" &&
           report.hash == image_hash(dir);
}

// Four modems behind one serial server, one port each. The server dies while the first modem,
// slower than the others, takes its firmware: that port needs recovery once the server is back;
// the server dies once more while the unit waits; then r reloads it with its LOG through the
// server.
TEST(Station, SerialServerKilledDuringAnUploadIsRecoveredWithRWhenBack) {
    if (test_support::ser2net_binary().empty()) GTEST_SKIP() << "ser2net is not installed";
    if (!test_support::tmux_available()) GTEST_SKIP() << "no tmux";
    ScratchDirectory dir;
    write_firmware(dir);
    // Its 0.4 s a record keeps it in its firmware when the others are done; first in the
    // table, it is the port selected.
    ModemProcess slow(dir.path(), {"--erase=100", "--record=400"});
    ModemProcess fast1(dir.path(), {"--erase=100"}), fast2(dir.path(), {"--erase=100"}),
        fast3(dir.path(), {"--erase=100"});
    ModemProcess* modems[] = {&slow, &fast1, &fast2, &fast3};
    std::vector<std::string> devices;
    for (ModemProcess* modem : modems) {
        ASSERT_FALSE(modem->path().empty());
        devices.push_back(modem->path());
    }
    test_support::Ser2netServer server(dir.path(), devices);
    ASSERT_TRUE(server.running()) << server.output();
    std::string ports;
    for (size_t n = 0; n < devices.size(); ++n)
        ports += " " + server.url(n);
    test_support::TmuxSession tmux;
    ASSERT_TRUE(station_in_tmux(tmux, dir, "--firmware-dir=fw" + ports));

    ASSERT_TRUE(tmux.wait_for("Total: 3 upgraded, 0 already, 0 recovered, 0 failed", false, 90))
        << tmux.pane();
    const ModemReport midway = slow.report_until(
        [](const ModemReport& r) { return r.mode == "bootstrap" && r.records >= 2; }, 30);
    ASSERT_EQ(midway.mode, "bootstrap") << midway.text << tmux.pane();
    ASSERT_LT(midway.records, RECORDS - 2) << "the slow modem must still be in its firmware";
    server.stop(true);
    // Until the server is back the station says why it cannot ask the unit.
    EXPECT_TRUE(tmux.wait_for(": Connection refused", false, 30)) << tmux.pane();
    EXPECT_EQ(slow.report().mode, "bootstrap") << "the modem waits in its loader";
    ASSERT_TRUE(server.start()) << server.output();
    EXPECT_TRUE(
        tmux.wait_for("Total: 3 upgraded, 0 already, 0 recovered, 0 failed, 1 waiting", false, 60))
        << tmux.pane();
    EXPECT_TRUE(tmux.wait_for("needs recovery: the unit does not answer", false, 1)) << tmux.pane();
    // The server fails again while the unit waits: the port says so, and once more what the unit
    // does not answer when the server is back.
    server.stop(true);
    EXPECT_TRUE(tmux.wait_for("needs recovery: --com1: 127.0.0.1:", false, 30)) << tmux.pane();
    EXPECT_TRUE(tmux.wait_for(": Connection refused", false, 1)) << tmux.pane();
    ASSERT_TRUE(server.start()) << server.output();
    EXPECT_TRUE(tmux.wait_for("needs recovery: the unit does not answer", false, 30))
        << tmux.pane();
    tmux.send_keys("r");
    EXPECT_TRUE(tmux.wait_for("STATION-ENDED 0", false, 90)) << tmux.pane();
    const std::string end = tmux.pane();
    EXPECT_EQ(summary_row(end, "Total"), "3 0 1 0 0") << end;
    for (ModemProcess* modem : modems)
        EXPECT_TRUE(holds_image(modem->report(), dir)) << modem->report().text;
}

void pause_seconds(int seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

// Loop mode on three lines: each unit is flashed once however long it stays; the next unit is
// flashed once whether the device went away with the last (a by-id link removed and made
// again) or stayed and went silent; a unit that answers with the version the last pass left is
// already upgraded and not flashed.
TEST(ProductionLine, EachUnitIsFlashedOnceAndTheNextOnce) {
    ScratchDirectory dir;
    write_firmware(dir);
    ModemProcess linked(dir.path(), {"--erase=100", "--link=adapter"});
    ModemProcess silent(dir.path(), {"--erase=100"});
    ModemProcess same(dir.path(), {"--erase=100", std::string("--fwversion=") + SERIAL_FIRMWARE});
    ASSERT_FALSE(linked.path().empty() || silent.path().empty() || same.path().empty());
    auto station = station_process(
        dir, {"--loop", "--firmware-dir=fw", dir.path() + "/adapter", silent.path(), same.path()});
    const auto upgraded = [&](const ModemReport& r) { return holds_image(r, dir); };
    const std::string same_name = pts_name(same.path());
    const std::string already =
        "[" + same_name + "] already upgraded: the unit answers " + SERIAL_FIRMWARE + "\n";
    for (ModemProcess* unit : {&linked, &silent})
        ASSERT_TRUE(upgraded(unit->report_until(upgraded, 60))) << dir.read("orventup.out");
    ASSERT_TRUE(station->file_shows("orventup.out", already, 30)) << dir.read("orventup.out");
    // The units stay: several probes later none was flashed again, and the unit that came with
    // the firmware file's version never was.
    pause_seconds(6);
    for (ModemProcess* unit : {&linked, &silent, &same}) {
        const ModemReport stayed = unit->report();
        EXPECT_EQ(stayed.erases, unit == &same ? 0 : 1) << stayed.text << dir.read("orventup.out");
    }
    for (ModemProcess* unit : {&linked, &silent}) {
        const ModemReport gone = unit->swap_out();
        EXPECT_TRUE(holds_image(gone, dir)) << gone.text;
        EXPECT_EQ(gone.erases, 1) << gone.text;
    }
    EXPECT_EQ(same.swap_out().erases, 0);
    pause_seconds(3);
    for (ModemProcess* unit : {&linked, &silent, &same})
        unit->swap_in();
    for (ModemProcess* unit : {&linked, &silent}) {
        const ModemReport next = unit->report_until(upgraded, 60);
        EXPECT_TRUE(holds_image(next, dir)) << next.text << dir.read("orventup.out");
        EXPECT_EQ(next.erases, 1) << next.text;
    }
    EXPECT_TRUE([&] {
        for (int i = 0; i < 300; ++i) {
            const std::string out = dir.read("orventup.out");
            if (out.find(already) != out.rfind(already)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }()) << "the next unit at that version is told apart too: "
         << dir.read("orventup.out");
    pause_seconds(4);
    EXPECT_EQ(same.report().erases, 0) << "the unit at the file's version is not flashed";
    EXPECT_EQ(linked.report().erases, 1);
    EXPECT_EQ(silent.report().erases, 1);

    station->send_signal(SIGTERM);  // q: ends once nothing runs
    EXPECT_EQ(station->wait(60), 0) << dir.read("orventup.err");
    std::map<std::string, std::string> passes;
    for (const json& pass : report_lines(dir, "station/report.jsonl")) {
        std::string& seen = passes[pass.at("port_name").get<std::string>()];
        seen += (seen.empty() ? "" : ", ") + pass.at("station_outcome").get<std::string>();
    }
    EXPECT_EQ(passes["adapter"], "upgraded, upgraded");
    EXPECT_EQ(passes[pts_name(silent.path())], "upgraded, upgraded");
    EXPECT_EQ(passes[same_name], "already upgraded, already upgraded");
    EXPECT_EQ(passes.size(), 3u);
    // Each child kept its own report of the same passes.
    EXPECT_EQ(report_lines(dir, "station/ports/adapter/report.jsonl").size(), 2u);
    const std::string out = dir.read("orventup.out");
    EXPECT_EQ(summary_row(out, "Total"), "4 2 0 0 0") << out;
}

// A line whose lock another process holds is not touched: the port says whose, nothing is
// flashed; once the lock is let go, the unit gets its pass.
TEST(ProductionLine, LineHeldByAnotherProcessIsNotTouchedAndSaysWhose) {
    ScratchDirectory dir;
    write_firmware(dir);
    ModemProcess unit(dir.path(), {"--erase=100"});
    ASSERT_FALSE(unit.path().empty());
    const int held = ::open(unit.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    auto station = station_process(dir, {"--loop", "--firmware-dir=fw", unit.path()});
    const std::string said = "[" + pts_name(unit.path()) +
                             "] the line is held by another program: " + unit.path() + ": held by ";
    EXPECT_TRUE(station->file_shows("orventup.out", said, 20)) << dir.read("orventup.out");
    EXPECT_NE(dir.read("orventup.out").find(" (its lock)"), std::string::npos);
    // A second station in the same directory is refused: the first holds its lock.
    EXPECT_EQ(run_station(dir, "--loop --firmware-dir=fw " + unit.path()), 1);
    EXPECT_EQ(dir.read("station.err")
                  .rfind("orventup-station: another orventup-station works in "
                         "station (pid ",
                         0),
              0u)
        << dir.read("station.err");
    pause_seconds(3);
    EXPECT_EQ(unit.report().erases, 0);
    ::close(held);
    const auto upgraded = [&](const ModemReport& r) { return holds_image(r, dir); };
    EXPECT_TRUE(upgraded(unit.report_until(upgraded, 60))) << dir.read("orventup.out");
    station->send_signal(SIGTERM);
    EXPECT_EQ(station->wait(60), 0) << dir.read("orventup.err");
}

// A device that is not there yet is waited for: no failed pass, no report line, one line that
// says so with the reason the program would give; once it is there, its pass runs. A port that
// the program cannot use fails with the program's own reason.
TEST(ProductionLine, MissingDeviceIsWaitedForAndAFailedChildTellsWhy) {
    ScratchDirectory dir;
    write_firmware(dir);
    dir.make_directory("notaport");
    const std::string adapter = dir.path() + "/adapter";
    auto station = station_process(dir, {"--firmware-dir=fw", adapter, dir.path() + "/notaport"});
    pause_seconds(10);
    ASSERT_TRUE(station->running()) << dir.read("orventup.err");
    std::vector<json> report = report_lines(dir, "station/report.jsonl");
    ASSERT_EQ(report.size(), 1u) << "only the port that cannot be used";
    EXPECT_EQ(report[0].at("port_name"), "notaport");
    EXPECT_EQ(report[0].at("outcome"), "failed");
    const std::string why = "--com1: " + dir.path() + "/notaport: Is a directory";
    EXPECT_EQ(report[0].at("message"), why);
    EXPECT_EQ(report[0].at("reason"), why);
    std::string out = dir.read("orventup.out");
    EXPECT_NE(out.find("[notaport] failed: " + why + "\n"), std::string::npos) << out;
    const std::string waiting =
        "[adapter] waiting for the device: " + adapter + ": No such file or directory\n";
    ASSERT_NE(out.find(waiting), std::string::npos) << out;
    EXPECT_EQ(out.find(waiting), out.rfind(waiting)) << "said once: " << out;
    EXPECT_FALSE(dir.exists("station/ports/adapter/report.jsonl"));

    ModemProcess unit(dir.path(), {"--erase=100", "--link=adapter"});
    ASSERT_FALSE(unit.path().empty());
    EXPECT_EQ(station->wait(60), 1) << dir.read("orventup.err");
    EXPECT_TRUE(holds_image(unit.report(), dir));
    out = dir.read("orventup.out");
    std::string state;
    EXPECT_EQ(summary_row(out, "adapter", &state), "1 0 0 0 0") << out;
    EXPECT_EQ(state.rfind("upgraded", 0), 0u) << state;
    EXPECT_EQ(summary_row(out, "notaport", &state), "0 0 0 1 0") << out;
    EXPECT_EQ(state.rfind("failed", 0), 0u) << state;
    report = report_lines(dir, "station/report.jsonl");
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[1].at("outcome"), "upgraded");
    EXPECT_EQ(report[1].at("port_name"), "adapter");
}

struct CommandCase {
    const char* name;
    std::vector<std::string> args;  // @ stands for the scratch directory
    int exit_status;
    const char* err;  // what standard error begins with; "" for nothing
};

// The command line as the other commands have it, and a report that cannot be written: at start
// (exit 1 at once) or when the first pass ends (the station stops, exit 1, with the reason).
TEST(ProductionLine, CommandLineAndAnUnwritableReport) {
    const std::vector<CommandCase> cases = {
        {"help", {"-h"}, 0, ""},
        {"unknown",
         {"--bogus", "virtual"},
         2,
         "orventup-station: unknown option '--bogus' (see orventup-station --help)\n"},
        {"unknown_short",
         {"-x", "virtual"},
         2,
         "orventup-station: unknown option '-x' (see orventup-station --help)\n"},
        {"twice_by_two_names",
         {"@/modem", "@/alias"},
         2,
         "orventup-station: @/alias is @/modem again ("},
        {"report_at_start",
         {"--report=/proc/report.jsonl", "virtual"},
         1,
         "orventup-station: the report cannot be written: /proc/report.jsonl: No such file or "
         "directory\n"},
        {"summary_missing",
         {"--summary", "@"},
         1,
         "orventup-station: no summary in @/summary.json\n"},
        {"report_full",
         {"--report=/dev/full", "--firmware-dir=fw", std::string("virtual:") + QUICK},
         1,
         "orventup-station: the report could not be written, so the station stopped: /dev/full: "
         "No space left on device\n"},
    };
    for (const CommandCase& c : cases) {
        ScratchDirectory dir;
        write_firmware(dir);
        ASSERT_EQ(::mkfifo((dir.path() + "/modem").c_str(), 0600), 0);
        ASSERT_EQ(::symlink((dir.path() + "/modem").c_str(), (dir.path() + "/alias").c_str()), 0);
        std::string args;
        for (std::string arg : c.args) {
            if (arg[0] == '@') arg = dir.path() + arg.substr(1);
            args.append(" ").append(test_support::shell_quote(arg));
        }
        const int code = run_station(dir, args);
        EXPECT_EQ(code, c.exit_status) << c.name << dir.read("station.err");
        std::string err = c.err;
        for (size_t at; (at = err.find('@')) != std::string::npos;)
            err.replace(at, 1, dir.path());
        EXPECT_EQ(dir.read("station.err").substr(0, err.size()), err) << c.name;
        if (std::string(c.name) == "help") {
            EXPECT_EQ(dir.read("station.out").rfind("Usage: orventup-station ", 0), 0u);
            EXPECT_EQ(dir.read("station.err"), "");
        }
        if (c.exit_status == 2) {
            EXPECT_EQ(lines_of(dir.read("station.err")).size(), 1u) << c.name;
        }
    }
}

// The port's name of a child, from its working directory.
std::string child_port(pid_t pid) {
    char target[4096] = {};
    const ssize_t n =
        ::readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), target, sizeof target - 1);
    if (n <= 0) return "";
    const std::string cwd(target, static_cast<size_t>(n));
    return cwd.substr(cwd.rfind('/') + 1);
}

// Waits until the text stands in the file of dir, at most seconds.
bool file_holds(const ScratchDirectory& dir, const std::string& name, const std::string& text,
                int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (dir.exists(name) && dir.read(name).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The station dies (kill -9) while three units take their firmware; two of its children die
// with it, as on a PC that crashed, and the third finishes and reports by itself. A new station
// with --auto-recover in the same directory finds the two that wait in their loaders by their
// ports' own reports, reloads them, and every unit ends with the image.
TEST(ProductionLine, KilledStationThenAutoRecoverBringsEveryUnitBack) {
    ScratchDirectory dir;
    write_firmware(dir);
    // Slow records, so that the uploads run side by side for seconds.
    ModemProcess crashed(dir.path(), {"--erase=100", "--record=400"});
    ModemProcess crashed_too(dir.path(), {"--erase=100", "--record=400"});
    ModemProcess finishing(dir.path(), {"--erase=100", "--record=400"});
    const std::vector<ModemProcess*> units = {&crashed, &crashed_too, &finishing};
    std::string devices;
    for (ModemProcess* unit : units) {
        ASSERT_FALSE(unit->path().empty());
        devices += " " + unit->path();
    }
    std::vector<pid_t> orphans;
    {
        std::vector<std::string> args = {"--firmware-dir=fw"};
        for (ModemProcess* unit : units)
            args.push_back(unit->path());
        auto station = station_process(dir, args);
        for (ModemProcess* unit : units)
            ASSERT_TRUE(
                file_holds(dir, "orventup.out", "[" + pts_name(unit->path()) + "] firmware 2/", 60))
                << dir.read("orventup.out");
        orphans = station->children();
        ASSERT_EQ(orphans.size(), 3u);
        station->kill_dead();
        EXPECT_EQ(station->wait(10), -1);
    }
    for (pid_t child : orphans) {
        const std::string port = child_port(child);
        if (port == pts_name(crashed.path()) || port == pts_name(crashed_too.path()))
            ::kill(child, SIGKILL);
    }
    const std::string finished_port = "station/ports/" + pts_name(finishing.path());
    EXPECT_TRUE(file_holds(dir, finished_port + "/report.jsonl", "\"upgraded\"", 60));
    // None should be left, and a test leaves none behind; a pid that ended may be another's now,
    // so only a process that still works in one of this test's ports is ended.
    for (pid_t child : orphans) {
        char target[4096] = {};
        const ssize_t n = ::readlink(("/proc/" + std::to_string(child) + "/cwd").c_str(), target,
                                     sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(dir.path() + "/", 0) == 0)
            ::kill(child, SIGKILL);
    }
    EXPECT_EQ(crashed.report().mode, "bootstrap");
    EXPECT_TRUE(holds_image(finishing.report(), dir));
    EXPECT_TRUE(report_lines(dir, "station/report.jsonl").empty()) << "the dead station wrote none";

    const int code = run_station(dir, "--firmware-dir=fw --auto-recover" + devices);
    EXPECT_EQ(code, 0) << dir.read("station.out") << dir.read("station.err");
    for (ModemProcess* unit : units) {
        const ModemReport last = unit->report();
        EXPECT_TRUE(holds_image(last, dir)) << last.text;
    }
    // The pass that the dead station never saw end is taken from its port's report, once; the
    // two that ended with no report stand as waiting, then recovered.
    std::map<std::string, std::string> passes;
    for (const json& pass : report_lines(dir, "station/report.jsonl")) {
        std::string& seen = passes[pass.at("port_name").get<std::string>()];
        seen += (seen.empty() ? "" : ", ") + pass.at("station_outcome").get<std::string>() +
                (pass.at("recovery") == true ? " (LOG)" : "") +
                (pass.value("taken_at_start", false) ? " (taken)" : "");
    }
    EXPECT_EQ(passes[pts_name(crashed.path())], "waiting (taken), recovered (LOG)")
        << dir.read("station.out");
    EXPECT_EQ(passes[pts_name(crashed_too.path())], "waiting (taken), recovered (LOG)");
    EXPECT_EQ(passes[pts_name(finishing.path())], "upgraded (taken)");
    EXPECT_EQ(finishing.report().erases, 1) << "the unit upgraded by the dead station's child";
    EXPECT_EQ(summary_row(dir.read("station.out"), "Total"), "1 0 2 0 0");
}

// Without --auto-recover a unit left in its loader is named in the summary with the command that
// reloads it, and that command does; a unit whose pass failed but that answers with its new
// firmware is asked before it counts, and counts as upgraded.
TEST(ProductionLine, SummaryGivesTheReloadCommandAndAUnitThatAnswersCounts) {
    ScratchDirectory dir;
    write_firmware(dir);
    ModemProcess held(dir.path(), {"--xoffafter=900", "--erase=100"});
    ModemProcess lost(dir.path(), {"--lostreport", "--erase=100"});
    ASSERT_FALSE(held.path().empty() || lost.path().empty());
    const int code = run_station(dir, "--firmware-dir=fw " + held.path() + " " + lost.path());
    EXPECT_EQ(code, 1) << dir.read("station.err");
    const std::string out = dir.read("station.out");
    const std::string held_name = pts_name(held.path()), lost_name = pts_name(lost.path());
    std::string state;
    EXPECT_EQ(summary_row(out, held_name, &state), "0 0 0 0 1") << out;
    EXPECT_EQ(state.rfind("needs recovery", 0), 0u) << state;
    EXPECT_EQ(summary_row(out, lost_name, &state), "1 0 0 0 0") << out;
    EXPECT_EQ(state.rfind("upgraded", 0), 0u) << state;
    const std::string command_start = "  " + held_name + " waits in its loader: ";
    const size_t at = out.find(command_start);
    ASSERT_NE(at, std::string::npos) << out;
    const std::string command =
        out.substr(at + command_start.size(), out.find('\n', at) - at - command_start.size());
    EXPECT_NE(command.find(" --com1=" + held.path() + " --report=report.jsonl LOG"),
              std::string::npos)
        << command;
    std::map<std::string, json> records;
    for (const json& pass : report_lines(dir, "station/report.jsonl"))
        records[pass.at("port_name").get<std::string>()] = pass;
    EXPECT_EQ(records[lost_name].at("outcome"), "failed");
    EXPECT_EQ(records[lost_name].at("station_outcome"), "upgraded");
    EXPECT_EQ(records[held_name].at("station_outcome"), "waiting");
    EXPECT_EQ(records[lost_name].at("answers_after"), SERIAL_FIRMWARE);
    EXPECT_EQ(records[held_name].at("answers_after"), nullptr);
    EXPECT_TRUE(holds_image(lost.report(), dir));

    // The modem stops holding its XOFF, as a line that was cleared: the command finishes the job.
    EXPECT_EQ(held.report().mode, "bootstrap");
    const int status = std::system(("(" + command + ") </dev/null >/dev/null 2>&1").c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << command;
    EXPECT_TRUE(holds_image(held.report(), dir));
}

// Twenty ports at 80 x 24: the table scrolls with the selection so that every port can be
// reached, the totals count every port, two by-id names that differ only in their adapter's
// serial read apart, and the detail lines give the selected port's whole device and why it waits.
TEST(ProductionLine, TwentyPortsAt80x24AreAllInSight) {
    if (!test_support::tmux_available()) GTEST_SKIP() << "no tmux";
    ScratchDirectory dir;
    write_firmware(dir);
    std::string args = "--firmware-dir=fw";
    for (int i = 0; i < 18; ++i)
        args += std::string(" virtual:") + QUICK;
    const std::string by_id = dir.path() + "/by-id/usb-Maker_Serial_Adapter_";
    args += " " + by_id + "AB12CD34-if00-port0 " + by_id + "EF56GH78-if00-port0";
    test_support::TmuxSession tmux;
    ASSERT_TRUE(station_in_tmux(tmux, dir, args));
    ASSERT_TRUE(
        tmux.wait_for("Total: 18 upgraded, 0 already, 0 recovered, 0 failed, 0 waiting; rows "
                      "1-14/20",
                      false, 90))
        << tmux.pane();
    std::string pane = tmux.pane();
    for (int i = 1; i <= 14; ++i)
        EXPECT_NE(pane.find("virtual" + std::to_string(i) + (i < 10 ? "  " : " ")),
                  std::string::npos)
            << i << "\n"
            << pane;
    EXPECT_EQ(pane.find("AB12CD34"), std::string::npos) << pane;

    tmux.send_keys("End");
    ASSERT_TRUE(tmux.wait_for("rows 7-20/20")) << tmux.pane();
    pane = tmux.pane();
    for (int i = 7; i <= 18; ++i)
        EXPECT_NE(pane.find("virtual" + std::to_string(i) + " "), std::string::npos) << pane;
    EXPECT_NE(pane.find("AB12CD34  no device"), std::string::npos) << pane;
    EXPECT_NE(pane.find("EF56GH78  no device"), std::string::npos) << pane;
    // The whole path, wrapped over the detail lines, and the reason the program would give.
    std::string joined;
    for (const std::string& line : lines_of(pane)) {
        std::string cut = line;
        cut.erase(cut.find_last_not_of(' ') + 1);
        joined += cut;
    }
    EXPECT_NE(joined.find("Device: " + by_id + "EF56GH78-if00-port0"), std::string::npos) << pane;
    EXPECT_NE(joined.find("waiting for the device: " + by_id +
                          "EF56GH78-if00-port0: No such file or directory"),
              std::string::npos)
        << pane;

    tmux.send_keys("Home");
    ASSERT_TRUE(tmux.wait_for("rows 1-14/20")) << tmux.pane();
    tmux.send_keys("q");
    ASSERT_TRUE(tmux.wait_for("STATION-ENDED 0", false, 30)) << tmux.pane();
    ASSERT_TRUE(tmux.wait_for("Wall time")) << tmux.pane();
    EXPECT_EQ(summary_row(tmux.pane(), "Total"), "18 0 0 0 0") << tmux.pane();
}

}  // namespace
}  // namespace station_test
