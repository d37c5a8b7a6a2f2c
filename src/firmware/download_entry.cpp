#include "firmware/download_entry.h"

#include "line/serial_line.h"
#include "modem/at_exchange.h"

namespace {

// Both entries: the command, the awaited confirmation, then whatever else the modem says.
int enter_download(const char* command, const char* confirmation) {
    at_send_command(command);
    if (at_wait_for_text(54, confirmation) != 1) return 0;
    at_collect_reply(4);
    return 1;
}

}  // namespace

int enter_download_mode() {
    return enter_download("AT**\r", "Download initiated ..\r\n\r\n");
}

int enter_resident_download() {
    const char* command = "AT**0\r";
    if (line_speed == 57600) {
        command = "AT**2\r";
    } else if (line_speed == 38400) {
        command = "AT**1\r";
    }
    return enter_download(command, "Download initiated ..");
}
