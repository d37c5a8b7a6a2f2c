// The prompt wait: with prompts the next key typed (keys typed ahead thrown away), without prompts
// a pause of 9 ticks and the answer 0, the keyboard untouched.
#include <gtest/gtest.h>

#include "driver/guidance_pages.h"
#include "driver/run_settings.h"
#include "pc/keyboard.h"
#include "support/screen_harness.h"
#include "support/uploads_harness.h"

namespace {

using namespace test_support;

TEST(WaitForKey, WithoutPromptsPausesNineTicksAndLeavesTheKeys) {
    UploadRig rig;
    // 0 is a real answer here, so -1 marks a wait that never returned one.
    int key = -1;
    double ticks = 0;
    rig.run(9600, [&] {
        run_settings.prompts = 0;
        keys_push("x");
        pc::Time start = pc::now();
        key = wait_for_key();
        ticks = ticks_between(start, pc::now());
    });
    EXPECT_EQ(key, 0);
    // A wait that begins partway through a tick loses the rest of that tick, so nine ticks last
    // between eight and nine; the extra 0.01 is for rounding.
    EXPECT_GT(ticks, 8.0);
    EXPECT_LE(ticks, 9.01);
    EXPECT_EQ(pc::keyboard_buffered(), 1);
}

struct KeyCase {
    const char* name;
    pc::KeyStroke key;
    int answer;
};

TEST(WaitForKey, WithPromptsAnswersTheNextKeyNotOnesTypedAhead) {
    using namespace keys;
    // The answer is the key's character byte. The cursor block's arrow carries 0xE0 there, which
    // becomes 0x60 without its top bit, while the keypad's carries 0.
    const KeyCase cases[] = {
        {"a letter", ascii('c'), 'c'},
        {"Enter", ENTER, 0x0D},
        {"a function key has no character", F1, 0},
        {"the keypad's arrow has none either", KEYPAD_DOWN, 0},
        {"the cursor block's arrow keeps the top bit cleared", DOWN, 0x60},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        UploadRig rig;
        keyboard_script({{c.key, ""}});
        int key = -1;
        rig.run(9600, [&] {
            // If these were not thrown away, the answer would be 'a' and the scripted key would be
            // left over.
            keys_push("ab");
            key = wait_for_key();
        });
        EXPECT_EQ(key, c.answer);
        EXPECT_EQ(keyboard_script_left(), 0u);
        EXPECT_EQ(pc::keyboard_buffered(), 0);
    }
}

}  // namespace
