// The entry of orventup-station, apart from main() so that tests can run it in their process.
#pragma once

// The whole command as main() runs it: the arguments as the shell gave them; returns the exit
// status.
int orventup_station_main(int argc, char** argv);
