// The keyboard as the menus, prompts and pauses read it: a poll of the BIOS keyboard that reports
// extended keys, a wait, and a short pause that throws away keys typed ahead. Keys without a
// character (arrows, Home, End, function keys) have ASCII code 00h, or E0h on the separate cursor
// block; the scan code tells them apart. Keeps no state: keys wait in the BIOS buffer.
#pragma once

#include <cstdint>

// 1 a key was read (its scan code and ASCII code filled in); 0 none was waiting (both unchanged).
int key_poll(uint16_t* scan_code, uint16_t* ascii_code);
// The ASCII code AND 7Fh of a waiting key, taken from the buffer; 0 when none was waiting (and for
// a key with ASCII code 00h).
uint16_t key_ascii_poll();
// Waits for a key, however long it takes, and reads it (both codes filled in). When no key can
// ever come (the input has ended) the BIOS answers Escape at once.
void key_read(uint16_t* scan_code, uint16_t* ascii_code);
// Waits for a key as key_read does; its ASCII code AND 7Fh.
uint16_t key_wait();
// Pauses count AND 7 tick pauses (one when that is 0), then throws away keys typed ahead, one tick
// pause after each, up to the first key without a character or an empty buffer.
void key_pause_flush(uint16_t count);
// The count that pages and prompts give key_pause_flush before they read their key, so that a key
// still held from the screen before does not answer them.
constexpr uint16_t KEY_SETTLE = 3;
// Waits for two changes of the BIOS tick count: one to two ticks.
void tick_pause();
