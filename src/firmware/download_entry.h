// The last steps before anything is sent: the user's confirmation on the CAUTION page, which also
// writes the reload LOG, and the commands that switch the modem into its download mode.
#pragma once

// Shows the CAUTION page for the run's firmware file and waits for Y or N (a key without a
// character, and every answer in the no-prompt mode, count as Y; Escape once no key can come any
// more counts as N). On Y the reload LOG is written.
// 1 go on with the upload; 0 stop (N, or the LOG could not be written after its own message).
int confirm_upload();

// Sends "AT**\r" and waits 54 ticks for "Download initiated ..\r\n\r\n". 1 the modem's download
// mode waits for the bootstrap; 0 it did not confirm.
int enter_download_mode();

// Sends "AT**2\r" at 57600 bit/s, "AT**1\r" at 38400 and "AT**0\r" at any other line speed, and
// waits 54 ticks for "Download initiated ..". 1 the resident loader waits for the firmware; 0 not.
int enter_resident_download();
