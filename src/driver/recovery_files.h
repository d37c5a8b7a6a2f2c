// The two recovery files in the current directory: the reload LOG, one command line that repeats
// an interrupted upgrade as a reload with the settings in force (replayed with the keyword "log"),
// and the launcher batch file that starts the program with its arguments. Both are DOS text files
// of one line ending in CR LF.
//
// Each file is written whole under a temporary name, closed (which puts it on disk) and then put
// in place of the old one in one step, so that a power failure at any moment leaves either the old
// file or the new one, never a part. A file that cannot be written whole counts as not created, and
// the old one stays as it was. The temporary name is a new one of the DOS's choosing each time, so
// a file or link that the user has in the directory is never written through; an old file that is
// read-only is not replaced (the write then fails).
#pragma once

struct DosFile;

// The one handle of a recovery file being written, with the temporary name it is written under;
// file is null when none is open. The writers leave it empty; the shutdown closes what a writer may
// have left in it.
struct RecoveryFileSlot {
    DosFile* file;
    char path[98];
};

extern RecoveryFileSlot recovery_file_slot;

// Writes batch_file_name: "ORVENTUP.EXE %1 %2 %3 %4 %5 %6 %7 %8 %9" and a line end.
// 1 written; -1 it cannot be created (nothing is shown).
int write_launcher_batch();

// Writes log_file_name: "ORVENTUP.EXE <Color|Mono> 0x<address> <irq> <speed> <file> <family>
// Reload", with " Rom" when early_parallel_firmware is 1, and a line end. 1 written; -1 it cannot
// be created, after " Unable to Create Log File: ORVENTUP.LOG " and " Press any Key To Exit " have
// been shown and a key was answered (the box stays on the screen), and the run marked failed.
int write_reload_log();

// The LOG and the launcher belong to the directory: of two runs in one directory only one could
// be recovered, and each would overwrite the other's LOG. A run claims the current directory for
// itself (an advisory lock, held until the process ends) before its screen is set up; when
// another run holds it, this says so on standard output and ends the process with
// EXIT_DIRECTORY_IN_USE. A directory that cannot be locked at all is used as before.
void recovery_files_claim();

// Closes a file still held in recovery_file_slot and deletes it: a file not written to its end
// never takes the place of the old one. The slot is empty afterwards.
void recovery_file_close();

// Empties the slot without touching the handle: it belonged to a machine that has been reset.
void recovery_files_reset();
