// The far end of a Telnet stream as the tests script it: the command bytes by name, a
// COM-PORT-OPTION subnegotiation built from its body, and a handler that keeps what a reader saw.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "host/telnet_stream.h"

namespace test_support::telnet {

constexpr uint8_t IAC = host::TELNET_IAC, SB = host::TELNET_SB, SE = host::TELNET_SE;
constexpr uint8_t WILL = host::TELNET_WILL, WONT = host::TELNET_WONT, DO = host::TELNET_DO,
                  DONT = host::TELNET_DONT;
constexpr uint8_t COM_PORT = host::TELNET_COM_PORT, BINARY = host::TELNET_BINARY,
                  SGA = host::TELNET_SGA, ECHO = 1;

inline std::string bytes(std::initializer_list<uint8_t> list) {
    return std::string(list.begin(), list.end());
}

inline std::string sb(std::initializer_list<uint8_t> body) {
    std::string out;
    host::telnet_subnegotiation(out, COM_PORT, std::vector<uint8_t>(body).data(), body.size());
    return out;
}

inline std::string speed_answer(uint32_t speed) {
    return sb(
        {101, uint8_t(speed >> 24), uint8_t(speed >> 16), uint8_t(speed >> 8), uint8_t(speed)});
}

// What the server reads: the data and the commands, as the client's Telnet stream says.
struct Seen : host::TelnetHandler {
    std::string text;
    std::vector<std::pair<uint8_t, uint8_t>> options;
    std::vector<std::vector<uint8_t>> commands;  // COM-PORT-OPTION bodies

    void data(uint8_t byte) override { text += static_cast<char>(byte); }
    void option(uint8_t verb, uint8_t option) override { options.emplace_back(verb, option); }
    void subnegotiation(uint8_t option, const uint8_t* body, size_t size, bool) override {
        if (option == COM_PORT) commands.emplace_back(body, body + size);
    }
    size_t count(std::vector<uint8_t> command) const {
        return static_cast<size_t>(std::count(commands.begin(), commands.end(), command));
    }
};

// A child process that plays a server on fd, a connected stream socket: writes words without
// end, and reads what comes back only when it drains (a storm of negotiation). Its pid.
inline pid_t storm(int fd, const std::string& words, bool drains) {
    const pid_t child = fork();
    if (child != 0) return child;
    std::string block;
    while (block.size() < 4096)
        block += words;
    char sink[4096];
    for (;;) {
        pollfd p{fd, static_cast<short>(POLLOUT | (drains ? POLLIN : 0)), 0};
        if (poll(&p, 1, -1) < 0) continue;
        if (p.revents & POLLIN) {
            if (recv(fd, sink, sizeof sink, MSG_DONTWAIT) == 0) _exit(0);
        }
        if ((p.revents & POLLOUT) &&
            send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
            errno != EAGAIN)
            _exit(0);
        if (p.revents & (POLLHUP | POLLERR)) _exit(0);
    }
}

}  // namespace test_support::telnet
