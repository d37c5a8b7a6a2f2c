// The typist: watches the program's empty looks at the keyboard and types the next queued key when
// the program has waited long enough.
#include <deque>

#include "pc/keyboard.h"

namespace pc {
namespace {

struct Typist {
    std::deque<TypedKey> queue;
    Time think = 0;
    std::function<void(KeyStroke)> typed;
};
Typist typist;

void program_waits(Time waiting_since) {
    if (typist.queue.empty() || now() - waiting_since < typist.think) return;
    const TypedKey& next = typist.queue.front();
    if (next.ready && !next.ready()) return;
    const KeyStroke key = next.key;
    if (!keyboard_push(key)) return;
    typist.queue.pop_front();
    if (typist.typed) typist.typed(key);
}

}  // namespace

void typist_start(Time think, std::function<void(KeyStroke)> typed) {
    typist.think = think;
    typist.typed = std::move(typed);
    keyboard_wait_hook_set(program_waits);
}

void typist_queue(TypedKey key) {
    typist.queue.push_back(std::move(key));
}
size_t typist_pending() {
    return typist.queue.size();
}
void typist_reset() {
    typist = Typist{};
}

}  // namespace pc
