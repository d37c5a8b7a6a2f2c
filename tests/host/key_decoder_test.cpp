// Raw bytes from terminals and pipes against the keystrokes a PC keyboard gives for the same keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/key_decoder.h"

namespace {

using pc::KeyStroke;

std::string printable(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        char hex[8];
        if (c == 0x1B) {
            text += "ESC ";
        } else if (c >= 0x21 && c < 0x7F) {
            text += static_cast<char>(c);
            text += ' ';
        } else {
            std::snprintf(hex, sizeof hex, "%02X ", c);
            text += hex;
        }
    }
    return text;
}

std::string words(const std::vector<KeyStroke>& keys) {
    std::string text;
    for (KeyStroke k : keys) {
        char word[8];
        std::snprintf(word, sizeof word, "%02X%02X ", k.scan, k.ascii);
        text += word;
    }
    return text;
}

struct Case {
    const char* name;
    std::string bytes;
    bool complete;
    std::string keys;  // BIOS words, scan then ASCII, as "48E0 011B "
    size_t left = 0;   // bytes kept back for more to come
};

void expect_decodes(const Case& c) {
    std::vector<KeyStroke> keys;
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    const size_t used = host::key_decode(bytes, c.bytes.size(), c.complete, keys);
    EXPECT_EQ(words(keys), c.keys) << c.name << ": " << printable(c.bytes);
    EXPECT_EQ(c.bytes.size() - used, c.left) << c.name << ": " << printable(c.bytes);
}

TEST(KeyDecoder, TypingKeysGiveTheirUsLayoutScanCodes) {
    const Case cases[] = {
        {"letters", "azAZ", false, "1E61 2C7A 1E41 2C5A "},
        {"digits and shifted digits", "10!)", false, "0231 0B30 0221 0B29 "},
        {"symbols", "-=[];'`\\,./", false,
         "0C2D 0D3D 1A5B 1B5D 273B 2827 2960 2B5C 332C 342E 352F "},
        {"space and tab", " \t", false, "3920 0F09 "},
        {"Enter as CR and as a pipe's LF", "\r\n", false, "1C0D 1C0D "},
        {"Backspace as DEL and as BS", "\x7f\x08", false, "0E08 0E08 "},
        {"Ctrl-C is a key", "\x03", false, "2E03 "},
        {"Ctrl-A and Ctrl-Z", "\x01\x1a", false, "1E01 2C1A "},
        {"Escape once nothing follows", "\x1b", true, "011B "},
        {"ESC waits for what may follow", "\x1b", false, "", 1},
        {"UTF-8 as code page 437", "\xc3\xa9\xe2\x95\x94", false, "0082 00C9 "},
        {"UTF-8 cut short waits", "\xc3", false, "", 1},
        {"a character outside the code page", "\xe2\x82\xac", false, ""},
    };
    for (const Case& c : cases)
        expect_decodes(c);
}

TEST(KeyDecoder, CursorBlockKeysGiveAsciiE0) {
    const Case cases[] = {
        {"arrows, normal mode", "\x1b[A\x1b[B\x1b[C\x1b[D", false, "48E0 50E0 4DE0 4BE0 "},
        {"arrows, application mode", "\x1bOA\x1bOB\x1bOC\x1bOD", false, "48E0 50E0 4DE0 4BE0 "},
        {"Home and End, xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", false, "47E0 4FE0 47E0 4FE0 "},
        {"Home and End, VT220", "\x1b[1~\x1b[4~", false, "47E0 4FE0 "},
        {"Home and End, rxvt", "\x1b[7~\x1b[8~", false, "47E0 4FE0 "},
        {"Insert, Delete, Page Up, Page Down", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", false,
         "52E0 53E0 49E0 51E0 "},
        {"Ctrl with arrows", "\x1b[1;5A\x1b[1;5D\x1b[5;5~", false, "8DE0 73E0 84E0 "},
        {"Shift with an arrow is the arrow", "\x1b[1;2B\x1b[b", false, "50E0 50E0 "},
        {"Alt with arrows has no character", "\x1b[1;3B\x1b[3;3~", false, "A000 A300 "},
        {"rxvt Ctrl arrow", "\x1bOd", false, "73E0 "},
    };
    for (const Case& c : cases)
        expect_decodes(c);
}

