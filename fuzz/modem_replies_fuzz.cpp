// The modem's replies as the program reads them, on the virtual-time machine: the first input byte
// chooses the exchange, the rest is the script of a modem on COM1 whose answers arrive in pieces
// (see fuzz::ScriptedModem). Each exchange must end within its budget of ticks, with its results in
// range and its buffers terminated.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fuzz_support.h"
#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "machine/platform.h"
#include "modem/at_exchange.h"
#include "modem/modem_discovery.h"
#include "pc/machine.h"
#include "support/line_harness.h"

namespace {

// Bounded by the buffer's size, so a missing terminator fails the check instead of sending a
// string function past the end.
bool terminated(const char* buffer, size_t size) {
    return std::memchr(buffer, '\0', size) != nullptr;
}

// A full reply has n equal to REPLY_LIMIT, and its terminator then sits at index REPLY_LIMIT, one
// past the last reply byte.
void check_collected(int n) {
    FUZZ_CHECK(n >= 0 && n <= REPLY_LIMIT);
    FUZZ_CHECK(reply_buffer[REPLY_LIMIT] == '\0');
}

// Only result 1 stands for a version that names its family. After 0 or 2 the family must be
// FAMILY_PARALLEL, whatever text the modem sent. The terminator is checked first because the loop
// and the strstr calls rely on it.
void check_identified(int result) {
    FUZZ_CHECK(result == 0 || result == 1 || result == 2);
    FUZZ_CHECK(terminated(firmware_version, sizeof firmware_version));
    // Printable ASCII without the blank. A byte above 0x7E fails whether char is signed (negative,
    // below 0x21) or unsigned.
    for (const char* c = firmware_version; *c != '\0'; ++c)
        FUZZ_CHECK(*c >= 0x21 && *c <= 0x7E);
    if (result == 1) {
        FUZZ_CHECK(early_parallel_firmware == 1 || early_parallel_firmware == 2);
        // "_DS" takes precedence: a version holding both marks must come out as FAMILY_SERIAL.
        bool serial = std::strstr(firmware_version, "_DS") != nullptr;
        FUZZ_CHECK(serial || std::strstr(firmware_version, "_DP") != nullptr);
        FUZZ_CHECK(modem_family == (serial ? FAMILY_SERIAL : FAMILY_PARALLEL));
    } else {
        FUZZ_CHECK(modem_family == FAMILY_PARALLEL);
    }
}

// The speed is checked for result 0 as well, so a failed choice must still leave one of the four
// speeds in line_speed.
void check_speed_chosen(int result) {
    FUZZ_CHECK(result == 0 || result == 1);
    FUZZ_CHECK(line_speed == 57600 || line_speed == 38400 || line_speed == 19200 ||
               line_speed == 9600);
}

struct Exchange {
    const char* name;
    uint32_t budget_ticks;  // the most the exchange may take, by its send and wait budgets
    void (*run)();
};

// The first input byte picks an entry by its position, so inserting or reordering entries changes
// what saved inputs exercise. With these eight, byte 10 runs entry 2, "probe".
const Exchange EXCHANGES[] = {
    {"collect", 36 + 36,
     [] {
         FUZZ_CHECK(at_send_command("AT\r") != 0);
         check_collected(at_collect_reply(36));
         int final_code = at_reply_final();
         FUZZ_CHECK(final_code == 0 || final_code == 1);
     }},
    {"wait_for_text", 36 + 54,
     [] {
         at_send_command("AT**\r");
         // An array rather than a pointer, so that sizeof text - 1 below is the length without the
         // terminator.
         const char text[] = "Download initiated ..\r\n\r\n";
         int found = at_wait_for_text(54, text);
         FUZZ_CHECK(found == -1 || found == 0 || found == 1);
         FUZZ_CHECK(reply_buffer[REPLY_LIMIT] == '\0');
         if (found == 1) {
             // Searches all REPLY_LIMIT bytes, since strstr would stop at a zero byte received
             // ahead of the text.
             FUZZ_CHECK(std::search(reply_buffer, reply_buffer + REPLY_LIMIT, text,
                                    text + sizeof text - 1) != reply_buffer + REPLY_LIMIT);
         }
     }},
    {"probe", 36 + 90,
     [] {
         int answered = at_probe(90);
         FUZZ_CHECK(answered == -1 || answered == 0 || answered == 1);
     }},
    {"factory_init", 36 + 54 + 18,
     [] {
         int answered = modem_factory_init();
         FUZZ_CHECK(answered == 0 || answered == 1);
     }},
    {"identify", 36 + 36, [] { check_identified(modem_identify()); }},
    {"make_query", 36 + 36,
     [] {
         int makers = query_modem_make();
         FUZZ_CHECK(makers == 0 || makers == 1);
     }},
    {"speed_choice", 4 * (2 + 36 + 90), [] { check_speed_chosen(choose_upload_speed(0)); }},
    {"discovery", (36 + 54 + 18) + (36 + 36) + (36 + 36) + 4 * (2 + 36 + 90),
     [] {
         // Each step runs only if the one before succeeded. The budget covers the full path: 108 +
         // 72 + 72 + 512 = 764 ticks.
         if (modem_factory_init() != 1) return;
         int identified = modem_identify();
         check_identified(identified);
         if (identified != 1) return;
         FUZZ_CHECK(query_modem_make() >= 0);
         check_speed_chosen(choose_upload_speed(0));
     }},
};
constexpr size_t EXCHANGE_COUNT = sizeof EXCHANGES / sizeof EXCHANGES[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Exchange& exchange = EXCHANGES[data[0] % EXCHANGE_COUNT];
    // One process runs many inputs, so the machine, the discovery results and the settings start
    // afresh each time; otherwise a failure could depend on earlier inputs.
    line_harness::machine_start();
    modem_discovery_reset();
    run_settings_reset(1);
    fuzz::ScriptedModem modem(data + 1, size - 1);
    try {
        pc::run_process([&] {
            interrupts_enable();
            FUZZ_CHECK(tick_service_start() == 1);
            // COM1's usual address and IRQ, set before line_open, which takes no arguments.
            line_address = 0x3F8;
            line_irq = 4;
            FUZZ_CHECK(line_open() == 1);
            // Taken after the line is open, so that only the exchange counts against its budget:
            // "collect" may take 72 + 8 = 80 ticks.
            const pc::Time start = pc::now();
            exchange.run();
            // A tick more for each wait that starts between two ticks.
            FUZZ_CHECK(pc::now() - start <= (exchange.budget_ticks + 8) * fuzz::TICK);
            line_close();
            tick_service_stop();
        });
    } catch (const pc::MachineTimeout&) {
        // The name is printed first because the failing check is the same for every exchange.
        std::fprintf(stderr, "%s: hung on the virtual-time machine\n", exchange.name);
        FUZZ_CHECK(false);
    }
    return 0;
}
