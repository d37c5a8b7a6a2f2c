// The reload LOG as the program replays it: the input is the file ORVENTUP.LOG. Before the
// replay, the input goes through the tokeniser on its own, with the LOG's capacity and a small
// one, against a plain count of its words.
#include <cstring>
#include <string>

#include "driver/text_rules.h"
#include "fuzz_support.h"

namespace {

constexpr int LOG_TOKEN_CAPACITY = 32;

// The words of text up to its first zero byte, split at blanks, TAB, CR and LF.
int word_count(const char* text) {
    int words = 0;
    bool in_word = false;
    for (const char* c = text; *c != '\0'; ++c) {
        bool blank = *c == ' ' || *c == '\t' || *c == '\r' || *c == '\n';
        if (!blank && !in_word) ++words;
        in_word = !blank;
    }
    return words;
}

void check_tokeniser(const uint8_t* data, size_t size, int capacity) {
    auto text = fuzz::exact_text(data, size);
    const int words = word_count(text.get());
    const size_t length = std::strlen(text.get());
    char* tokens[LOG_TOKEN_CAPACITY + 1];
    std::memset(tokens, 0x5A, sizeof tokens);
    int count = tokenise_line(text.get(), tokens, capacity);
    FUZZ_CHECK(count == (words < capacity ? words : capacity));
    const char* after_last = text.get();
    for (int i = 0; i < capacity; ++i) {
        if (i >= count) {
            FUZZ_CHECK(tokens[i] == nullptr);
            continue;
        }
        // Each token lies in the text after the one before, and holds no blank.
        FUZZ_CHECK(tokens[i] >= after_last && tokens[i] < text.get() + length);
        size_t token_length = std::strlen(tokens[i]);
        FUZZ_CHECK(token_length > 0);
        FUZZ_CHECK(std::strpbrk(tokens[i], " \t\r\n") == nullptr);
        after_last = tokens[i] + token_length;
    }
    // The slot after the capacity is never written.
    FUZZ_CHECK(reinterpret_cast<uintptr_t>(tokens[capacity]) == 0x5A5A5A5A5A5A5A5Aull);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::scratch_directory_enter();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_tokeniser(data, size, LOG_TOKEN_CAPACITY);
    check_tokeniser(data, size, 3);

    fuzz::file_write("ORVENTUP.LOG", data, size);
    run_settings_reset(1);
    FUZZ_CHECK(replay_reload_log(run_settings) == 1);
    fuzz::check_run_settings(run_settings);
    // The replay takes no file from the command line's side of the record.
    FUZZ_CHECK(run_settings.file_given == 0 && run_settings.given_firmware_file[0] == '\0');
    return 0;
}
