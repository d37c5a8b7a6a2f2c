// The Telnet stream, read as a state machine that keeps its place between reads.
#include "host/telnet_stream.h"

namespace host {

void TelnetReader::feed(const uint8_t* bytes, size_t size, TelnetHandler& handler) {
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = bytes[i];
        switch (state_) {
            case State::after_cr:
                state_ = State::data;
                if (byte == 0) break;  // CR NUL: the CR alone, already given
                [[fallthrough]];
            case State::data:
                if (byte == TELNET_IAC) {
                    state_ = State::iac;
                } else {
                    handler.data(byte);
                    if (byte == '\r' && !binary_) state_ = State::after_cr;
                }
                break;
            case State::iac:
                if (byte == TELNET_IAC) {
                    state_ = State::data;
                    handler.data(byte);
                } else if (byte >= TELNET_WILL) {
                    verb_ = byte;
                    state_ = State::verb;
                } else if (byte == TELNET_SB) {
                    state_ = State::sb_option;
                } else {
                    state_ = State::data;  // NOP, GA, DM and the like: nothing for a serial line
                }
                break;
            case State::verb:
                state_ = State::data;
                handler.option(verb_, byte);
                break;
            case State::sb_option:
                sb_option_ = byte;
                body_size_ = 0;
                body_whole_ = true;
                state_ = State::sb_body;
                break;
            case State::sb_body:
                if (byte == TELNET_IAC) {
                    state_ = State::sb_iac;
                    break;
                }
                if (body_size_ < TELNET_BODY_LIMIT) {
                    body_[body_size_++] = byte;
                } else {
                    body_whole_ = false;
                }
                break;
            case State::sb_iac:
                if (byte == TELNET_IAC) {
                    state_ = State::sb_body;
                    if (body_size_ < TELNET_BODY_LIMIT) {
                        body_[body_size_++] = byte;
                    } else {
                        body_whole_ = false;
                    }
                } else {
                    // IAC SE ends it; any other command ends it too, as a peer that forgot SE.
                    state_ = State::data;
                    handler.subnegotiation(sb_option_, body_, body_size_, body_whole_);
                }
                break;
        }
    }
}

void telnet_data(std::string& out, uint8_t byte, bool binary) {
    out += static_cast<char>(byte);
    if (byte == TELNET_IAC) out += static_cast<char>(TELNET_IAC);
    if (byte == '\r' && !binary) out += '\0';
}

void telnet_option(std::string& out, uint8_t verb, uint8_t option) {
    out += static_cast<char>(TELNET_IAC);
    out += static_cast<char>(verb);
    out += static_cast<char>(option);
}

void telnet_subnegotiation(std::string& out, uint8_t option, const uint8_t* body, size_t size) {
    out += static_cast<char>(TELNET_IAC);
    out += static_cast<char>(TELNET_SB);
    out += static_cast<char>(option);
    for (size_t i = 0; i < size; ++i) {
        out += static_cast<char>(body[i]);
        if (body[i] == TELNET_IAC) out += static_cast<char>(TELNET_IAC);
    }
    out += static_cast<char>(TELNET_IAC);
    out += static_cast<char>(TELNET_SE);
}

}  // namespace host
