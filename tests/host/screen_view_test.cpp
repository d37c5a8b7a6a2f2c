// The 24-row view of the 25-row screen: which row each page of the program leaves out on a
// terminal of 24 rows, read from whole runs on the virtual-time machine (every page that waits for
// a key, the boxes shown while the modem is asked and while the firmware goes out). The row left
// out must hold no text the user needs: only frame, shadow and blank cells, or the top border,
// whose title then goes to the window title. The status row with the key help always shows.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/screen_view.h"
#include "pc/vga.h"
#include "support/e2e_harness.h"

namespace {

using test_support::E2eOptions;
using test_support::E2eRun;
using test_support::E2eSession;
namespace keys = test_support::keys;

using test_support::ScreenCells;

// The text of a row of cells: its letters and digits only (frames, shadows and blanks have none).
std::string letters_of_row(const ScreenCells& cells, int row) {
    std::string text;
    for (char c : cells.text(0, row, pc::TEXT_COLUMNS)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) text += c;
    }
    return text;
}

// The screen at each page of an interactive upgrade, a stop, a failure and a reload, by name.
std::map<std::string, ScreenCells> pages() {
    std::map<std::string, ScreenCells> found;
    const auto keep = [&found](const std::string& name) {
        return [&found, name] { found[name] = test_support::screen_cells(); };
    };
    {
        E2eSession session;
        session.write_bootstrap_files();
        session.write_firmware("V1.300-V34_DS");
        E2eOptions options;
        options.keys = {{keys::ENTER, "T A R V E N I X"},
                        {keys::ENTER, "Press <ENTER> To Continue"},
                        {keys::DOWN, "If you are not sure of your Modem's Address"},
                        {keys::ENTER, "Select this item if you know"},
                        {keys::ENTER, "Please Select Modem Address"},
                        {keys::DOWN, "Please Select Modem IRQ Number"},
                        {keys::DOWN, ""},
                        {keys::ENTER, ""},
                        {keys::ascii('y'), "Press 'Y' To Proceed, 'N' To Exit"},
                        {keys::ENTER, "Uploaded Firmware Successfully!"}};
        options.watches = {test_support::when_sent("ATI4\r", 1, keep("modem found")),
                           test_support::when_sent("S3", 3, keep("bootstrap progress")),
                           test_support::when_sent("S3", 40, keep("firmware progress"))};
        const E2eRun run = session.run({}, options);
        EXPECT_EQ(run.exit_code, 0) << run.screens_text();
        const char* names[] = {"banner",
                               "start page",
                               "main menu, automatic",
                               "main menu, specify",
                               "address menu",
                               "IRQ menu",
                               nullptr,
                               nullptr,
                               "CAUTION page",
                               "result box"};
        for (size_t i = 0; i < run.key_cells.size() && i < std::size(names); ++i) {
            if (names[i] != nullptr) found[names[i]] = run.key_cells[i];
        }
    }
    {
        E2eSession session("silent");
        session.write_usual_files();
        E2eOptions options;
        options.keys = test_support::keys_to_the_main_menu();
        options.keys.push_back({keys::ENTER, "Automatic Detection of Modem"});
        options.keys.push_back({keys::ENTER, " Modem Not Found! "});
        options.watches = {test_support::when_sent("AT&FQ0E1\r", 2, keep("search note"))};
        const E2eRun stopped = session.run({}, options);
        EXPECT_EQ(stopped.key_cells.size(), 4u) << stopped.screens_text();
        if (stopped.key_cells.size() == 4) found["stop message"] = stopped.key_cells[3];
    }
    {
        E2eSession session("dieat=30");
        session.write_usual_files();
        E2eOptions options;
        options.keys = test_support::keys_to_the_main_menu();
        options.keys.push_back({keys::ENTER, "Automatic Detection of Modem"});
        options.keys.push_back({keys::ascii('y'), "Press 'Y' To Proceed, 'N' To Exit"});
        options.keys.push_back({keys::ENTER, "DO NOT TURN YOUR MODEM OFF"});
        const E2eRun failed = session.run({}, options);
        EXPECT_EQ(failed.key_cells.size(), 5u) << failed.screens_text();
        if (failed.key_cells.size() == 5) found["failure page"] = failed.key_cells[4];

        session.modem().set_faults({});
        E2eOptions reload;
        reload.keys = {{keys::ENTER, "Reloaded Firmware Successfully!"}};
        const E2eRun reloaded = session.run({"LOG"}, reload);
        EXPECT_EQ(reloaded.key_cells.size(), 1u) << reloaded.screens_text();
        if (reloaded.key_cells.size() == 1) found["reload result box"] = reloaded.key_cells[0];
    }
    return found;
}

