// The layering of src/ as its includes show it: no two parts that depend on each other, and no
// folder that reaches beyond the layers below it, except the pieces of driver/ that the layers
// below use by design. Reads the sources; a new folder or a new use from below is a new row here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What each folder of src/ may include from other folders. The program's layers from the bottom:
// machine, then line and screen, modem, firmware, driver. The emulated PC implements the platform
// interface and knows nothing else of the program, nor of Linux; the host adapts the PC to Linux;
// the virtual modem plugs into the PC's serial ports and knows nothing of the program; each command
// of apps/ takes what it runs, and the station runs orventup as a process, including none of it.
const std::map<std::string, std::set<std::string>> FOLDERS_BELOW = {
    {"machine", {}},
    {"line", {"machine"}},
    {"screen", {"machine"}},
    {"modem", {"machine", "line", "screen"}},
    {"firmware", {"machine", "line", "screen", "modem"}},
    {"driver", {"machine", "line", "screen", "modem", "firmware"}},
    {"pc", {"pc/internal"}},
    {"pc/internal", {"pc"}},
    {"host", {"pc"}},
    {"virtual_modem", {"pc"}},
    {"apps/orventup", {"driver", "pc", "host", "virtual_modem"}},
    {"apps/orventup-modem", {"virtual_modem", "pc", "host"}},
    {"apps/orventup-station", {}},
};

// What of driver/ the layers below use by design, held file by file (each part: a header and its
// source): the run settings and their text rules, the prompt wait, the recovery files the upload
// procedures write, the run's failure mark, the pass record the procedures fill in and the events
// stream they feed. A part below that starts to use another piece of driver/ is a new row here.
const std::map<std::string, std::set<std::string>> DRIVER_USED_FROM_BELOW = {
    {"modem/modem_discovery", {"driver/text_rules.h"}},
    {"firmware/bootstrap_upload",
     {"driver/pass_record.h", "driver/run_events.h", "driver/text_rules.h"}},
    {"firmware/download_entry",
     {"driver/guidance_pages.h", "driver/pass_record.h", "driver/recovery_files.h",
      "driver/run_events.h", "driver/run_settings.h"}},
    {"firmware/firmware_upload",
     {"driver/pass_record.h", "driver/run_events.h", "driver/run_settings.h"}},
    {"firmware/procedure_screens",
     {"driver/exit_status.h", "driver/guidance_pages.h", "driver/pass_record.h",
      "driver/recovery_files.h", "driver/run_events.h", "driver/run_settings.h"}},
    {"firmware/progress_bar",
     {"driver/guidance_pages.h", "driver/pass_record.h", "driver/run_events.h"}},
    {"firmware/reload_procedures", {"driver/recovery_files.h", "driver/run_settings.h"}},
    {"firmware/resident_upload", {"driver/run_events.h", "driver/run_settings.h"}},
    {"firmware/srecord", {"driver/run_settings.h"}},
    {"firmware/upgrade_procedures",
     {"driver/exit_status.h", "driver/run_events.h", "driver/run_settings.h",
      "driver/text_rules.h"}},
};

// Headers a folder outside the program may include besides its folders below: the platform
// interface that the PC implements, and what of the host the virtual modem needs as a backend
// (its factory, the pseudo-terminal's line, its settings' help).
const std::map<std::string, std::set<std::string>> HEADERS_FROM_ABOVE = {
    {"pc", {"machine/platform.h"}},
    // The terminal display ends the DOS process (dos_exit) when the terminal cannot show the
    // screen.
    {"host", {"machine/platform.h"}},
    {"virtual_modem",
     {"host/host_options.h", "host/serial_device.h", "host/help_text.h", "host/shown_text.h"}},
    // The host entry tells at the end what the receive ring lost; its report names the COM port
    // by the machine's table of them, and reads no firmware file larger than the check reads.
    {"apps/orventup", {"line/serial_line.h", "machine/platform.h", "firmware/srecord.h"}},
    // The station reads its command line as the other two commands do, writes the time of day as
    // they do, shows outside text as they do, reads and writes JSON Lines as orventup does, and
    // lists the machine's serial ports and names who holds one as it does, and reads a firmware
    // file's version text as the virtual modem reads it from its records.
    {"apps/orventup-station",
     {"host/command_line.h", "host/utc_time.h", "host/shown_text.h", "host/json_lines.h",
      "host/serial_ports.h", "host/serial_openers.h", "virtual_modem/record.h"}},
};

