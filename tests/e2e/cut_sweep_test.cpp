// End to end: recovery at every cut. The program is stopped dead (the PC loses its power: no
// shutdown, nothing more sent, nothing that was not synced kept on disk) after its N-th byte on
// the line, for every N from the first byte after the reload LOG is written to the last byte of
// the upload, in each upgrade and in each reload (the reload of an upgrade cut in its firmware,
// itself cut, and the LOG run again). After each cut the modem keeps its state, a person's pause
// passes (longer than the resident loader's fall-back), and `orventup LOG` runs in the same
// directory. Every cut must end on the outcome stated for where it fell:
// - recovered: the reload's result box, exit 0, the flash equal to the image and the modem running
//   it, the LOG as it was written before the cut, the launcher written;
// - no loader ever ran (the download command's CR not heard, or on the bootstrap path download
//   mode without the bootstrap's end record whole, so it never starts the loader): the LOG run
//   shows what it shows a modem in command mode, the modem is on its old firmware with its flash
//   never erased, and a fresh upgrade then ends on its result box with the flash equal;
// - the loader had all of the upload: the flash equal and the modem running the image, the LOG
//   run showing what it shows a modem in command mode.
// Anything else fails the test.
//
// The table in docs/reliability.md is written from the table here (ORVENTUP_UPDATE_DOCS=1) and
// checked against it. The sweep of the small firmware runs in every test run, one test case for
// each row; the long one (every record boundary and a byte inside each record of a larger
// firmware) only with ORVENTUP_LONG_SWEEP=1, which scripts/test.sh sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e_harness.h"
#include "support/fault_matrix_harness.h"
#include "virtual_modem/samples.h"

namespace e2e_test {
namespace {

using test_support::E2eOptions;
using test_support::E2eRun;
using test_support::E2eSession;

// ---- The upgrades and reloads, and what they show where they do not recover the modem

enum class Path { serial, parallel, resident };

const char FAILURE_PAGE[] = "**** DO NOT TURN YOUR MODEM OFF! ****";
const char UPLOADED[] = " Uploaded Firmware Successfully! ";
const char RELOADED[] = " Reloaded Firmware Successfully! ";
const char RELOAD_CANCELLED[] = " Reload Cancelled ";
const char* const ENDINGS[] = {FAILURE_PAGE,
                               UPLOADED,
                               RELOADED,
                               RELOAD_CANCELLED,
                               " Modem Responding Abnormally! ",
                               " Modem NOT Responding! ",
                               " Could NOT Initiate Modem Download "};

struct PathInfo {
    const char* modem;     // the virtual modem's settings
    const char* firmware;  // the version of the new firmware
    const char* log;       // the LOG the upgrade writes
    const char* reloaded;  // the result box of a reload that recovered the modem
    // What the LOG run shows a modem that runs firmware (old or new) and no loader: the reloads
    // through the bootstrap protocol send records nothing answers and end on the failure page; the
    // resident reload hears no loader signal, asks the modem, and says it answers normally.
    const char* without_loader;
    int without_loader_exit;
};

const PathInfo& path_info(Path path) {
    static const PathInfo SERIAL = {
        "",
        "V1.300-V34_DS",
        "ORVENTUP.EXE Color 0x03F8 4 38400 V34130DS.S37 Serial Reload\r\n",
        RELOADED,
        FAILURE_PAGE,
        1};
    static const PathInfo PARALLEL = {
        "version=V1.210-V34_DP",
        "V1.300-V34_DP",
        "ORVENTUP.EXE Color 0x03F8 4 38400 V34130DP.S37 Parallel Reload\r\n",
        RELOADED,
        FAILURE_PAGE,
        1};
    static const PathInfo RESIDENT = {
        "version=V1.000-V34_DP",
        "V1.300-V34_DP",
        "ORVENTUP.EXE Color 0x03F8 4 38400 V34130DP.S37 Parallel Reload Rom\r\n",
        UPLOADED,
        RELOAD_CANCELLED,
        0};
    return path == Path::serial ? SERIAL : path == Path::parallel ? PARALLEL : RESIDENT;
}

enum class Kind { recovered, old_firmware, already_done, other };
constexpr int KINDS = 4;

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::recovered:
            return "recovered";
        case Kind::old_firmware:
            return "no loader ran";
        case Kind::already_done:
            return "the loader had it all";
        case Kind::other:
            return "anything else";
    }
    return "";
}

