// The upgrade procedures: what the main loop hands the work to once the modem has been found,
// identified and set to its upload speed. The reloads (reload_procedures.h) end the same way.
//
// Each ends with a result box, the failure page or a stop message and leaves it on the screen:
//   1   success (a result box was shown);
//   0   the work stopped before anything was sent, or the user declined (a stop message, the
//       abnormal-response box of the resident reload, or nothing more after "N");
//   -1  the upload or the check after it failed (the failure page was shown), or the parallel
//       reload could not write the LOG again.
// A stop message, the failure page and the abnormal-response box mark the run failed for its exit
// status.
#pragma once

#include "modem/modem_family.h"

// The upgrades, run by the main loop for the modem it found.
int run_serial_upgrade();
int run_parallel_upgrade();
int run_resident_upgrade();

// The bootstrap path of an upgrade: the caller has put the family's bootstrap name into
// update_files.bootstrap_file. Finds the newest firmware file when none was named, applies the
// make rule, checks both files, asks on the CAUTION page (which writes the LOG), enters the
// download mode and sends the bootstrap and the firmware.
// 1 uploaded; 0 stopped before sending (or declined); -1 the firmware upload failed.
int upgrade_with_bootstrap(ModemFamily family);

// The resident path of an upgrade: the firmware straight to the modem's resident loader, without
// a make rule. 1, 0 or -1 as upgrade_with_bootstrap.
int upgrade_resident();
