// The AT command exchange with the modem: send a command or a line of text within a budget of
// ticks, collect the answer until a final result code ("\r\nOK\r\n" or "\r\nERROR\r\n"), the reply
// limit or the time, wait for a given text, and tell whether a final result code came back. Also
// the two fixed exchanges: the presence probe "AT\r" and the set-up "AT&FQ0E1\r".
//
// Every operation polls the receive ring of the line and counts its time on wait_timer, which it
// restarts: none may run inside another caller's wait_timer limit.
#pragma once

#include <cstdint>

constexpr int AT_BUFFER_SIZE = 512;
// The most bytes a collection stores; the buffer stays zero-terminated after them.
constexpr int REPLY_LIMIT = 511;

// The last command sent with at_send_command, zero-terminated. The uploads also read record lines
// into it.
extern char command_buffer[AT_BUFFER_SIZE];
// The bytes of the last collection, zero-filled at its start, so always zero-terminated.
extern char reply_buffer[AT_BUFFER_SIZE];

// Zeroes both buffers.
void at_exchange_reset();

// Copies text (when given) into command_buffer and sends command_buffer, retrying each byte the
// modem's XOFF holds back. 1 all sent; -1 the 36 ticks for the whole command ran out (what was
// sent stays sent). Without a text the buffer is sent unchanged.
int at_send_command(const char* text = nullptr);
// The same for text itself, with 144 ticks; command_buffer is not touched.
int at_send_text(const char* text);
// Collects received bytes into reply_buffer for at most ticks, stopping at the byte that completes
// a final result code or at REPLY_LIMIT bytes; later bytes stay in the ring. The bytes stored.
int at_collect_reply(uint16_t ticks);
// 1 when reply_buffer ends with a final result code, which is cut off (leaving the echo and any
// information text); 0 otherwise. ERROR counts as much as OK: the modem has finished its answer.
int at_reply_final();
// Collects into reply_buffer until text appears in it. 1 arrived; 0 the time ran out; -1
// REPLY_LIMIT bytes arrived without it.
int at_wait_for_text(uint16_t ticks, const char* text);
// "AT\r", then a collection for ticks. 1 a final result code answered; 0 none; -1 the send budget
// ran out.
int at_probe(uint16_t ticks);
// "AT&FQ0E1\r" (factory settings, result codes and echo on). 1 answered with a final result code,
// whatever followed within 18 ticks taken in as well; 0 otherwise.
int modem_factory_init();