// Which bytes of the line a sweep cuts after.
enum class Part {
    bootstrap,  // the download command and the bootstrap
    firmware,   // the firmware's records
    whole,      // all after the LOG (the resident upgrade), or a reload's whole upload
};

struct Sweep {
    const char* name;  // of the test case
    const char* row;   // in the document
    Path path;
    bool reload;  // the LOG run is cut (after an upgrade cut in the middle of its firmware)
    Part part;
    bool long_run;  // every record boundary and a byte inside each record of the larger firmware
    // As stated: the cut points, how many ended as each kind, and the machine time that the
    // row's runs and pauses take, in minutes.
    int cuts;
    int counts[KINDS];
    int minutes;
};

void PrintTo(const Sweep& sweep, std::ostream* out) {
    *out << sweep.name;
}

constexpr int SMALL_RECORDS = 4;    // the firmware of every test run: three data records and S7
constexpr int LARGE_RECORDS = 300;  // the firmware of the long run
constexpr uint32_t RECORD_BYTES = vmodem::SAMPLE_RECORD_BYTES;

int records_of(const Sweep& sweep) {
    return sweep.long_run ? LARGE_RECORDS : SMALL_RECORDS;
}

constexpr Path SERIAL = Path::serial;
constexpr Path PARALLEL = Path::parallel;
constexpr Path RESIDENT = Path::resident;
constexpr bool UPGRADE = false;
constexpr bool RELOAD = true;
constexpr bool EVERY_BYTE = false;
constexpr bool LONG_RUN = true;

// Read a row as: the cuts of this part of this upgrade or reload, and how many ended recovered,
// without a loader that ever ran, with the loader that had it all, and otherwise.
// clang-format off
const std::vector<Sweep> SWEEPS = {
    {"SerialUpgradeBootstrap", "serial upgrade: download command and bootstrap",
     SERIAL, UPGRADE, Part::bootstrap, EVERY_BYTE, 508, {4, 504, 0, 0}, 771},
    {"SerialUpgradeFirmware", "serial upgrade: firmware",
     SERIAL, UPGRADE, Part::firmware, EVERY_BYTE, 260, {256, 0, 4, 0}, 175},
    {"ParallelUpgradeBootstrap", "parallel upgrade: download command and bootstrap",
     PARALLEL, UPGRADE, Part::bootstrap, EVERY_BYTE, 508, {4, 504, 0, 0}, 784},
    {"ParallelUpgradeFirmware", "parallel upgrade: firmware",
     PARALLEL, UPGRADE, Part::firmware, EVERY_BYTE, 260, {256, 0, 4, 0}, 181},
    {"ResidentUpgrade", "resident upgrade: download command and firmware",
     RESIDENT, UPGRADE, Part::whole, EVERY_BYTE, 270, {263, 5, 2, 0}, 160},
    {"SerialReload", "serial reload",
     SERIAL, RELOAD, Part::whole, EVERY_BYTE, 342, {338, 0, 4, 0}, 342},
    {"ParallelReload", "parallel reload",
     PARALLEL, RELOAD, Part::whole, EVERY_BYTE, 343, {339, 0, 4, 0}, 360},
    {"ResidentReload", "resident reload",
     RESIDENT, RELOAD, Part::whole, EVERY_BYTE, 265, {263, 0, 2, 0}, 233},

    {"SerialUpgradeBootstrapLong", "serial upgrade: download command and bootstrap",
     SERIAL, UPGRADE, Part::bootstrap, LONG_RUN, 16, {1, 15, 0, 0}, 26},
    {"SerialUpgradeFirmwareLong", "serial upgrade: firmware",
     SERIAL, UPGRADE, Part::firmware, LONG_RUN, 600, {599, 0, 1, 0}, 493},
    {"ParallelUpgradeBootstrapLong", "parallel upgrade: download command and bootstrap",
     PARALLEL, UPGRADE, Part::bootstrap, LONG_RUN, 16, {1, 15, 0, 0}, 26},
    {"ParallelUpgradeFirmwareLong", "parallel upgrade: firmware",
     PARALLEL, UPGRADE, Part::firmware, LONG_RUN, 600, {599, 0, 1, 0}, 508},
    {"ResidentUpgradeLong", "resident upgrade: download command and firmware",
     RESIDENT, UPGRADE, Part::whole, LONG_RUN, 602, {600, 1, 1, 0}, 679},
    {"SerialReloadLong", "serial reload",
     SERIAL, RELOAD, Part::whole, LONG_RUN, 602, {601, 0, 1, 0}, 745},
    {"ParallelReloadLong", "parallel reload",
     PARALLEL, RELOAD, Part::whole, LONG_RUN, 602, {601, 0, 1, 0}, 775},
    {"ResidentReloadLong", "resident reload",
     RESIDENT, RELOAD, Part::whole, LONG_RUN, 601, {600, 0, 1, 0}, 984},
};
// clang-format on

