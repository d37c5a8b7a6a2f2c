// The terminal key decoder as the host input drives it: bytes arrive in pieces, what a piece
// leaves over is handed in again with the next, and the end of input completes what is left.
// What waits for more bytes must stay short, whatever the terminal sends, and decoding in pieces
// must give the keys of decoding all at once as long as nothing unfinished grew to the decoder's
// hold (a run that long is garbage, dropped as it comes).
#include <vector>

#include "fuzz_support.h"
#include "host/key_decoder.h"

namespace {

// An unfinished sequence is held for more bytes while it is shorter than this.
constexpr size_t SEQUENCE_HOLD = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the piece length (1 to 8); the rest is what the terminal sent.
    const size_t piece = 1 + data[0] % 8;
    const std::vector<uint8_t> sent(data + 1, data + size);

    std::vector<pc::KeyStroke> whole;
    FUZZ_CHECK(host::key_decode(sent.data(), sent.size(), true, whole) == sent.size());

    std::vector<pc::KeyStroke> pieced;
    std::vector<uint8_t> pending;
    bool held_to_the_limit = false;
    for (size_t at = 0; at < sent.size(); at += piece) {
        const size_t end = at + piece < sent.size() ? at + piece : sent.size();
        pending.insert(pending.end(), sent.begin() + static_cast<long>(at),
                       sent.begin() + static_cast<long>(end));
        held_to_the_limit = held_to_the_limit || pending.size() >= SEQUENCE_HOLD;
        const size_t used = host::key_decode(pending.data(), pending.size(), false, pieced);
        FUZZ_CHECK(used <= pending.size());
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(used));
        FUZZ_CHECK(pending.size() < SEQUENCE_HOLD);
    }
    FUZZ_CHECK(host::key_decode(pending.data(), pending.size(), true, pieced) == pending.size());
    if (!held_to_the_limit) FUZZ_CHECK(whole == pieced);
    return 0;
}