TEST(KeyDecoder, FunctionKeysGiveAscii00) {
    const Case cases[] = {
        {"F1-F4, SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", false, "3B00 3C00 3D00 3E00 "},
        {"F1-F4, VT220", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", false, "3B00 3C00 3D00 3E00 "},
        {"F1-F5, Linux console", "\x1b[[A\x1b[[E", false, "3B00 3F00 "},
        {"F5-F10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", false,
         "3F00 4000 4100 4200 4300 4400 "},
        {"F11 and F12", "\x1b[23~\x1b[24~", false, "8500 8600 "},
        {"Shift-F1, Ctrl-F10, Alt-F12", "\x1b[1;2P\x1b[21;5~\x1b[24;3~", false, "5400 6700 8C00 "},
        {"Shift-Tab", "\x1b[Z", false, "0F00 "},
        {"keypad Enter", "\x1bOM", false, "E00D "},
    };
    for (const Case& c : cases)
        expect_decodes(c);
}

TEST(KeyDecoder, SequencesSplitOrBrokenOrForeign) {
    const Case cases[] = {
        {"CSI waits for its final byte", "a\x1b[1;5", false, "1E61 ", 5},
        {"ESC [ alone at the deadline: Escape and [", "\x1b[", true, "011B 1A5B "},
        {"Escape then a letter", "\x1bx", false, "011B 2D78 "},
        {"Escape twice then an arrow", "\x1b\x1b\x1b[A", false, "011B 011B 48E0 "},
        {"focus reports are no keys", "\x1b[I\x1b[Oq", false, "1071 "},
        {"pasted text is typed, its brackets dropped", "\x1b[200~ok\x1b[201~", false, "186F 256B "},
        {"unknown number", "\x1b[99~z", false, "2C7A "},
        {"private reports are no keys", "\x1b[?1;2cz", false, "2C7A "},
        {"a control code breaks a sequence off", "\x1b[1\r", false, "1C0D "},
        {"an endless sequence is dropped", "\x1b[1111111111111111111111Az", false, "2C7A "},
        {"a long sequence waits for its final byte", "\x1b[1;2;3;4;5;6;7;8", false, "", 17},
        {"a long SS3 run is dropped with its final byte", "\x1bO11111111111111111Pz", false,
         "2C7A "},
    };
    for (const Case& c : cases)
        expect_decodes(c);
}

TEST(KeyDecoder, BytesKeptBackCompleteWithTheNextRead) {
    std::vector<uint8_t> pending = {0x1B, '['};
    std::vector<KeyStroke> keys;
    EXPECT_EQ(host::key_decode(pending.data(), pending.size(), false, keys), 0u);
    pending.push_back('B');
    EXPECT_EQ(host::key_decode(pending.data(), pending.size(), false, keys), 3u);
    EXPECT_EQ(words(keys), "50E0 ");
}

// Found by fuzzing: a sequence longer than any key, split after its 16th byte, was dropped up to
// the split and its final byte typed as a key of its own.
TEST(KeyDecoder, LongSequenceSplitBetweenReadsIsDroppedWhole) {
    const std::string sequence = "\x1b[1;2;3;4;5;6;7;8q";
    std::vector<uint8_t> pending(sequence.begin(), sequence.begin() + 16);
    std::vector<KeyStroke> keys;
    EXPECT_EQ(host::key_decode(pending.data(), pending.size(), false, keys), 0u);
    pending.insert(pending.end(), sequence.begin() + 16, sequence.end());
    pending.push_back('z');
    EXPECT_EQ(host::key_decode(pending.data(), pending.size(), false, keys), pending.size());
    EXPECT_EQ(words(keys), "2C7A ");
}

}  // namespace

namespace {

// Whatever comes in, in whatever pieces: the decoder uses no more than it was given, keeps back
// only the start of a sequence (ESC or a UTF-8 lead) and takes everything once told it is complete.
TEST(KeyDecoder, AnyBytesInAnyPiecesAreTakenWithinBounds) {
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    const uint8_t alphabet[] = {0x1B, '[',  'O',  '1',  ';',  '5',  '~',  'A',  'P',
                                0xC3, 0xA9, 0xE2, 0x95, 0x80, 0xFF, 0x00, '\r', 'x'};
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> pending;
        const int length = static_cast<int>(next() % 40);
        for (int i = 0; i < length; ++i) {
            const uint32_t r = next();
            pending.push_back((r >> 8) % 3 == 0 ? static_cast<uint8_t>(r >> 16)
                                                : alphabet[(r >> 16) % sizeof alphabet]);
            std::vector<pc::KeyStroke> keys;
            const size_t used = host::key_decode(pending.data(), pending.size(), false, keys);
            ASSERT_LE(used, pending.size());
            pending.erase(pending.begin(), pending.begin() + used);
            ASSERT_LT(pending.size(), 32u) << "kept back more than a sequence";
            if (!pending.empty()) {
                ASSERT_TRUE(pending[0] == 0x1B || pending[0] >= 0xC2);
            }
        }
        std::vector<pc::KeyStroke> keys;
        ASSERT_EQ(host::key_decode(pending.data(), pending.size(), true, keys), pending.size());
    }
}

}  // namespace
