// The firmware upload through the bootstrap loader running in the modem, with its retries of single
// records and of whole passes, and the pause that lets a loader erase the flash.
#pragma once

#include <cstddef>
#include <cstdint>

// Streams the run's firmware file to the bootstrap loader: each S3 record up to 4 times until it is
// answered with ".", the end record followed by the wait for the loader's report, and up to 5
// passes until the report says "success". reload 1 counts the file's records again first and titles
// the box "Reloading". 1 the loader reported success; -1 failure. The elapsed-time text then holds
// the time of all passes (not after a record that stayed unanswered, nor when the file cannot be
// opened).
int upload_firmware(int reload);

// Flashes "WAITING FOR FLASH ROM ERASE" on row 21 for about 4 s (72 ticks) without asking the
// modem anything; what it sends meanwhile stays in the receive buffer. Returns 1.
int wait_flash_erase();

// Bar width asked for by the firmware uploads: a cell for every 100 records or part of them.
int16_t firmware_bar_width(int16_t record_count);

// The upload's record count: counted again from the file for a reload, else as the check found it.
int16_t firmware_record_count(int reload);

// The box title of a firmware upload: "Reloading Firmware ..." or "Uploading Firmware ...".
void firmware_title(char* title, size_t size, int reload, int16_t count);

// The firmware file cannot be opened: closes the progress box and shows the stop message. -1.
int firmware_file_unopened();

// The end of both firmware uploads after their passes: the elapsed-time text from the tick
// counter, the modem's output gathered for 36 ticks, the progress box closed and the status line
// cleared.
void firmware_upload_end();

// Waits the given ticks on the pace timer.
void pace_wait(uint16_t ticks);
