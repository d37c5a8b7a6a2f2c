#include "host/host_notes.h"

#include "host/screen_log.h"

namespace host {
namespace {

std::vector<std::string> kept;

}  // namespace

void host_note(const std::string& text) {
    if (!screen_log_note(text)) kept.push_back(text);
}

std::vector<std::string> host_notes_take() {
    std::vector<std::string> notes;
    notes.swap(kept);
    return notes;
}

}  // namespace host
