// The guidance pages, prompts and selection menus of the program driver, and the one way the
// program waits for an answer.
#pragma once

// Waits for the answer to a prompt. With prompts: keys typed ahead are thrown away, then the
// 7-bit character code of the next key is returned (0 for a key without a character). Without
// prompts: a pause of 9 ticks without reading the keyboard, then 0, which every caller takes as
// its "yes" or Enter.
int wait_for_key();