// The program's headers without a source of their own: the interface that the PC implements, and
// a type. Every other header of the program speaks for one source, the one of its name.
const std::set<std::string> PROGRAM_HEADERS_ALONE = {"machine/platform.h", "modem/modem_family.h"};
const std::set<std::string> PROGRAM_FOLDERS = {"machine", "line",     "screen",
                                               "modem",   "firmware", "driver"};

struct Include {
    std::string from;  // the including file, relative to src/
    std::string to;    // the included file, relative to src/
};

// The folder whose rules hold for a file: its first folder, or the first two for apps/ (one per
// command) and pc/internal/ (what only the PC itself may include).
std::string folder_of(const std::string& path) {
    size_t slash = path.find('/');
    if (slash == std::string::npos) return "";
    const std::string first = path.substr(0, slash);
    if (first == "apps" || path.starts_with("pc/internal/")) {
        const size_t second = path.find('/', slash + 1);
        if (second != std::string::npos) slash = second;
    }
    return path.substr(0, slash);
}

// A part: a header and the source of the same name, "driver/run_settings".
std::string part_of(const std::string& path) {
    return path.substr(0, path.rfind('.'));
}

// Whether the rules above let a file include another.
bool include_allowed(const std::string& from_file, const std::string& to_file) {
    const std::string from = folder_of(from_file);
    const std::string to = folder_of(to_file);
    if (from == to) return true;
    const auto below = FOLDERS_BELOW.find(from);
    if (below == FOLDERS_BELOW.end()) return false;
    if (below->second.contains(to)) return true;
    const auto used = DRIVER_USED_FROM_BELOW.find(part_of(from_file));
    if (used != DRIVER_USED_FROM_BELOW.end() && used->second.contains(to_file)) return true;
    const auto named = HEADERS_FROM_ABOVE.find(from);
    return named != HEADERS_FROM_ABOVE.end() && named->second.contains(to_file);
}