// ---- Where a cut falls

// A run that takes longer than this on the machine has hung.
constexpr pc::Time RUN_LIMIT = 30 * 60 * pc::NANOS_PER_SECOND;
// From the cut to `orventup LOG`: a person's pause, longer than the resident loader's fall-back.
constexpr pc::Time PAUSE = 10 * pc::NANOS_PER_SECOND;

struct Line {
    size_t start;  // index of its first byte
    size_t end;    // index just past its text (its line end follows)
};

// The lines of what was sent from index from on: runs of bytes between CRs and LFs.
std::vector<Line> lines_of(const std::string& sent, size_t from) {
    std::vector<Line> lines;
    for (size_t at = from; at < sent.size();) {
        if (sent[at] == '\r' || sent[at] == '\n') {
            ++at;
            continue;
        }
        const size_t end = std::min(sent.find_first_of("\r\n", at), sent.size());
        lines.push_back({at, end});
        at = end;
    }
    return lines;
}

bool starts_with(const std::string& text, size_t at, const char* head) {
    return text.compare(at, std::char_traits<char>::length(head), head) == 0;
}

// The landmarks of a sweep's line, as counts of bytes sent by the cut run: the cuts go after
// first .. last bytes. A cut after fewer than loader_runs bytes leaves the modem without a loader
// that ever ran: the download command's CR unheard, or on the bootstrap path the bootstrap's end
// record not whole. One after upload_done bytes or more leaves the loader the whole upload: the
// bootstrap loader the end record's text (the next line's first bytes end that line as well as a
// CR does), the resident loader also its CR. The firmware's records begin at firmware_first.
struct Landmarks {
    size_t first = 0;
    size_t last = 0;
    size_t loader_runs = 0;
    size_t firmware_first = 0;
    size_t upload_done = 0;
    std::vector<Line> lines;  // from first on, up to the upload's end record
};

Landmarks landmarks_of(const std::string& sent, size_t first_after_log, const Sweep& sweep) {
    Landmarks marks;
    marks.first = first_after_log;
    std::vector<Line> lines = lines_of(sent, first_after_log - 1);
    // The upload ends with the firmware's S7 record and its line end; a query follows.
    size_t s7 = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (starts_with(sent, lines[i].start, "S7")) s7 = i;
    }
    if (s7 == lines.size()) return marks;
    marks.last = s7 + 1 < lines.size() ? lines[s7 + 1].start : sent.size();
    marks.upload_done = lines[s7].end + (sweep.path == Path::resident ? 1 : 0);
    lines.resize(s7 + 1);
    marks.firmware_first = lines[0].start;
    if (!sweep.reload) {
        marks.loader_runs = lines[0].end + 1;
        marks.firmware_first = lines[1].start;
        // On the bootstrap path the bootstrap's own S7 record comes first.
        for (size_t i = 2; i < s7 && sweep.path != Path::resident; ++i) {
            if (starts_with(sent, lines[i].start, "S7")) {
                marks.loader_runs = lines[i].end;
                marks.firmware_first = lines[i + 1].start;
                break;
            }
        }
    }
    marks.lines = std::move(lines);
    return marks;
}

