#include "virtual_modem/options.h"

#include <charconv>

namespace vmodem {
namespace {

bool parse_count(std::string_view text, uint64_t limit, uint64_t& value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return false;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return failure == std::errc() && end == text.data() + text.size() && value <= limit;
}

constexpr uint64_t MAX_MS = 24ull * 3600 * 1000;
constexpr uint64_t MAX_COUNT = 1000000;

}  // namespace

const std::vector<OptionHelp>& modem_option_table() {
    static const std::vector<OptionHelp> table = {
        {"version=TEXT", "firmware version that ATI3 answers (V1.210-V34_DS)"},
        {"maker=TEXT", "maker line that ATI4 answers (Tarvenix Technologies V.34 Data/Fax Modem)"},
        {"maxspeed=BPS", "highest speed it autobauds to; nothing faster is heard (57600)"},
        {"initspeed=BPS", "speed it listens at before the first command (9600)"},
        {"resident=auto|yes|no",
         "AT**0/1/2 reach a resident loader: auto on V1.000-V34_DP and V0.870-V34_DP (auto)"},
        {"answer=MS", "time from a command's CR to its answer (10)"},
        {"record=MS", "time a loader takes for one record before its \".\" (2)"},
        {"erase=MS", "flash erase on the first record of a pass (3000)"},
        {"restart=MS", "restart with the new firmware after programming (200)"},
        {"buffer=BYTES", "resident loader's input buffer; XOFF at 3/4, XON when empty (384)"},
        {"progspeed=BYTES", "bytes a second the resident loader takes from its buffer (2400)"},
        {"fallback=MS", "silence after which the resident loader falls back to 9600 (6000)"},
        {"xon=MS", "interval of the XONs it sends at 9600 after the fall-back (100)"},
        {"flashsize=KIB", "size of the flash ROM (512)"},
        {"flashbase=ADDR", "address of the flash ROM's first byte, 0x for hex (0)"},
        {"factory=N", "records of the firmware in the flash at start, 0 for an empty flash (64)"},
        {"silent", "fault: the modem answers nothing at all"},
        {"bootack=N",
         "fault: download mode answers a bootstrap record on its Nth send, 0 never (1)"},
        {"ack=N", "fault: the bootstrap loader answers a record on its Nth send, 0 never (1)"},
        {"dieat=N", "fault: a loader dies at the Nth record line it takes, 0 never (0)"},
        {"lostreport", "fault: the success report is lost; the modem restarts all the same"},
        {"badimage", "fault: every pass ends as a bad image; the loader waits for another pass"},
        {"xoffafter=N", "fault: after the Nth received byte it sends XOFF and never XON (0)"},
        {"garbage=N", "fault: a loader sends line noise after every Nth data record (0)"},
    };
    return table;
}

std::string modem_options_help() {
    std::string text;
    for (const OptionHelp& row : modem_option_table()) {
        std::string key = row.key;
        if (key.size() < 22) key.resize(22, ' ');
        text += "  " + key + " " + row.means + "\n";
    }
    return text;
}

bool parse_modem_options(std::string_view text, ModemConfig& config, std::string& error) {
    constexpr std::string_view WORD = "virtual";
    if (text.substr(0, WORD.size()) == WORD) {
        text.remove_prefix(WORD.size());
        if (text.empty()) return true;
        if (text.front() != ':') {
            error = "expected ':' after virtual";
            return false;
        }
        text.remove_prefix(1);
    }
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (item.empty()) continue;
        size_t equals = item.find('=');
        std::string key(item.substr(0, equals));
        std::string_view value = equals == std::string_view::npos ? "" : item.substr(equals + 1);
        bool has_value = equals != std::string_view::npos;
        uint64_t n = 0;
        auto count = [&](uint64_t limit) { return has_value && parse_count(value, limit, n); };
        Faults& faults = config.faults;
        bool ok = true;
        if (key == "version" && has_value) {
            config.version = value;
        } else if (key == "maker" && has_value) {
            config.maker = value;
        } else if (key == "maxspeed" || key == "initspeed") {
            ok = count(115200) && n > 0;
            (key == "maxspeed" ? config.max_speed : config.initial_speed) =
                static_cast<uint32_t>(n);
        } else if (key == "resident") {
            ok = value == "auto" || value == "yes" || value == "no";
            config.resident = value == "yes"  ? ResidentLoader::present
                              : value == "no" ? ResidentLoader::absent
                                              : ResidentLoader::by_version;
        } else if (key == "answer" || key == "record" || key == "erase" || key == "restart" ||
                   key == "fallback" || key == "xon") {
            ok = count(MAX_MS);
            Time ms = n * NANOS_PER_MILLI;
            (key == "answer"     ? config.answer_time
             : key == "record"   ? config.record_time
             : key == "erase"    ? config.erase_time
             : key == "restart"  ? config.restart_time
             : key == "fallback" ? config.fallback_time
                                 : config.xon_interval) = ms;
        } else if (key == "buffer") {
            ok = count(65536) && n > 0;
            config.resident_buffer = static_cast<uint32_t>(n);
        } else if (key == "progspeed") {
            ok = count(MAX_COUNT) && n > 0;
            config.program_speed = static_cast<uint32_t>(n);
        } else if (key == "flashsize") {
            ok = count(16 * 1024) && n > 0;
            config.flash_size = static_cast<uint32_t>(n * 1024);
        } else if (key == "flashbase") {
            ok = count(UINT32_MAX);
            config.flash_base = static_cast<uint32_t>(n);
        } else if (key == "factory") {
            ok = count(MAX_COUNT) && n != 1;
            config.factory_records = static_cast<int>(n);
        } else if ((key == "silent" || key == "lostreport" || key == "badimage") && !has_value) {
            (key == "silent"       ? faults.silent
             : key == "lostreport" ? faults.success_lost
                                   : faults.refuse_image) = true;
        } else if (key == "bootack" || key == "ack" || key == "dieat" || key == "xoffafter" ||
                   key == "garbage") {
            ok = count(MAX_COUNT);
            (key == "bootack"     ? faults.boot_ack_after
             : key == "ack"       ? faults.ack_after
             : key == "dieat"     ? faults.die_at
             : key == "xoffafter" ? faults.xoff_after
                                  : faults.garbage_every) = static_cast<int>(n);
        } else {
            error = "unknown virtual modem setting '" + std::string(item) + "'";
            return false;
        }
        if (!ok) {
            error = "bad value in virtual modem setting '" + std::string(item) + "'";
            return false;
        }
    }
    return true;
}

}  // namespace vmodem
