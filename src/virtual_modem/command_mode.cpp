// Command mode: the AT command line, autobauding, echo and result codes, the information texts
// and the download commands.
#include <cctype>

#include "virtual_modem/vmodem.h"

namespace vmodem {
namespace {

// Longest command line after "AT"; a longer one is answered ERROR.
constexpr size_t COMMAND_LIMIT = 80;
constexpr uint8_t BACKSPACE = 8;

bool is_a(uint8_t byte) {
    return byte == 'A' || byte == 'a';
}

}  // namespace

void VirtualModem::command_mode_enter(const pc::LineFormat& format) {
    mode_ = Mode::command;
    listen_ = format;
    command_ = Command{};  // factory settings: echo on, result codes on
    intake_reset(0, 0);
}

void VirtualModem::command_byte(uint8_t byte, const pc::LineFormat& format) {
    if (format.data_bits != 8 || format.parity != 'N' || format.speed == 0 ||
        format.speed > config_.max_speed) {
        // Noise at a speed or framing it cannot read: whatever line was begun is lost.
        command_.state = Command::idle;
        return;
    }
    if (format.speed != listen_.speed) {
        // Autobaud: only the "A" that opens a command is recognised at a new speed.
        if (!is_a(byte)) {
            command_.state = Command::idle;
            return;
        }
        listen_ = line_8n1(format.speed);
        command_.state = Command::idle;
    }
    if (command_.echo) say(std::string_view(reinterpret_cast<const char*>(&byte), 1), listen_);
    switch (command_.state) {
        case Command::idle:
            if (is_a(byte)) command_.state = Command::got_a;
            break;
        case Command::got_a:
            if (byte == 'T' || byte == 't') {
                command_.state = Command::in_line;
                command_.line.clear();
                command_.overflow = false;
            } else if (!is_a(byte)) {
                command_.state = Command::idle;
            }
            break;
        case Command::in_line:
            if (byte == '\r') {
                command_.state = Command::idle;
                command_execute();
            } else if (byte == BACKSPACE) {
                if (!command_.line.empty()) command_.line.pop_back();
            } else if (byte >= 0x20 && byte < 0x7F) {
                if (command_.line.size() < COMMAND_LIMIT) {
                    command_.line.push_back(static_cast<char>(byte));
                } else {
                    command_.overflow = true;
                }
            }
            break;
    }
}

void VirtualModem::command_execute() {
    std::string commands;
    for (char c : command_.line) {
        if (c != ' ')
            commands.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    std::string answer;
    bool ok = !command_.overflow;
    size_t i = 0;
    auto number = [&]() {
        int value = 0;
        while (i < commands.size() && std::isdigit(static_cast<unsigned char>(commands[i])) &&
               value < 1000) {
            value = value * 10 + (commands[i++] - '0');
        }
        return value;
    };
    while (ok && i < commands.size()) {
        char c = commands[i++];
        int n = 0;
        switch (c) {
            case '&':
                ok = i < commands.size() && commands[i] == 'F';
                if (ok) {
                    ++i;
                    command_.echo = true;
                    command_.quiet = false;
                }
                break;
            case 'Z':  // the stored profile is the factory one
                command_.echo = true;
                command_.quiet = false;
                break;
            case 'E':
                n = number();
                ok = n <= 1;
                if (ok) command_.echo = n == 1;
                break;
            case 'Q':
                n = number();
                ok = n <= 1;
                if (ok) command_.quiet = n == 1;
                break;
            case 'I':
                n = number();
                if (n == 3) {
                    answer += "\r\n" + version_ + "\r\n";
                } else if (n == 4) {
                    answer += "\r\n" + config_.maker + "\r\n";
                } else {
                    ok = false;
                }
                break;
            case '*':
                if (i < commands.size() && commands[i] == '*') {
                    if (command_download(std::string_view(commands).substr(i + 1), answer)) return;
                }
                ok = false;
                break;
            default:
                ok = false;
                break;
        }
    }
    if (!command_.quiet) answer += ok ? TEXT_OK : TEXT_ERROR;
    say_at(now_ + config_.answer_time, answer, listen_);
}

// AT** enters download mode; AT**0, AT**1 and AT**2 start the resident loader at the command's
// own speed, at 38400 and at 57600 bit/s. The entry text goes out at the command's speed. False:
// not a download command this modem takes (ERROR).
bool VirtualModem::command_download(std::string_view rest, std::string& answer) {
    pc::LineFormat command_format = listen_;
    if (rest.empty()) {
        say_at(now_ + config_.answer_time, answer + std::string(TEXT_DOWNLOAD), command_format);
        download_mode_enter();
        return true;
    }
    if (!resident_available_ || rest.size() != 1) return false;
    uint32_t speed = rest == "0"   ? command_format.speed
                     : rest == "1" ? 38400
                     : rest == "2" ? 57600
                                   : 0;
    if (speed == 0 || speed > config_.max_speed) return false;
    say_at(now_ + config_.answer_time, answer + std::string(TEXT_RESIDENT_DOWNLOAD),
           command_format);
    resident_enter(line_8n1(speed));
    return true;
}

}  // namespace vmodem