// The cut points of a sweep: after every byte of its part, or in the long run at every record
// boundary (before each line's first byte, and after the last byte of the upload) and after the
// middle byte of each line.
std::vector<size_t> cut_points(const Sweep& sweep, const Landmarks& marks) {
    const size_t from = sweep.part == Part::firmware ? marks.firmware_first + 1 : marks.first;
    const size_t to = sweep.part == Part::bootstrap ? marks.firmware_first : marks.last;
    std::vector<size_t> cuts;
    if (!sweep.long_run) {
        for (size_t n = from; n <= to; ++n)
            cuts.push_back(n);
        return cuts;
    }
    for (const Line& line : marks.lines) {
        const size_t middle = line.start + (line.end - line.start) / 2;
        if (line.start >= from && line.start <= to) cuts.push_back(line.start);
        if (middle >= from && middle <= to && middle != line.start) cuts.push_back(middle);
    }
    if (cuts.empty() || cuts.back() != to) cuts.push_back(to);
    return cuts;
}

Kind expected_kind(const Landmarks& marks, size_t cut) {
    if (cut < marks.loader_runs) return Kind::old_firmware;
    if (cut >= marks.upload_done) return Kind::already_done;
    return Kind::recovered;
}

// ---- One cut

const char LAUNCHER[] = "ORVENTUP.EXE %1 %2 %3 %4 %5 %6 %7 %8 %9\r\n";

// A session of one sweep: the modem of its path and the files, the runs, and the machine time
// they and the pauses between them take.
class SweepSession {
  public:
    explicit SweepSession(const Sweep& sweep)
        : sweep_(sweep), info_(path_info(sweep.path)), session_(info_.modem) {
        session_.write_bootstrap_files();
        session_.write_firmware(info_.firmware, records_of(sweep));
        file_ = E2eSession::firmware_name(info_.firmware);
        old_version_ = session_.modem().version();
    }

    E2eSession& session() { return session_; }
    pc::Time machine_time() const { return machine_time_; }

    // The upgrade as a user without prompts starts it (in a fresh session at once, otherwise
    // after a person's pause), stopped by stop when it says so.
    E2eRun upgrade(test_support::StopHook stop = {},
                   std::vector<test_support::StopHook> watches = {}) {
        E2eOptions options;
        options.stop = std::move(stop);
        options.watches = std::move(watches);
        return run({"noprompt", "0x3F8", "4"}, options);
    }
    // `orventup LOG` after a person's pause, with a key for its last page.
    E2eRun reload(test_support::StopHook stop = {},
                  std::vector<test_support::StopHook> watches = {}) {
        E2eOptions options = test_support::key_to_exit();
        options.stop = std::move(stop);
        options.watches = std::move(watches);
        return run({"LOG"}, options);
    }
    // Where each cut starts from: for a reload sweep, after an upgrade cut in the middle of its
    // firmware, with the modem's bootstrap or resident loader waiting.
    void prepare() {
        if (!sweep_.reload) return;
        const uint32_t middle = static_cast<uint32_t>((records_of(sweep_) - 1) / 2) * RECORD_BYTES;
        const E2eRun cut = upgrade(test_support::stop_in_line(test_support::record_at(middle)));
        EXPECT_TRUE(cut.stopped_dead);
    }
    // The run to cut, as the sweep has it.
    E2eRun cut_run(test_support::StopHook stop, std::vector<test_support::StopHook> watches = {}) {
        return sweep_.reload ? reload(std::move(stop), std::move(watches))
                             : upgrade(std::move(stop), std::move(watches));
    }

    bool log_kept() { return session_.directory().read("ORVENTUP.LOG") == info_.log; }

