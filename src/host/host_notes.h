// What the host has to tell the user about a run, each thing once: a speed a device refused,
// received bytes that were lost. While the program has the screen, a note goes to the screen log
// when one is open; otherwise it is kept for standard error once the screen is put back.
#pragma once

#include <string>
#include <vector>

namespace host {

// Tells text: into the screen log when one is open, else kept for host_notes_take.
void host_note(const std::string& text);
// The notes kept, in the order told; none are kept afterwards.
std::vector<std::string> host_notes_take();

}  // namespace host
