// The entry of orventup-modem, apart from main() so that tests can run it in their process.
#pragma once

// The whole command as main() runs it: the arguments as the shell gave them; returns the exit
// status.
int orventup_modem_main(int argc, char** argv);
