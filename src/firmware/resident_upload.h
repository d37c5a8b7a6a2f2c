// The firmware upload to the loader that some parallel modems keep resident: no bootstrap, no
// acknowledgements; the loader paces the stream with XON/XOFF and stays silent while all is well.
#pragma once

// Streams the run's firmware file to the resident loader, each record framed by CR LF, in up to 5
// passes until the modem stays silent after the end record, and then asks it "AT\r". reload 1
// counts the file's records again first and titles the box "Reloading". 1 the modem answers the
// probe (also after five noisy passes); -1 it does not, or the file cannot be opened (after the
// stop message). After the passes the elapsed-time text holds the time of the last pass.
int upload_firmware_resident(int reload);