struct PageCase {
    const char* page;
    int left_out;  // the row the 24-row view leaves out
};

TEST(ScreenView, EachPageLeavesOutARowWithNothingToRead) {
    const std::map<std::string, ScreenCells> screens = pages();
    const PageCase cases[] = {
        {"banner", 2},
        {"start page", 0},
        {"main menu, automatic", 2},
        {"main menu, specify", 2},
        {"address menu", 2},
        {"IRQ menu", 2},
        {"modem found", 2},
        {"CAUTION page", 2},
        {"bootstrap progress", 2},
        {"firmware progress", 2},
        {"result box", 2},
        {"search note", 2},
        {"stop message", 2},
        {"failure page", 0},
        {"reload result box", 2},
    };
    for (const PageCase& c : cases) {
        const auto screen = screens.find(c.page);
        ASSERT_NE(screen, screens.end()) << "no screen of the " << c.page;
        const ScreenCells& cells = screen->second;
        const int row = host::view_row_left_out(cells.bytes.data(), -1);
        EXPECT_EQ(row, c.left_out) << c.page;
        if (row != 0)
            EXPECT_EQ(letters_of_row(cells, row), "") << c.page << ": row " << row;
        else
            EXPECT_EQ(host::view_title(cells.bytes.data()), "Modem Flash Firmware Update Program")
                << c.page;
        EXPECT_NE(row, pc::TEXT_ROWS - 1) << c.page << ": the status row always shows";
    }
}

// The rule on screens made for it: a row repeats only with the same characters in the same
// colours; the visible cursor's row always shows; the title keeps nothing but plain text.
TEST(ScreenView, RepeatsAreWholeCellsTheCursorRowStaysAndTheTitleIsPlainText) {
    ScreenCells cells;
    const auto fill = [&cells](int row, char c, uint8_t attribute) {
        for (int x = 0; x < pc::TEXT_COLUMNS; ++x) {
            cells.bytes[static_cast<size_t>((row * pc::TEXT_COLUMNS + x) * 2)] =
                static_cast<uint8_t>(c);
            cells.bytes[static_cast<size_t>((row * pc::TEXT_COLUMNS + x) * 2 + 1)] = attribute;
        }
    };
    for (int row = 0; row < pc::TEXT_ROWS; ++row)
        fill(row, static_cast<char>('A' + row), 0x1F);
    EXPECT_EQ(host::view_row_left_out(cells.bytes.data(), -1), 0) << "no row repeats";
    fill(6, ' ', 0x1F);
    fill(7, ' ', 0x4F);  // the same blanks in another colour: a band the user sees
    fill(9, ' ', 0x1F);
    fill(10, ' ', 0x1F);
    fill(11, ' ', 0x1F);
    EXPECT_EQ(host::view_row_left_out(cells.bytes.data(), -1), 10);
    EXPECT_EQ(host::view_row_left_out(cells.bytes.data(), 10), 11) << "the cursor's row shows";
    fill(23, 'X', 0x1F);
    fill(24, 'X', 0x1F);
    fill(10, 'K', 0x1F);
    fill(11, 'L', 0x1F);
    EXPECT_EQ(host::view_row_left_out(cells.bytes.data(), -1), 0) << "never the status row";

    const std::string top = "\xC9\xCD\xCD Modem \x1B]2;x\x07Update\x9B Program \xCD\xBB";
    for (size_t x = 0; x < top.size(); ++x)
        cells.bytes[x * 2] = static_cast<uint8_t>(top[x]);
    for (size_t x = top.size(); x < pc::TEXT_COLUMNS; ++x)
        cells.bytes[x * 2] = 0xCD;
    EXPECT_EQ(host::view_title(cells.bytes.data()), "Modem ]2;xUpdate Program");
}

}  // namespace
