#include "modem/modem_discovery.h"

#include <cstring>

#include "driver/text_rules.h"
#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "machine/dos_console.h"
#include "machine/video_services.h"
#include "modem/at_exchange.h"
#include "screen/colour_schemes.h"
#include "screen/screen_cells.h"
#include "screen/status_line.h"

ModemFamily modem_family = FAMILY_PARALLEL;
char firmware_version[512] = {};
char make_answer[MAKE_ANSWER_SIZE] = {};
int16_t early_parallel_firmware = 0;
int16_t found_entry = 2;

namespace {

constexpr uint8_t KEY_ESCAPE = 27;
constexpr uint16_t REPLY_TICKS = 36;  // for the answers to "ATI3\r" and "ATI4\r"
constexpr uint16_t SKIP_TICKS = 9;    // a candidate whose IRQ is in use
constexpr uint16_t SETTLE_TICKS = 2;  // after a speed change, before the probe
constexpr uint16_t PROBE_TICKS = 90;  // the probe at a new speed
constexpr int MAKE_WORD_LIMIT = 32;   // words of the "ATI4\r" answer looked at

// The two version texts of the parallel modems whose resident loader takes the firmware.
constexpr const char* EARLY_PARALLEL_VERSIONS[] = {"V1.000-V34_DP", "V0.870-V34_DP"};

// Line open, modem set up, modem identified: each only if the step before succeeded.
bool open_and_identify() {
    return line_open() == 1 && modem_factory_init() == 1 && modem_identify() == 1;
}

// The version text is the first word of the answer after the echo of the command and the CR LF
// that opens the answer: the printable bytes from there up to the first blank, control byte or
// byte above 7Eh. The answer is read in the buffer as the collection left it, past a cut result
// code too, but never beyond the buffer.
void version_take(const char* reply, size_t start) {
    std::memset(firmware_version, 0, sizeof firmware_version);
    std::memset(make_answer, 0, sizeof make_answer);
    size_t n = 0;
    for (size_t i = start; i < sizeof reply_buffer && n < sizeof firmware_version - 1; ++i) {
        const auto byte = static_cast<unsigned char>(reply[i]);
        if (byte < 0x21 || byte > 0x7E) break;
        firmware_version[n++] = static_cast<char>(byte);
    }
}

bool version_is_early_parallel() {
    for (const char* version : EARLY_PARALLEL_VERSIONS) {
        if (std::strcmp(firmware_version, version) == 0) return true;
    }
    return false;
}

}  // namespace

int candidate_available(int entry) {
    if (entry < 1 || entry > SEARCH_CANDIDATE_COUNT) return 0;
    return line_port_available(SEARCH_CANDIDATES[entry - 1].irq) != 0;
}

int modem_search() {
    status_line(screen_metrics.last_row, STATUS_CENTRE, 1, "");
    for (const uint16_t entry : SEARCH_ORDER) {
        line_close();
        if (console_key_waiting() && console_key_read() == KEY_ESCAPE) return 0;
        found_entry = static_cast<int16_t>(entry);
        line_address = SEARCH_CANDIDATES[entry - 1].address;
        line_irq = SEARCH_CANDIDATES[entry - 1].irq;
        status_line(screen_metrics.last_row, STATUS_CENTRE, 0,
                    " Trying Address = 0x%04X, IRQ = %d ", line_address, line_irq);
        status_colours_set();
        if (candidate_available(entry) == 0) {
            delay_ticks(SKIP_TICKS);
            continue;
        }
        if (open_and_identify()) return 1;
    }
    return 0;
}

int modem_check_port() {
    return open_and_identify() ? 1 : 0;
}

int modem_identify() {
    modem_family = FAMILY_PARALLEL;
    at_send_command("ATI3\r");
    at_collect_reply(REPLY_TICKS);
    if (at_reply_final() != 1) return 0;
    version_take(reply_buffer, std::strlen(command_buffer) + 2);
    if (std::strstr(firmware_version, "_DS") != nullptr) {
        modem_family = FAMILY_SERIAL;
        early_parallel_firmware = 2;
        return 1;
    }
    if (std::strstr(firmware_version, "_DP") != nullptr) {
        modem_family = FAMILY_PARALLEL;
        early_parallel_firmware = version_is_early_parallel() ? 1 : 2;
        return 1;
    }
    return 2;
}

// The answer's lines, from reply_buffer (the echo, then the lines, the result code cut off), into
// make_answer.
void make_answer_keep() {
    size_t length = 0;
    const char* at = reply_buffer;
    bool echo = true;  // the first line is the command echoed, when echo is on
    while (*at != '\0') {
        const char* end = at;
        while (*end != '\0' && *end != '\r' && *end != '\n')
            ++end;
        const size_t line = static_cast<size_t>(end - at);
        const bool echoed = echo && line >= 4 && std::strncmp(at, "ATI4", 4) == 0;
        echo = false;
        if (line > 0 && !echoed) {
            if (length > 0 && length + 1 < MAKE_ANSWER_SIZE) make_answer[length++] = ' ';
            for (size_t i = 0; i < line && length + 1 < MAKE_ANSWER_SIZE; ++i)
                make_answer[length++] = at[i];
        }
        at = *end != '\0' ? end + 1 : end;
    }
    make_answer[length] = '\0';
}

int query_modem_make() {
    at_send_command("ATI4\r");
    at_collect_reply(REPLY_TICKS);
    make_answer[0] = '\0';
    if (at_reply_final() != 1) return 0;
    make_answer_keep();
    char* words[MAKE_WORD_LIMIT];
    const int count = tokenise_line(reply_buffer, words, MAKE_WORD_LIMIT);
    for (int i = 0; i < count; ++i) {
        if (keyword_matches(words[i], maker_identification)) return 1;
    }
    return 0;
}

int set_upload_speed(uint32_t speed) {
    if (speed == 0) return 0;
    line_speed = speed;
    uart_set_divisor(static_cast<uint16_t>(UART_DIVISOR_BASE / speed));
    delay_ticks(SETTLE_TICKS);
    line_flush(1);
    return at_probe(PROBE_TICKS);
}

int choose_upload_speed(uint32_t requested) {
    if (requested != 0) return set_upload_speed(requested) == 1 ? 1 : 0;
    // The upload runs one step below the fastest speed that answered.
    if (set_upload_speed(57600) == 1) {
        set_upload_speed(38400);
        return 1;
    }
    if (set_upload_speed(38400) == 1) {
        set_upload_speed(19200);
        return 1;
    }
    return set_upload_speed(9600) == 1 ? 1 : 0;
}

void modem_discovery_reset() {
    modem_family = FAMILY_PARALLEL;
    std::memset(firmware_version, 0, sizeof firmware_version);
    early_parallel_firmware = 0;
    found_entry = 2;
}