// The file that a line's #include "..." names; empty for any other line.
std::string quoted_include(const std::string& line) {
    constexpr std::string_view BLANKS = " \t";
    size_t at = line.find_first_not_of(BLANKS);
    if (at == std::string::npos || line[at] != '#') return "";
    at = line.find_first_not_of(BLANKS, at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return "";
    const size_t open = line.find_first_not_of(BLANKS, at + 7);
    if (open == std::string::npos || line[open] != '"') return "";
    const size_t close = line.find('"', open + 1);
    return close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

std::vector<Include> read_includes(const fs::path& root) {
    std::vector<Include> includes;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
        const std::string from = fs::relative(entry.path(), root).generic_string();
        std::ifstream file(entry.path());
        std::string line;
        while (std::getline(file, line)) {
            const std::string to = quoted_include(line);
            if (!to.empty()) includes.push_back({from, to});
        }
    }
    return includes;
}

const std::vector<Include>& source_includes() {
    static const std::vector<Include> includes =
        read_includes(fs::path(ORVENTUP_SOURCE_DIR) / "src");
    return includes;
}

TEST(IncludeGraph, EveryIncludeNamesAFileOfTheTree) {
    const fs::path root = fs::path(ORVENTUP_SOURCE_DIR) / "src";
    ASSERT_GT(source_includes().size(), 100u) << "the sources were not found under " << root;
    for (const Include& include : source_includes())
        EXPECT_TRUE(fs::exists(root / include.to)) << include.from << " includes " << include.to;
}

TEST(IncludeGraph, NoTwoPartsDependOnEachOther) {
    std::map<std::string, std::set<std::string>> uses;
    for (const Include& include : source_includes()) {
        if (part_of(include.from) != part_of(include.to))
            uses[part_of(include.from)].insert(part_of(include.to));
    }
    // Depth-first search; a part met again while it is still on the path closes a cycle.
    std::map<std::string, int> state;  // 1 on the path, 2 done
    std::vector<std::string> path;
    std::function<void(const std::string&)> visit = [&](const std::string& part) {
        state[part] = 1;
        path.push_back(part);
        for (const std::string& used : uses[part]) {
            if (state[used] == 1) {
                std::string cycle;
                for (size_t i = 0; i < path.size(); ++i) {
                    if (!cycle.empty() || path[i] == used) cycle += path[i] + " -> ";
                }
                ADD_FAILURE() << "include cycle: " << cycle << used;
            } else if (state[used] == 0) {
                visit(used);
            }
        }
        path.pop_back();
        state[part] = 2;
    };
    for (const auto& [part, used] : uses) {
        if (state[part] == 0) visit(part);
    }
}

// A header that declares the functions of several sources hides their calls to each other from
// the test of cycles above: in the program each header has its one source.
TEST(IncludeGraph, EachHeaderOfTheProgramHasItsSource) {
    const fs::path root = fs::path(ORVENTUP_SOURCE_DIR) / "src";
    int headers = 0;
    for (const std::string& folder : PROGRAM_FOLDERS) {
        for (const auto& entry : fs::directory_iterator(root / folder)) {
            if (entry.path().extension() != ".h") continue;
            ++headers;
            const std::string header = fs::relative(entry.path(), root).generic_string();
            if (PROGRAM_HEADERS_ALONE.contains(header)) continue;
            fs::path source = entry.path();
            source.replace_extension(".cpp");
            EXPECT_TRUE(fs::exists(source)) << header << " has no source of its own";
        }
    }
    EXPECT_GT(headers, 30) << "the headers were not found under " << root;
}

TEST(IncludeGraph, EachFolderIncludesOnlyTheLayersBelowIt) {
    for (const Include& include : source_includes()) {
        ASSERT_TRUE(FOLDERS_BELOW.contains(folder_of(include.from)))
            << "a folder of src/ without its layer: " << include.from;
        EXPECT_TRUE(include_allowed(include.from, include.to))
            << include.from << " includes " << include.to;
    }
}

// The rules themselves, on includes that must be refused: the PC reaching the host or the program,
// the program or the host reaching into the PC's own headers, the virtual modem reaching a host
// header it has not named or the program, the station reaching the program, a part of the program
// below driver/ reaching a piece of driver/ it does not use.
TEST(IncludeGraph, TheRulesRefuseWhatCrossesTheLayers) {
    const std::pair<const char*, const char*> refused[] = {
        {"pc/uart8250.cpp", "host/signals.h"},
        {"pc/internal/core.h", "host/serial_device.h"},
        {"pc/clock.cpp", "driver/main_loop.h"},
        {"host/serial_device.cpp", "pc/internal/core.h"},
        {"driver/main_loop.cpp", "pc/machine.h"},
        {"driver/main_loop.cpp", "host/signals.h"},
        {"virtual_modem/vmodem.cpp", "host/terminal_display.h"},
        {"virtual_modem/vmodem.cpp", "driver/run_settings.h"},
        {"apps/orventup-station/station_ports.cpp", "driver/run_events.h"},
        {"apps/orventup-modem/modem_entry.cpp", "apps/orventup/run_report.h"},
        // A part below that has not used that piece of driver/ before.
        {"firmware/srecord.cpp", "driver/guidance_pages.h"},
        {"modem/at_exchange.cpp", "driver/text_rules.h"},
        {"firmware/box_line.cpp", "driver/run_settings.h"},
    };
    for (const auto& [from, to] : refused)
        EXPECT_FALSE(include_allowed(from, to)) << from << " -> " << to;
    EXPECT_TRUE(include_allowed("host/serial_device.cpp", "pc/machine.h"));
    EXPECT_TRUE(include_allowed("pc/uart8250.cpp", "pc/internal/core.h"));
    EXPECT_TRUE(include_allowed("firmware/progress_bar.h", "driver/run_events.h"));
}

}  // namespace
