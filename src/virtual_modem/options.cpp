#include "virtual_modem/options.h"

#include <charconv>
#include <type_traits>

#include "host/help_text.h"

namespace vmodem {
namespace {

// The number must fill the whole text: "12x" fails because end stops at the x, "-1" because
// from_chars takes no sign for an unsigned type, and a number beyond 64 bits by its failure code.
// A number above limit has already been written to value when this returns false.
bool parse_count(std::string_view text, uint64_t limit, uint64_t& value) {
    int base = 10;
    // from_chars does not take a 0x prefix in base 16, so it is cut off here. A bare "0x" stays
    // decimal, where parsing stops at the x and the test of end refuses it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return false;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return failure == std::errc() && end == text.data() + text.size() && value <= limit;
}

constexpr uint64_t MAX_SPEED = 115200;
constexpr uint64_t MAX_MS = 24ull * 3600 * 1000;
constexpr uint64_t MAX_COUNT = 1000000;
constexpr uint64_t MAX_BUFFER = 65536;
// Counted in KiB like the option itself; the row's scale of 1024 makes the largest size 16777216
// bytes, which fits a 32-bit field.
constexpr uint64_t MAX_FLASH_KIB = 16 * 1024;

using K = SettingKind;
using C = ModemConfig;

// Rows of the table by kind of value.
ModemSetting text(const char* name, const char* means, std::string C::*field) {
    return {name, "TEXT", means, K::text, field};
}
ModemSetting speed(const char* name, const char* means, uint32_t C::*field) {
    return {name, "BPS", means, K::number, field, 1, MAX_SPEED};
}
// Limits are in milliseconds, the field in nanoseconds: answer=10 is stored as 10000000. Zero is
// allowed.
ModemSetting millis(const char* name, const char* means, uint64_t C::*field) {
    return {name, "MS", means, K::number, field, 0, MAX_MS, NANOS_PER_MILLI};
}
ModemSetting fault_count(const char* name, const char* means, int Faults::*field) {
    return {name, "N", means, K::number, field, 0, MAX_COUNT};
}
ModemSetting fault_word(const char* name, const char* means, bool Faults::*field) {
    return {name, nullptr, means, K::word, field};
}

// unknown also covers a known name in the wrong shape, a fault word with a value or a text setting
// without one; bad is for a value that does not fit its row.
enum class Applied { taken, unknown, bad };

// Whether value is one of the words of a choice's form ("auto|yes|no"); its index in position.
bool choice_of(std::string_view form, std::string_view value, int& position) {
    // Counts the bars passed: in "auto|yes|no" the value "no" gives 2. After a false return the
    // position means nothing.
    position = 0;
    for (;;) {
        size_t bar = form.find('|');
        if (form.substr(0, bar) == value) return true;
        // The last word has no bar after it and was compared whole just above. Without this
        // return, bar + 1 would wrap to 0, nothing would be cut off and the loop would not end.
        if (bar == std::string_view::npos) return false;
        form.remove_prefix(bar + 1);
        ++position;
    }
}

// A row's kind and field type must agree: std::get throws std::bad_variant_access when, say, a
// K::text row holds a pointer to a number. Nothing checks this at compile time.
Applied apply(const ModemSetting& setting, std::string_view value, bool has_value,
              ModemConfig& config) {
    switch (setting.kind) {
        case K::word:
            if (has_value) return Applied::unknown;
            config.faults.*std::get<bool Faults::*>(setting.field) = true;
            return Applied::taken;
        case K::text:
            if (!has_value) return Applied::unknown;
            config.*std::get<std::string C::*>(setting.field) = value;
            return Applied::taken;
        case K::choice: {
            // The words in the order of ResidentLoader: auto (by the version), yes, no.
            static_assert(static_cast<int>(ResidentLoader::present) == 1 &&
                          static_cast<int>(ResidentLoader::absent) == 2);
            int position = 0;
            // "resident" without a value arrives as an empty text, matches no word and so counts
            // as bad, not unknown.
            if (!choice_of(setting.value, value, position)) return Applied::bad;
            config.*std::get<ResidentLoader C::*>(setting.field) =
                static_cast<ResidentLoader>(position);
            return Applied::taken;
        }
        case K::number:
        case K::records:
            break;
    }
    uint64_t n = 0;
    // Both limits are tested in the unit the user typed, before scaling. maxspeed=0 parses but
    // falls below the row's low of 1.
    if (!has_value || !parse_count(value, setting.high, n) || n < setting.low) return Applied::bad;
    if (setting.kind == K::records && n == 1) return Applied::bad;
    n *= setting.scale;
    // The lambda is compiled for every type in the variant, so if constexpr must keep the integer
    // casts away from the string, enum and bool members. Those types fall through and store
    // nothing; a numeric row therefore needs an integer field.
    std::visit(
        [&](auto field) {
            using Field = decltype(field);
            if constexpr (std::is_same_v<Field, int Faults::*>) {
                config.faults.*field = static_cast<int>(n);
            } else if constexpr (std::is_same_v<Field, uint32_t C::*> ||
                                 std::is_same_v<Field, uint64_t C::*> ||
                                 std::is_same_v<Field, int C::*>) {
                using Value = std::remove_reference_t<decltype(config.*field)>;
                // The cast narrows silently, so a row's high times its scale must fit the type of
                // its field.
                config.*field = static_cast<Value>(n);
            }
        },
        setting.field);
    return Applied::taken;
}

}  // namespace

const std::vector<ModemSetting> MODEM_SETTINGS = {
    text("fwversion",
         "firmware version that ATI3 answers (V1.210-V34_DS); version=TEXT is its older name",
         &C::version),
    text("maker", "maker line that ATI4 answers (Tarvenix Technologies V.34 Data/Fax Modem)",
         &C::maker),
    speed("maxspeed", "highest speed it autobauds to; nothing faster is heard (57600)",
          &C::max_speed),
    speed("initspeed", "speed it listens at before the first command (9600)", &C::initial_speed),
    {"resident", "auto|yes|no",
     "AT**0/1/2 reach a resident loader: auto on V1.000-V34_DP and V0.870-V34_DP (auto)", K::choice,
     &C::resident},
    millis("answer", "time from a command's CR to its answer (10)", &C::answer_time),
    millis("record", "time a loader takes for one record before its \".\" (2)", &C::record_time),
    millis("erase", "flash erase on the first record of a pass (3000)", &C::erase_time),
    millis("restart", "restart with the new firmware after programming (200)", &C::restart_time),
    {"buffer", "BYTES", "resident loader's input buffer; XOFF at 3/4, XON when empty (384)",
     K::number, &C::resident_buffer, 1, MAX_BUFFER},
    {"progspeed", "BYTES", "bytes a second the resident loader takes from its buffer (2400)",
     K::number, &C::program_speed, 1, MAX_COUNT},
    millis("fallback", "silence after which the resident loader falls back to 9600 (6000)",
           &C::fallback_time),
    millis("xon", "interval of the XONs it sends at 9600 after the fall-back (100)",
           &C::xon_interval),
    {"flashsize", "KIB", "size of the flash ROM (512)", K::number, &C::flash_size, 1, MAX_FLASH_KIB,
     1024},
    {"flashbase", "ADDR", "address of the flash ROM's first byte, 0x for hex (0)", K::number,
     &C::flash_base, 0, UINT32_MAX},
    {"factory", "N", "records of the firmware in the flash at start, 0 for an empty flash (64)",
     K::records, &C::factory_records, 0, MAX_COUNT},
    fault_word("silent", "fault: the modem answers nothing at all", &Faults::silent),
    fault_count("bootack",
                "fault: download mode answers a bootstrap record on its Nth send, 0 never (1)",
                &Faults::boot_ack_after),
    fault_count("ack", "fault: the bootstrap loader answers a record on its Nth send, 0 never (1)",
                &Faults::ack_after),
    fault_count("dieat", "fault: a loader dies at the Nth record line it takes, 0 never (0)",
                &Faults::die_at),
    fault_word("lostreport", "fault: the success report is lost; the modem restarts all the same",
               &Faults::success_lost),
    fault_word("badimage",
               "fault: every pass ends as a bad image; the loader waits for another pass",
               &Faults::refuse_image),
    fault_count("xoffafter", "fault: after the Nth received byte it sends XOFF and never XON (0)",
                &Faults::xoff_after),
    fault_count("garbage", "fault: a loader sends line noise after every Nth data record (0)",
                &Faults::garbage_every),
};

const ModemSetting* modem_setting_find(std::string_view name) {
    // Older names, still taken: version= clashed with orventup-modem's own --version.
    if (name == "version") name = "fwversion";
    for (const ModemSetting& setting : MODEM_SETTINGS)
        if (name == setting.name) return &setting;
    return nullptr;
}

std::string modem_setting_form(const ModemSetting& setting) {
    std::string form = setting.name;
    // Fault words have a null value, which must not be appended to a std::string.
    if (setting.value != nullptr) form += std::string("=") + setting.value;
    return form;
}

std::string modem_options_help() {
    std::string text;
    for (const ModemSetting& setting : MODEM_SETTINGS)
        text += host::help_entry(modem_setting_form(setting), setting.means);
    return text;
}

bool parse_modem_options(std::string_view text, ModemConfig& config, std::string& error) {
    constexpr std::string_view WORD = "virtual";
    // The prefix may be left out, but a text that begins with it must end there or go on with a
    // colon: "virtualx" is an error. A setting whose name began with "virtual" could thus not be
    // given without the prefix.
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
        // After the last item the rest must be set empty by hand: npos + 1 is 0, and substr(0)
        // would give the same text again without end.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        // Doubled, leading and trailing commas are harmless: "silent,,ack=2," holds two items.
        if (item.empty()) continue;
        // Only the first equals sign splits, so later ones belong to the value: "version=a=b" sets
        // "a=b".
        size_t equals = item.find('=');
        const bool has_value = equals != std::string_view::npos;
        // has_value tells "version=", which stores an empty text, from "version", which is
        // refused; value is empty in both.
        const std::string_view value = has_value ? item.substr(equals + 1) : "";
        const ModemSetting* setting = modem_setting_find(item.substr(0, equals));
        const Applied applied =
            setting == nullptr ? Applied::unknown : apply(*setting, value, has_value, config);
        if (applied == Applied::unknown) {
            error = "unknown virtual modem setting '" + std::string(item) + "'";
            return false;
        }
        if (applied == Applied::bad) {
            error = "bad value in virtual modem setting '" + std::string(item) + "'";
            return false;
        }
    }
    return true;
}

}  // namespace vmodem
