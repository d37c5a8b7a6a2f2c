// A shift of a production line, shortened to about two minutes, through the real binaries: ten
// ports (healthy units swapped as they are done, a unit whose loader dies and that is replaced by
// a working one, a unit that holds XOFF, a silent unit, a unit that floods its line with noise, a
// unit that restarts slowly, a unit already at the firmware file's version, a missing device);
// the station killed with kill -9 during uploads and started again at once; stopped with q and
// started again in an 80 x 24 terminal. Checked: no unit flashed more than the rules allow (the
// erases in each modem's report), the counts of the table, the summary, summary.json and the
// station report, each port's own state, the ports' files within their bound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_harness.h"
#include "support/process_harness.h"
#include "support/tmux_harness.h"
#include "support/unattended_harness.h"
#include "virtual_modem/samples.h"

namespace station_shift_test {
namespace {

using nlohmann::json;
using test_support::lines_of;
using test_support::ModemProcess;
using test_support::ModemReport;
using test_support::OrventupProcess;
using test_support::ScratchDirectory;
using Clock = std::chrono::steady_clock;

constexpr int RECORDS = 12;
constexpr char OLD_VERSION[] = "V1.210-V34_DS";
constexpr char NEW_VERSION[] = "V1.220-V34_DS";
constexpr long LOG_SIZE = 16384;

std::vector<json> report_lines(const ScratchDirectory& dir) {
    std::vector<json> objects;
    for (const std::string& line : lines_of(dir.read("station/report.jsonl")))
        objects.push_back(json::parse(line));
    return objects;
}

std::string pts_name(const std::string& path) {
    return "pts" + path.substr(path.rfind('/') + 1);
}

// The Total row of a summary as text: "upgraded already recovered failed waiting".
std::string total_row(const std::string& out) {
    for (const std::string& line : lines_of(out)) {
        std::istringstream row(line);
        std::string first;
        int n[5] = {-1, -1, -1, -1, -1};
        row >> first >> n[0] >> n[1] >> n[2] >> n[3] >> n[4];
        if (first == "Total" && n[4] >= 0)
            return std::to_string(n[0]) + " " + std::to_string(n[1]) + " " + std::to_string(n[2]) +
                   " " + std::to_string(n[3]) + " " + std::to_string(n[4]);
    }
    return "none";
}

std::string counts_text(const json& counts) {
    return std::to_string(counts.at("upgraded").get<int>()) + " " +
           std::to_string(counts.at("already_upgraded").get<int>()) + " " +
           std::to_string(counts.at("recovered").get<int>()) + " " +
           std::to_string(counts.at("failed").get<int>()) + " " +
           std::to_string(counts.at("waiting").get<int>());
}

bool holds_image(const ModemReport& report, const std::string& hash) {
    return report.version == NEW_VERSION && report.mode == "command" && report.hash == hash;
}

void pause_ms(int millis) {
    std::this_thread::sleep_for(std::chrono::milliseconds(millis));
}

// Waits until the file of dir holds text after offset, at most seconds.
bool shows_after(const ScratchDirectory& dir, const std::string& name, size_t offset,
                 const std::string& text, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        const std::string all = dir.exists(name) ? dir.read(name) : "";
        if (all.size() > offset && all.find(text, offset) != std::string::npos) return true;
        pause_ms(100);
    }
    return false;
}

// The bytes of the files a port keeps of its own (its logs; not its report or the linked files).
long port_log_bytes(const std::string& dir) {
    long total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink() || name == "report.jsonl" || !entry.is_regular_file()) continue;
        total += static_cast<long>(entry.file_size());
    }
    return total;
}

