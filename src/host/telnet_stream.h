// The Telnet stream that an RFC 2217 serial server speaks (RFC 854): data bytes with IAC doubled,
// option commands (WILL, WONT, DO, DONT) and subnegotiations (IAC SB ... IAC SE), any of which a
// read may cut anywhere.
//
//   TelnetReader::feed     bytes as they were read, to the handler's calls, across reads
//   telnet_data            one data byte for the wire
//   telnet_option          IAC verb option
//   telnet_subnegotiation  IAC SB option body IAC SE, IAC doubled in the body
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

constexpr uint8_t TELNET_IAC = 255;
constexpr uint8_t TELNET_DONT = 254;
constexpr uint8_t TELNET_DO = 253;
constexpr uint8_t TELNET_WONT = 252;
constexpr uint8_t TELNET_WILL = 251;
constexpr uint8_t TELNET_SB = 250;
constexpr uint8_t TELNET_SE = 240;
constexpr uint8_t TELNET_BINARY = 0;      // RFC 856
constexpr uint8_t TELNET_SGA = 3;         // suppress go-ahead, RFC 858
constexpr uint8_t TELNET_COM_PORT = 44;   // RFC 2217
constexpr size_t TELNET_BODY_LIMIT = 32;  // the longest subnegotiation body kept

class TelnetHandler {
  public:
    virtual ~TelnetHandler() = default;
    virtual void data(uint8_t byte) = 0;
    virtual void option(uint8_t verb, uint8_t option) = 0;
    // A body longer than TELNET_BODY_LIMIT comes cut to it, with whole false.
    virtual void subnegotiation(uint8_t option, const uint8_t* body, size_t size, bool whole) = 0;
};

class TelnetReader {
  public:
    // Data from a peer that does not send in BINARY: CR NUL stands for a lone CR (RFC 854).
    void binary_set(bool binary) { binary_ = binary; }
    void feed(const uint8_t* bytes, size_t size, TelnetHandler& handler);

  private:
    enum class State { data, iac, verb, sb_option, sb_body, sb_iac, after_cr };
    State state_ = State::data;
    bool binary_ = false;
    uint8_t verb_ = 0;
    uint8_t sb_option_ = 0;
    uint8_t body_[TELNET_BODY_LIMIT] = {};
    size_t body_size_ = 0;
    bool body_whole_ = true;
};

// Appends byte as data: IAC doubled; without BINARY, a CR followed by NUL.
void telnet_data(std::string& out, uint8_t byte, bool binary);
void telnet_option(std::string& out, uint8_t verb, uint8_t option);
void telnet_subnegotiation(std::string& out, uint8_t option, const uint8_t* body, size_t size);

}  // namespace host
