// What the host reports of the firmware file of a pass: its host path, size and SHA-256, the file
// read in fixed chunks, so that memory stays the same whatever the file holds.
//
// The facts describe the file as the program used it: they are taken when the upload begins (the
// file as the check read it and the upload sends it) and kept for the pass's end, when the file
// may have grown or changed; a pass that sent nothing takes them at its end.
//
//   file_facts           the facts of a file now
//   file_facts_keep      takes them as the upload begins, for the pass's end
//   file_facts_of_pass   the facts kept for the file, else those of now; forgets what was kept
#pragma once

#include <cstdint>
#include <string>

struct FileFacts {
    std::string path;    // the host path, absolute; empty when the file is not found
    int64_t size = -1;   // bytes; -1 when it cannot be read
    std::string sha256;  // hex; empty when not read (it cannot be, or it is larger than any
                         // record file the program reads, which is never read)
};

// The facts of the file that the DOS path names.
FileFacts file_facts(const char* dos_path);
void file_facts_keep(const char* dos_path);
FileFacts file_facts_of_pass(const char* dos_path);
