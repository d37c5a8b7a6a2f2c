// The DOS console as the program reads it between other work: whether a key waits, and the next
// key's character. The main loop polls it between passes, the modem search between candidates.
#pragma once

#include <cstdint>

// INT 21h AH=0Bh: true when a key waits at the console.
bool console_key_waiting();
// INT 21h AH=08h: the next key's character, without echo, waiting for one if none is there. An
// extended key gives 00h, and its scan code on the next read.
uint8_t console_key_read();
// INT 21h AX=4406h on handle 0: true when no key can ever come (the input has ended); every read
// then answers Escape at once.
bool console_input_ended();