    // What the LOG run after the cut, and the fresh upgrade where one is due, made of the modem.
    Kind judge(const E2eRun& run, std::string& why) {
        const std::string ending = test_support::run_ending(run, ENDINGS);
        why = "the LOG run ended on \"" + ending + "\", exit " + std::to_string(run.exit_code) +
              ", the modem " + state();
        if (!log_kept()) {
            why += ", the LOG changed";
            return Kind::other;
        }
        if (ending == info_.reloaded && run.exit_code == 0 && runs_the_image() &&
            session_.directory().read("ORVENTUP.BAT") == LAUNCHER)
            return Kind::recovered;
        if (ending != info_.without_loader || run.exit_code != info_.without_loader_exit)
            return Kind::other;
        if (runs_the_image()) return Kind::already_done;
        const vmodem::VirtualModem& modem = session_.modem();
        if (modem.version() != old_version_ || modem.mode() != vmodem::Mode::command ||
            modem.flash().erase_count() != 0)
            return Kind::other;
        const E2eRun fresh = upgrade();
        const std::string fresh_ending = test_support::run_ending(fresh, ENDINGS);
        why += "; the fresh upgrade ended on \"" + fresh_ending + "\", the modem " + state();
        return fresh_ending == UPLOADED && fresh.exit_code == 0 && runs_the_image()
                   ? Kind::old_firmware
                   : Kind::other;
    }

  private:
    E2eRun run(const std::vector<std::string>& args, E2eOptions& options) {
        options.machine.virtual_time_limit = RUN_LIMIT;
        options.gap = PAUSE;
        if (runs_ > 0) machine_time_ += PAUSE;
        ++runs_;
        E2eRun run = session_.run(args, options);
        machine_time_ += run.machine_time;
        return run;
    }
    bool runs_the_image() {
        return session_.flash_differs_from(file_) == "" &&
               session_.modem().version() == info_.firmware &&
               session_.modem().mode() == vmodem::Mode::command;
    }
    std::string state() {
        const std::string differs = session_.flash_differs_from(file_);
        return session_.modem().version() + " in mode " +
               std::to_string(static_cast<int>(session_.modem().mode())) + ", " +
               (differs.empty() ? "the flash equal to the image" : "the flash: " + differs);
    }

    const Sweep& sweep_;
    const PathInfo& info_;
    E2eSession session_;
    std::string file_;
    std::string old_version_;
    int runs_ = 0;
    pc::Time machine_time_ = 0;
};

// The line of the run to cut as it goes when nothing cuts it, and the count of bytes it had sent
// when the LOG was first there (0 when it was there before the run, as for a reload).
struct Reference {
    std::string sent;
    size_t first_after_log = 0;
};

Reference reference_of(const Sweep& sweep) {
    SweepSession s(sweep);
    s.prepare();
    Reference ref;
    test_support::ScratchDirectory* directory = &s.session().directory();
    size_t* first = &ref.first_after_log;
    const bool there_before = directory->exists("ORVENTUP.LOG");
    auto watch = [directory, first, there_before](const std::string& sent, uint8_t) {
        if (*first == 0 && (there_before || directory->exists("ORVENTUP.LOG")))
            *first = sent.size() + 1;
        return false;
    };
    ref.sent = s.cut_run({}, {watch}).sent;
    return ref;
}

struct Tally {
    int cuts = 0;
    int counts[KINDS] = {};
    pc::Time machine_time = 0;
};

Tally sweep_run(const Sweep& sweep) {
    const Reference ref = reference_of(sweep);
    const Landmarks marks = landmarks_of(ref.sent, ref.first_after_log, sweep);
    Tally tally;
    EXPECT_GT(marks.last, marks.first) << test_support::printable(ref.sent);
    int reported = 0;
    for (size_t cut : cut_points(sweep, marks)) {
        SweepSession s(sweep);
        s.prepare();
        const E2eRun cut_run = s.cut_run(test_support::stop_after(cut));
        Kind kind = Kind::other;
        std::string why = "the cut run did not stop where the line went without a cut";
        if (cut_run.stopped_dead && cut_run.sent == ref.sent.substr(0, cut)) {
            why = "the LOG written before the cut is not there whole";
            if (s.log_kept()) kind = s.judge(s.reload(), why);
        }
        ++tally.cuts;
        ++tally.counts[static_cast<int>(kind)];
        tally.machine_time += s.machine_time();
        const Kind expected = expected_kind(marks, cut);
        if (kind != expected && ++reported <= 5) {
            const size_t before = std::min<size_t>(cut, 12);
            ADD_FAILURE() << "cut after byte " << cut << " ("
                          << test_support::printable(ref.sent.substr(cut - before, before)) << " | "
                          << test_support::printable(ref.sent.substr(cut, 12)) << "): expected "
                          << kind_name(expected) << ", ended " << kind_name(kind) << ": " << why;
        }
    }
    return tally;
}

