// The upgrade and reload procedures: what the main loop hands the work to once the modem has been
// found, identified and set to its upload speed (an upgrade), or at once from the command line
// after an interrupted upgrade (a reload, normally replayed from the reload LOG).
//
// Each ends with a result box, the failure page or a stop message and leaves it on the screen:
//   1   success (a result box was shown);
//   0   the work stopped before anything was sent, or the user declined (a stop message, the
//       abnormal-response box of the resident reload, or nothing more after "N");
//   -1  the upload or the check after it failed (the failure page was shown), or the parallel
//       reload could not write the LOG again.
// A stop message, the failure page and the abnormal-response box mark the run failed for its exit
// status.
//
// The reloads send nothing unless the firmware file passes its check, a speed is known for the
// bootstrap protocol and the line could be opened: a reload that cannot be carried out as
// recorded must not disturb the loader still waiting in the modem.
#pragma once

#include <cstdint>

#include "modem/modem_family.h"

// The upgrades, run by the main loop for the modem it found.
int run_serial_upgrade();
int run_parallel_upgrade();
int run_resident_upgrade();

// The reloads, run at once when the command line asks for one, at the port, IRQ and speed of the
// run settings.
int run_serial_reload();
int run_parallel_reload();
int run_resident_reload();

// The bootstrap path of an upgrade: the caller has put the family's bootstrap name into
// update_files.bootstrap_file. Finds the newest firmware file when none was named, applies the
// make rule, checks both files, asks on the CAUTION page (which writes the LOG), enters the
// download mode and sends the bootstrap and the firmware.
// 1 uploaded; 0 stopped before sending (or declined); -1 the firmware upload failed.
int upgrade_with_bootstrap(ModemFamily family);

// The resident path of an upgrade: the firmware straight to the modem's resident loader, without
// a make rule. 1, 0 or -1 as upgrade_with_bootstrap.
int upgrade_resident();

// The page of recovery instructions after a failed or doubtful upload, with " Press any Key To
// Exit " and a key wait. The page stays on the screen.
void show_failure_page();

// Stop messages that the reloads share with the main loop and the upgrades.
inline constexpr char PORT_NOT_AVAILABLE_TEXT[] = " Specified Port NOT available! ";
inline constexpr char NO_UPLOAD_SPEED_TEXT[] = " Cannot Set Baud for Upload ";
inline constexpr char BAD_FIRMWARE_TEXT[] = " ERROR in Firmware File: %s ";

// The resident loader probe of the reloads: flow-control characters counted over this many ticks.
constexpr uint16_t LOADER_PROBE_TICKS = 18;
// More XON or more XOFF characters than this in the probe mean the resident loader is signalling:
// the parallel reload's threshold, and the resident reload's own.
constexpr uint16_t PARALLEL_PROBE_THRESHOLD = 4;
constexpr uint16_t RESIDENT_PROBE_THRESHOLD = 2;

// The speed the resident loader runs at.
constexpr uint32_t RESIDENT_LOADER_SPEED = 9600;

// A line of a message box as the procedures and the main loop format it: cut to the width at which
// a centred box with its shadow still stands inside the screen's frame (message_line_room: 73 on
// an 80-column screen, the buffer's size here), so that a long file name or version text can
// never cost a box its window (the windows closed later would then be the wrong ones) nor cover
// the frame, and nothing that fits is cut.
constexpr int BOX_LINE_MAX = 73;
constexpr int BOX_LINE_SIZE = BOX_LINE_MAX + 1;
struct BoxLine {
    char text[BOX_LINE_SIZE];
};
// Formats into line, cut where the box would pass the frame; returns line.text.
const char* box_line_format(BoxLine& line, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Formats a line whose one "%s" is a file's path: a path too long for the line is shown by its
// end (path_shown), so that the file's own name stays in sight. Returns line.text.
const char* box_line_format_path(BoxLine& line, const char* format, const char* path);
