// The files a host option names for the user (--screen-log, --report): opened once before the
// screen, so that what cannot be written is refused then (exit status 2), and checked at every
// write and sync after it, so that what is lost is told, never silent, and never stops the run.
//
// A regular file is created or appended to. Anything else (a FIFO, a terminal, /dev/full) is
// opened without blocking: a FIFO that no process reads is refused instead of waiting for a reader,
// and a reader that does not keep up loses whole lines (whole writes) rather than holding up an
// upload.
#pragma once

#include <string>
#include <vector>

namespace host {

// Opens path for appending, now: true, or false with the reason in error. The descriptor is kept
// for user_file_open; what stands there is checked, not changed (a FIFO's reader is not sent an
// end of file by a trial open).
bool user_file_prepare(const std::string& path, std::string& error);
// The descriptor prepared for path (taken: the caller closes it), or a fresh open of it; -1 with
// errno when it cannot be opened.
int user_file_open(const std::string& path);
// Closes what was prepared and not taken; a file that the preparing created is removed (a run
// refused before its start leaves nothing behind).
void user_files_abandon();

// Writes all of bytes to fd (path: what it names, for the message) and, with sync, syncs it. On a
// failure (a full disk, /dev/full, a reader gone, the file removed) false is returned, and the
// first failure of each path is kept for user_file_failures_take: what names the file ("the
// report"), its path and the reason, for standard error once the screen is put back.
//
// A descriptor that takes no more for now (a terminal, a socket, a FIFO whose reader is behind)
// loses whole writes, never parts of one: what it took in part has its rest kept and written
// first at the next write (true: it goes whole); while that rest cannot go, or when nothing of
// bytes could, bytes are dropped whole (false), and how many is told once, at
// user_file_failures_take or user_file_done.
bool user_file_write(int fd, const std::string& path, const char* what, const std::string& bytes,
                     bool sync);
// The last writes to fd have been made (before it is closed, or at the run's end): the rest of
// one taken in part is tried once more, and what was dropped is told.
void user_file_done(int fd);
// The failures kept, in the order they came; none are kept afterwards, and a file that fails
// again is told again (the next run's).
std::vector<std::string> user_file_failures_take();

}  // namespace host
