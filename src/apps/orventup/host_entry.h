// The host entry of orventup, apart from main() so that tests can run it in their process.
#pragma once

// The whole command as main() runs it: the arguments as the shell gave them; returns the exit
// status.
int orventup_main(int argc, char** argv);
