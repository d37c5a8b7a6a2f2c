#include "modem/at_exchange.h"

#include <algorithm>
#include <cstring>

#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "machine/platform.h"

char command_buffer[AT_BUFFER_SIZE];
char reply_buffer[AT_BUFFER_SIZE];

namespace {

constexpr uint16_t COMMAND_BUDGET = 36;
constexpr uint16_t TEXT_BUDGET = 144;
constexpr uint16_t FACTORY_INIT_REPLY = 54;
constexpr uint16_t FACTORY_INIT_AFTERMATH = 18;

constexpr char RESULT_OK[] = "\r\nOK\r\n";
constexpr char RESULT_ERROR[] = "\r\nERROR\r\n";
constexpr int RESULT_OK_LENGTH = sizeof RESULT_OK - 1;
constexpr int RESULT_ERROR_LENGTH = sizeof RESULT_ERROR - 1;

// Sends the zero-terminated text (at most AT_BUFFER_SIZE bytes of it) within budget ticks for the
// whole of it; a byte held back by the modem's XOFF is offered again until the time is up.
int send_within(const char* text, uint16_t budget) {
    wait_timer_start(budget);
    for (int i = 0; i < AT_BUFFER_SIZE && text[i] != '\0'; ++i) {
        for (;;) {
            if (wait_timer_left() == 0) return -1;
            if (line_send_byte(static_cast<uint8_t>(text[i])) == 1) break;
            cpu_idle();
        }
    }
    return 1;
}

bool ends_with(const char* text, int length, const char* tail, int tail_length) {
    return length >= tail_length &&
           std::memcmp(text + length - tail_length, tail, static_cast<size_t>(tail_length)) == 0;
}

void reply_store(int n) {
    reply_buffer[n] = static_cast<char>(line_read_byte());
}

}  // namespace

void at_exchange_reset() {
    std::memset(command_buffer, 0, sizeof command_buffer);
    std::memset(reply_buffer, 0, sizeof reply_buffer);
}

int at_send_command(const char* text) {
    if (text != nullptr) {
        // A text too long for the buffer is cut so that it stays terminated.
        size_t length = strnlen(text, AT_BUFFER_SIZE - 1);
        std::memcpy(command_buffer, text, length);
        command_buffer[length] = '\0';
    }
    return send_within(command_buffer, COMMAND_BUDGET);
}

int at_send_text(const char* text) {
    return send_within(text, TEXT_BUDGET);
}

int at_collect_reply(uint16_t ticks) {
    std::memset(reply_buffer, 0, sizeof reply_buffer);
    int n = 0;
    wait_timer_start(ticks);
    while (wait_timer_left() != 0) {
        if (line_pending() == 0) {
            cpu_idle();
            continue;
        }
        reply_store(n);
        n += 1;
        // Checked at every byte, so the byte that completes a result code ends the collection and
        // whatever follows stays in the ring.
        if (ends_with(reply_buffer, n, RESULT_OK, RESULT_OK_LENGTH)) break;
        if (ends_with(reply_buffer, n, RESULT_ERROR, RESULT_ERROR_LENGTH)) break;
        if (n >= REPLY_LIMIT) break;
    }
    return n;
}

int at_reply_final() {
    int length = static_cast<int>(strnlen(reply_buffer, sizeof reply_buffer));
    if (ends_with(reply_buffer, length, RESULT_OK, RESULT_OK_LENGTH)) {
        reply_buffer[length - RESULT_OK_LENGTH] = '\0';
        return 1;
    }
    if (ends_with(reply_buffer, length, RESULT_ERROR, RESULT_ERROR_LENGTH)) {
        reply_buffer[length - RESULT_ERROR_LENGTH] = '\0';
        return 1;
    }
    return 0;
}

int at_wait_for_text(uint16_t ticks, const char* text) {
    std::memset(reply_buffer, 0, sizeof reply_buffer);
    const char* text_end = text + strnlen(text, AT_BUFFER_SIZE);
    int length = static_cast<int>(text_end - text);
    int n = 0;
    int found = 0;
    wait_timer_start(ticks);
    while (wait_timer_left() != 0 && found == 0) {
        bool stored = false;
        if (line_pending() != 0) {
            reply_store(n);
            n += 1;
            if (n >= REPLY_LIMIT) return -1;
            stored = true;
        }
        // The whole reply is searched, so a text that came in pieces is found when its last piece
        // is stored. A zero byte from the line does not hide what follows it.
        if (n >= length &&
            std::search(reply_buffer, reply_buffer + n, text, text_end) != reply_buffer + n) {
            found = 1;
        } else if (!stored) {
            cpu_idle();
        }
    }
    return found;
}

int at_probe(uint16_t ticks) {
    int sent = at_send_command("AT\r");
    if (sent != 1) return sent;
    if (at_collect_reply(ticks) == 0) return 0;
    return at_reply_final();
}

int modem_factory_init() {
    at_send_command("AT&FQ0E1\r");
    at_collect_reply(FACTORY_INIT_REPLY);
    if (at_reply_final() != 1) return 0;
    at_collect_reply(FACTORY_INIT_AFTERMATH);
    return 1;
}
