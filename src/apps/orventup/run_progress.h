// The run's progress on standard error when no screen is drawn (headless, or a terminal that could
// not show the screen with a screen log kept): one line per stage as it begins, the record counter
// of the firmware upload, and in loop mode each pass's result line as the next pass begins. The
// run's own result line at the end stays the host entry's (run_report.h). Made from what the
// program tells its events stream (driver/run_events.h), whose own lines stay as they are.
//
// Index:
//   progress_start        at the run's start: wanted or not (--quiet), the lines' descriptor
//   progress_pass_ended   a pass ended: its result lines, told if another pass follows
//   progress_pass_begun   a pass began: the last one's result lines go out now
//   progress_finish       at the run's end, before the host's own lines: ends a counter line
//
// The lines, each "orventup: " first ("orventup: pass N: " from the second pass of loop mode):
//   looking for the modem on COM1 (0x3F8, IRQ 4) at /dev/ttyUSB0      the given port is checked
//   searching for the modem at each port address and IRQ              or the ports are searched
//   found a serial modem on COM1 (0x3F8, IRQ 4) at /dev/ttyUSB0: V1.210-V34_DS
//   checking the files: firmware V34122DS.S37
//   the files passed their check; switching the modem into its download mode
//   sending the bootstrap loader: 7 records
//   sending the firmware: 300 records        (to the resident loader: "... resident loader: ...")
//   erasing the flash
//   firmware: record 30 of 300
// The record line comes at each tenth of the records when standard error is not a terminal; on a
// terminal it is one line redrawn in place, at most four times a second, ended by the next line.
// Texts from outside (the version, a device, a file name) are shown with their control bytes
// escaped.
#pragma once

#include <string>
#include <vector>

#include "apps/orventup/pass_json.h"

// Whether the lines are wanted (false for --quiet), the descriptor they go to (standard error;
// whether it is a terminal decides how the counter is drawn) and the devices behind the COM ports
// as given. Whether a screen is drawn is seen at the first stage, once the program has set up its
// screen: with one, no line at all.
void progress_start(bool wanted, int fd, const ComDevices& devices);
// The result lines of the pass just ended, kept until the next pass begins.
void progress_pass_ended(const std::vector<std::string>& result_lines);
// A pass begins: the kept result lines of the last one are written, when lines are written.
void progress_pass_begun();
// Ends a counter line drawn in place (with its last counter) and forgets the kept lines; the
// watch stops.
void progress_finish();