int minutes_of(pc::Time time) {
    return static_cast<int>(std::lround(static_cast<double>(time) / pc::NANOS_PER_SECOND / 60));
}

class CutSweep : public ::testing::TestWithParam<Sweep> {};

TEST_P(CutSweep, EveryCutEndsOnItsStatedOutcome) {
    const Sweep& sweep = GetParam();
    if (sweep.long_run) {
        const char* wanted = std::getenv("ORVENTUP_LONG_SWEEP");
        if (wanted == nullptr || std::string(wanted) != "1")
            GTEST_SKIP() << "the long sweep runs with ORVENTUP_LONG_SWEEP=1";
    }
    const Tally tally = sweep_run(sweep);
    std::printf(
        "%s: %d cuts: %d recovered, %d no loader ran, %d the loader had it all, %d "
        "anything else; %d minutes\n",
        sweep.name, tally.cuts, tally.counts[0], tally.counts[1], tally.counts[2], tally.counts[3],
        minutes_of(tally.machine_time));
    EXPECT_EQ(tally.counts[static_cast<int>(Kind::other)], 0);
    EXPECT_EQ(tally.cuts, sweep.cuts);
    for (int kind = 0; kind < KINDS; ++kind)
        EXPECT_EQ(tally.counts[kind], sweep.counts[kind]) << kind_name(static_cast<Kind>(kind));
    EXPECT_EQ(minutes_of(tally.machine_time), sweep.minutes);
}

INSTANTIATE_TEST_SUITE_P(E2e, CutSweep, ::testing::ValuesIn(SWEEPS),
                         [](const ::testing::TestParamInfo<Sweep>& info) {
                             return info.param.name;
                         });

// ---- The document

const char BEGIN_MARK[] = "<!-- cut-sweep:begin -->";
const char END_MARK[] = "<!-- cut-sweep:end -->";