TEST(StationShift, UnitsSwappedStationKilledRestartedAndStoppedFlashEachUnitOnce) {
    const bool with_tmux = test_support::tmux_available();
    ScratchDirectory dir;
    dir.make_directory("fw");
    const std::string fw = dir.path() + "/fw/";
    ASSERT_TRUE(vmodem::write_bootstrap_file(fw + vmodem::bootstrap_file_name('S'), 'S'));
    ASSERT_TRUE(vmodem::write_firmware_file(fw + vmodem::firmware_file_name(NEW_VERSION),
                                            NEW_VERSION, RECORDS));
    const std::string hash = test_support::file_hash(fw + vmodem::firmware_file_name(NEW_VERSION));

    // Slow records: uploads last seconds, so that the station is killed during some.
    const std::vector<std::string> healthy_args = {"--erase=100", "--record=250"};
    std::vector<std::unique_ptr<ModemProcess>> healthy;
    for (int i = 0; i < 3; ++i)
        healthy.push_back(std::make_unique<ModemProcess>(dir.path(), healthy_args));
    auto dying = std::make_unique<ModemProcess>(
        dir.path(), std::vector<std::string>{"--erase=100", "--dieat=8", "--link=bay-dying"});
    ModemProcess held(dir.path(), {"--erase=100", "--xoffafter=900"});
    ModemProcess silent(dir.path(), {"--silent"});
    ModemProcess slow(dir.path(), {"--erase=100", "--restart=9000"});
    ModemProcess same(dir.path(), {"--erase=100", std::string("--fwversion=") + NEW_VERSION});
    ModemProcess flood(dir.path(), {"--flood"});
    const std::string missing = dir.path() + "/bay-missing";
    ASSERT_FALSE(flood.path().empty());
    std::vector<std::string> args = {"--loop", "--auto-recover", "--firmware-dir=fw",
                                     "--log-size=" + std::to_string(LOG_SIZE), "--no-bell"};
    for (const auto& unit : healthy) {
        ASSERT_FALSE(unit->path().empty());
        args.push_back(unit->path());
    }
    for (const ModemProcess* unit : {&held, &silent, &slow, &same})
        ASSERT_FALSE(unit->path().empty());
    for (const std::string& device : {dir.path() + "/bay-dying", held.path(), silent.path(),
                                      slow.path(), same.path(), flood.path(), missing})
        args.push_back(device);
    const auto station_start = [&] {
        return std::make_unique<OrventupProcess>(dir.path(), args, false, true,
                                                 ORVENTUP_STATION_BINARY);
    };

    // Each healthy unit that holds the image, once its port says so, is taken away and another
    // put on its line; each taken away has been flashed once.
    std::vector<int> erases_seen;
    std::vector<Clock::time_point> out_since(healthy.size());
    std::vector<bool> out(healthy.size(), false);
    std::vector<size_t> said_done(healthy.size(), 0);
    int swaps = 0;
    const auto done_lines = [&](const std::string& name) {
        const std::string text = dir.exists("orventup.out") ? dir.read("orventup.out") : "";
        size_t count = 0;
        for (size_t at = 0; (at = text.find("[" + name + "] upgraded", at)) != std::string::npos;
             ++at)
            ++count;
        return count;
    };
    const std::string dying_name = "bay-dying";
    bool replaced = false;
    std::unique_ptr<ModemProcess> replacement;
    const auto swap_round = [&] {
        for (size_t i = 0; i < healthy.size(); ++i) {
            if (out[i]) {
                if (Clock::now() - out_since[i] > std::chrono::seconds(4)) {
                    healthy[i]->swap_in();
                    out[i] = false;
                }
                continue;
            }
            const size_t done = done_lines(pts_name(healthy[i]->path()));
            if (done <= said_done[i] || !holds_image(healthy[i]->report(), hash)) continue;
            said_done[i] = done;
            const ModemReport gone = healthy[i]->swap_out();
            erases_seen.push_back(gone.erases);
            out[i] = true;
            out_since[i] = Clock::now();
            ++swaps;
        }
        // The unit whose loader died, once its recovery has been tried, is given up and a
        // working one put in its bay.
        const std::string said = dir.exists("orventup.out") ? dir.read("orventup.out") : "";
        if (!replaced && (said.find("[" + dying_name + "] needs recovery") != std::string::npos ||
                          said.find("[" + dying_name + "] recovery failed") != std::string::npos)) {
            const ModemReport last = dying->stop();
            EXPECT_LE(last.erases, 2) << "its pass and one recovery: " << last.text;
            dying.reset();
            replacement = std::make_unique<ModemProcess>(
                dir.path(), std::vector<std::string>{"--erase=100", "--link=bay-dying"});
            replaced = true;
        }
    };
    // On a failure, what each run said.
    std::string second_out, third;
    struct Dump {
        const ScratchDirectory& dir;
        const std::string& second;
        const std::string& third;
        ~Dump() {
            if (!::testing::Test::HasFailure()) return;
            const std::string first = dir.exists("first.out") ? dir.read("first.out") : "";
            ADD_FAILURE() << "first run:\n"
                          << first.substr(first.size() > 30000 ? first.size() - 30000 : 0);
            ADD_FAILURE() << "second run:\n" << second.substr(0, 30000);
            ADD_FAILURE() << "third run:\n" << third;
            if (dir.exists("station/report.jsonl"))
                ADD_FAILURE() << "report:\n" << dir.read("station/report.jsonl");
        }
    } dump{dir, second_out, third};
    auto station = station_start();
    const auto shift_start = Clock::now();
    while (Clock::now() - shift_start < std::chrono::seconds(55)) {
        swap_round();
        pause_ms(500);
    }
    ASSERT_TRUE(station->running()) << dir.read("orventup.err");
    EXPECT_GE(swaps, 3) << dir.read("orventup.out");

    // Killed during uploads: the healthy units put back, the station killed once two of them are
    // in their firmware.
    for (size_t i = 0; i < healthy.size(); ++i) {
        if (out[i]) healthy[i]->swap_in();
        out[i] = false;
    }
    const size_t mark = dir.read("orventup.out").size();
    int uploading = 0;
    for (const auto& unit : healthy) {
        if (shows_after(dir, "orventup.out", mark, "[" + pts_name(unit->path()) + "] firmware 2/",
                        30))
            ++uploading;
    }
    EXPECT_GE(uploading, 2) << dir.read("orventup.out").substr(mark);
    const std::vector<pid_t> orphans = station->children();
    station->kill_dead();
    EXPECT_EQ(station->wait(10), -1);
    ::rename((dir.path() + "/orventup.out").c_str(), (dir.path() + "/first.out").c_str());
    station = station_start();
    EXPECT_TRUE(
        shows_after(dir, "orventup.out", 0, "waiting for an earlier station's orventup", 10))
        << dir.read("orventup.out");
    // The orphans end by themselves and the new station takes what they did.
    // (A pid that ended may be another process's by now: only one working in our ports counts.)
    const auto orphan_runs = [&](pid_t pid) {
        char target[4096] = {};
        const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), target,
                                     sizeof target - 1);
        return n > 0 && std::string(target, static_cast<size_t>(n)).rfind(dir.path() + "/", 0) == 0;
    };
    for (pid_t orphan : orphans) {
        for (int i = 0; i < 600 && orphan_runs(orphan); ++i)
            pause_ms(100);
        EXPECT_FALSE(orphan_runs(orphan)) << "orphan " << orphan << " still runs";
    }
    for (int i = 0; i < 30; ++i) {
        swap_round();
        pause_ms(500);
    }
    for (const auto& unit : healthy) {
        const ModemReport report = unit->report();
        EXPECT_LE(report.erases, 1) << report.text << dir.read("orventup.out");
    }
    // q: it ends once nothing runs.
    station->send_signal(SIGTERM);
    EXPECT_NE(station->wait(60), -1) << dir.read("orventup.err");
    second_out = dir.read("orventup.out");
    ::rename((dir.path() + "/orventup.out").c_str(), (dir.path() + "/second.out").c_str());

    // Started again, at 80 x 24 where tmux is there; then q.
    if (with_tmux) {
        test_support::TmuxSession tmux;
        std::string line = "cd " + test_support::shell_quote(dir.path()) + " && " +
                           test_support::shell_quote(ORVENTUP_STATION_BINARY);
        for (const std::string& arg : args)
            line += " " + test_support::shell_quote(arg);
        line += " >/dev/tty; echo STATION-ENDED $?; sleep 30";
        ASSERT_TRUE(tmux.start(80, 24, line));
        ASSERT_TRUE(tmux.wait_for("Total: ", false, 20)) << tmux.pane();
        // Until nothing runs and the totals have stood still for three seconds.
        std::string pane, table_total, last_total;
        int still = 0;
        for (int i = 0; i < 120 && still < 6; ++i) {
            pause_ms(500);
            pane = tmux.pane();
            table_total.clear();
            for (const std::string& row : lines_of(pane))
                if (row.rfind("Total: ", 0) == 0) table_total = row;
            const bool idle = pane.find(", 0 running") != std::string::npos;
            still = idle && table_total == last_total ? still + 1 : 0;
            last_total = table_total;
        }
        EXPECT_NE(pane.find(" Attend to "), std::string::npos) << pane;
        tmux.send_keys("q");
        ASSERT_TRUE(tmux.wait_for("STATION-ENDED", false, 60)) << tmux.pane();
        third = tmux.pane();
        // The table's Total line counts as the summary does.
        const json summary = json::parse(dir.read("station/summary.json"));
        const json& t = summary.at("total");
        const std::string expected =
            "Total: " + std::to_string(t.at("upgraded").get<int>()) + " upgraded, " +
            std::to_string(t.at("already_upgraded").get<int>()) + " already, " +
            std::to_string(t.at("recovered").get<int>()) + " recovered, " +
            std::to_string(t.at("failed").get<int>()) + " failed, " +
            std::to_string(t.at("waiting").get<int>()) + " waiting";
        EXPECT_EQ(table_total.substr(0, expected.size()), expected) << pane;
    } else {
        station = station_start();
        pause_ms(12000);
        station->send_signal(SIGTERM);
        EXPECT_NE(station->wait(60), -1);
        third = dir.read("orventup.out");
    }

    // No unit flashed twice; the recoveries the rules allow on the two that failed; the unit at
    // the file's version never; the unit put in place of a failed one taken as new.
    for (int erases : erases_seen)
        EXPECT_EQ(erases, 1);
    for (const auto& unit : healthy) {
        const ModemReport report = unit->stop();
        EXPECT_LE(report.erases, 1) << report.text;
    }
    EXPECT_LE(held.report().erases, 2) << held.report().text;
    const ModemReport slow_report = slow.report();
    EXPECT_EQ(slow_report.erases, 1) << slow_report.text;
    EXPECT_TRUE(holds_image(slow_report, hash)) << slow_report.text;
    EXPECT_EQ(same.report().erases, 0);
    EXPECT_TRUE(replaced);
    if (replacement) {
        const ModemReport taken = replacement->report();
        EXPECT_EQ(taken.erases, 1) << taken.text;
        EXPECT_TRUE(holds_image(taken, hash)) << taken.text;
    }

    // The counts: the last summary as printed, summary.json and the station report agree.
    const json summary = json::parse(dir.read("station/summary.json"));
    EXPECT_EQ(total_row(third), counts_text(summary.at("total"))) << third;
    const std::vector<json> report = report_lines(dir);
    std::map<std::string, int> outcomes;
    std::set<std::string> passes;
    int taken_at_start = 0;
    for (const json& record : report) {
        outcomes[record.at("station_outcome").get<std::string>()] += 1;
        if (record.value("taken_at_start", false)) ++taken_at_start;
        if (record.at("event") == "end" && record.at("start").is_string()) {
            const std::string key =
                record.at("port_name").get<std::string>() + record.at("start").get<std::string>() +
                record.at("end").get<std::string>() + record.at("recovery").dump();
            EXPECT_TRUE(passes.insert(key).second) << "a pass reported twice: " << record.dump();
        }
    }
    const json& total = summary.at("total");
    EXPECT_EQ(outcomes["upgraded"], total.at("upgraded").get<int>());
    EXPECT_EQ(outcomes["already upgraded"], total.at("already_upgraded").get<int>());
    EXPECT_EQ(outcomes["recovered"], total.at("recovered").get<int>());
    EXPECT_GE(taken_at_start, 1) << "the orphans' passes are taken at start";
    EXPECT_EQ(total.at("already_upgraded").get<int>(), 1) << "the one unit, once";
    int sum = 0;
    for (const json& port : summary.at("ports"))
        sum += port.at("counts").at("upgraded").get<int>();
    EXPECT_EQ(sum, total.at("upgraded").get<int>());

    // Each port says its own state; the ones that need a hand say so.
    std::map<std::string, json> ports;
    for (const json& port : summary.at("ports"))
        ports[port.at("name").get<std::string>()] = port;
    EXPECT_EQ(ports[pts_name(silent.path())].at("state"), "waiting for a unit");
    EXPECT_EQ(ports[pts_name(flood.path())].at("state"), "unit sends without being asked");
    EXPECT_NE(ports[pts_name(flood.path())].at("words").get<std::string>().find(" bytes in "),
              std::string::npos);
    EXPECT_TRUE(ports[pts_name(flood.path())].at("to_pull").get<bool>());
    EXPECT_EQ(ports["bay-missing"].at("state"), "waiting for the device");
    EXPECT_EQ(ports[pts_name(same.path())].at("state"), "already upgraded");
    EXPECT_TRUE(ports[pts_name(slow.path())].at("state") == "upgraded");
    for (const json& port : summary.at("ports"))
        EXPECT_TRUE(port.at("files").at("dir").is_string());
    // --summary prints the same again from the files.
    std::string again;
    if (FILE* pipe = ::popen((test_support::shell_quote(ORVENTUP_STATION_BINARY) + " --summary " +
                              test_support::shell_quote(dir.path() + "/station"))
                                 .c_str(),
                             "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            again.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0);
    }
    EXPECT_EQ(total_row(again), counts_text(total)) << again;
    EXPECT_NE(again.find(pts_name(flood.path())), std::string::npos) << again;

    // The ports' files stay within their bound: the logs rotated at the size, probes logging
    // nothing that grows.
    for (const auto& [name, port] : ports) {
        const long bytes = port_log_bytes(dir.path() + "/station/ports/" + name);
        EXPECT_LT(bytes, 4 * LOG_SIZE + 128 * 1024) << name;
    }
}

}  // namespace
}  // namespace station_shift_test
