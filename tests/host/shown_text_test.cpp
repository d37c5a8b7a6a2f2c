// The safe form of outside text for the terminal: every byte a terminal could take as a command,
// and every line end, written out; names in any script unchanged.
#include "host/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ShownCase {
    const char* name;
    std::string text;
    std::string shown;
};

const ShownCase SHOWN_CASES[] = {
    {"plain_path", "/dev/serial/by-id/usb-FTDI_232R_A1-if00-port0",
     "/dev/serial/by-id/usb-FTDI_232R_A1-if00-port0"},
    {"title_and_clear", "\x1b]0;CPWN\x07\x1b[2J", "^[]0;CPWN^G^[[2J"},
    {"forged_line", "ttyUSB9\n[ttyUSB9] upgraded: FORGED", "ttyUSB9\\n[ttyUSB9] upgraded: FORGED"},
    {"carriage_return_tab_del", "a\rb\tc\x7f", "a^Mb^Ic^?"},
    {"nul_and_unit_separator", std::string("x\0y\x1f", 4), "x^@y^_"},
    {"c1_csi_raw_byte",
     "\x9b"
     "2J",
     "\\x9B2J"},
    {"c1_csi_as_utf8",
     "\xc2\x9b"
     "2J",
     "\\x9B2J"},
    {"c1_osc_as_utf8",
     "\xc2\x9d"
     "0;T\xc2\x9c",
     "\\x9D0;T\\x9C"},
    {"not_utf8", "\xff\xfe\xc3", "\\xFF\\xFE\\xC3"},
    {"overlong_escape", "\xc1\x9b", "\\xC1\\x9B"},
    {"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
    {"right_to_left_override",
     "a\xe2\x80\xae"
     "cba",
     "a\\u{202E}cba"},
    {"line_separator",
     "a\xe2\x80\xa8"
     "b",
     "a\\u{2028}b"},
    {"names_in_other_scripts", "Ger\xc3\xa4t-\xe6\x97\xa5\xe6\x9c\xac-\xf0\x9f\x93\x9f",
     "Ger\xc3\xa4t-\xe6\x97\xa5\xe6\x9c\xac-\xf0\x9f\x93\x9f"},
    {"no_break_space_stays",
     "a\xc2\xa0"
     "b",
     "a\xc2\xa0"
     "b"},
};

void PrintTo(const ShownCase& c, std::ostream* out) {
    *out << c.name;
}

class ShownText : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownText, WritesOutWhatATerminalWouldTakeAsACommand) {
    const ShownCase& c = GetParam();
    const std::string shown = host::shown_text(c.text);
    EXPECT_EQ(shown, c.shown) << c.name;
    // Whatever came in, nothing a terminal acts on goes out: no C0 control or DEL, and no C1
    // control in its UTF-8 form.
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto byte = static_cast<unsigned char>(shown[i]);
        EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << c.name << " byte " << i;
        if (byte == 0xC2 && i + 1 < shown.size()) {
            EXPECT_GE(static_cast<unsigned char>(shown[i + 1]), 0xA0) << c.name << " byte " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShownText, testing::ValuesIn(SHOWN_CASES),
                         [](const testing::TestParamInfo<ShownCase>& info) {
                             return std::string(info.param.name);
                         });

// Every single byte, alone: none passes raw unless it is printable ASCII.
TEST(ShownTextBytes, NoLoneByteOutsidePrintableAsciiPassesRaw) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string shown = host::shown_text(one);
        if (b >= 0x20 && b < 0x7F) {
            EXPECT_EQ(shown, one) << b;
        } else {
            EXPECT_NE(shown, one) << b;
            EXPECT_GE(shown.size(), 2u) << b;
        }
    }
}

}  // namespace