std::string duration_text(int minutes) {
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

std::string table_of(bool long_run) {
    std::ostringstream text;
    text << "| Upgrade or reload | Cut points | Recovered, the flash equal to the image | No "
            "loader ran: old firmware kept, fresh upgrade done | The loader had it all: the "
            "image running | Anything else | Machine time |\n"
         << "|---|---:|---:|---:|---:|---:|---:|\n";
    Sweep total{};
    for (const Sweep& sweep : SWEEPS) {
        if (sweep.long_run != long_run) continue;
        text << "| " << sweep.row << " | " << sweep.cuts;
        for (int count : sweep.counts)
            text << " | " << count;
        text << " | " << duration_text(sweep.minutes) << " |\n";
        total.cuts += sweep.cuts;
        for (int kind = 0; kind < KINDS; ++kind)
            total.counts[kind] += sweep.counts[kind];
        total.minutes += sweep.minutes;
    }
    text << "| the whole sweep | " << total.cuts;
    for (int count : total.counts)
        text << " | " << count;
    text << " | " << duration_text(total.minutes) << " |\n";
    return text.str();
}

std::string sweep_section() {
    const PathInfo& resident = path_info(Path::resident);
    std::ostringstream text;
    text << "<!-- Written by tests/e2e/cut_sweep_test.cpp; ORVENTUP_UPDATE_DOCS=1 "
            "build/tests/test_e2e --gtest_filter='CutSweepTable.*' rewrites it. -->\n\n"
         << "## Recovery at every cut\n\n"
         << "The test `E2e/CutSweep` stops the program dead, as a power failure of the PC would "
            "(no shutdown, nothing more sent, whatever it had written and not synced lost), "
            "after its N-th byte on the line, for every N from the first byte after the reload "
            "LOG is written to the last byte of the upload: in each upgrade (`orventup noprompt "
            "0x3F8 4` against a serial modem, V1.210-V34_DS, a parallel one, V1.210-V34_DP, both "
            "through the bootstrap loader, and an early parallel modem, V1.000-V34_DP, through "
            "its resident loader), and in each reload (the `orventup LOG` of an upgrade cut in "
            "the middle of its firmware, itself cut, and `orventup LOG` run again). The modem "
            "keeps its state; "
         << PAUSE / pc::NANOS_PER_SECOND
         << " seconds pass, past the resident loader's fall-back to 9600 bit/s after 6; then "
            "`orventup LOG` runs in the same directory. The firmware file has "
         << SMALL_RECORDS
         << " records (three data records and the end record) and the bootstrap 7.\n\n"
            "Each cut must end on the outcome stated for where it fell, and one that does not "
            "fails the test:\n\n"
            "- Recovered: the reload's result box and exit 0, the flash equal to the image byte "
            "for byte and the modem running it, the LOG exactly as it was written before the "
            "cut, ORVENTUP.BAT written. This is every cut after a loader of the modem started "
            "and before it had the whole upload.\n"
            "- No loader ran: the modem never heard the download command's CR, or, on the "
            "bootstrap path, its download mode never had the bootstrap's end record whole. "
            "Download mode starts a bootstrap only when the image is whole (the header at the "
            "end record's address and every byte the header counts), as a real one must: a "
            "bootstrap cut short is never run. The reload's records are taken in, no bootstrap "
            "stands at their end record's address, and the modem restarts with the old firmware "
            "it never erased. What the user sees: through the bootstrap protocol the failure "
            "page and exit 1 (no loader answers the records); on the resident path no loader "
            "signals, so the reload asks the modem and shows \" Modem Responding Normally \", \""
         << resident.without_loader
         << "\" with the old version, exit 0. The modem then works on its old firmware, and the "
            "test runs a fresh upgrade, which ends on its result box with the flash equal to the "
            "image.\n"
            "- The loader had it all: the cut fell after the loader had the whole end record "
            "(the bootstrap loader acts on it when the next line's first bytes end it as well as "
            "on its CR; the resident loader needs the CR), so the modem runs the image. The "
            "reload then shows what it shows a modem in command mode: the failure page and exit "
            "1 through the bootstrap protocol (whose ATI3 step then shows the new version), \""
         << resident.without_loader
         << "\" with the new version on the resident path.\n\n"
            "The upgrade that a reload sweep starts from is cut inside a firmware record, which "
            "leaves the loader half a line; the reload's first record ends it as junk and goes "
            "again, so the reload rows have a record's bytes more than the firmware, and the XON "
            "that each opening of the reload's line sends first (one, two for the parallel "
            "reload, which opens it at 9600 for its probe and again at the upload speed). Machine "
            "time is the time on the virtual-time machine of every "
            "run and pause the row takes (the cut run, the pause, `orventup LOG`, and the fresh "
            "upgrade where one is due).\n\n"
         << table_of(false)
         << "\nThe long run (every record boundary, that is before each line's first byte and "
            "after the upload's last byte, and the middle byte of each line, with a firmware "
            "file of "
         << LARGE_RECORDS
         << " records) is `E2e/CutSweep.*Long`, which runs with `ORVENTUP_LONG_SWEEP=1`; "
            "`scripts/test.sh` sets it unless `ORVENTUP_SKIP_LONG_SWEEP=1`:\n\n"
         << table_of(true) << "\n";
    return text.str();
}

// The table in the document is the table the sweeps above check.
TEST(CutSweepTable, DocumentShowsTheSweep) {
    test_support::expect_document_section("docs/reliability.md", BEGIN_MARK, END_MARK,
                                          sweep_section());
}

}  // namespace
}  // namespace e2e_test
