// Padding never reaches the screen: for every terminfo entry installed, all
// that the renderer and the session send (a whole screen, changes, both cursor
// shapes, a scroll, the bell, the hand-over and the restore) holds no $<…>,
// and where a slow line needs padding it comes as pad characters.
#include <stdio.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "terminal/render.h"
#include "terminal/terminfo.h"
#include "support/pty_harness.h"
#include "support/terminfo_fixture.h"

namespace talvorin {
namespace {

using testing::Printable;

std::vector<std::string> InstalledEntries()
{
    std::vector<std::string> names;
    FILE* toe = popen("toe -a", "r");
    if (toe == nullptr) return names;
    char line[512];
    while (fgets(line, sizeof line, toe) != nullptr) {
        std::string name(line);
        name = name.substr(0, name.find_first_of("\t \n"));
        if (!name.empty()) names.push_back(name);
    }
    pclose(toe);
    return names;
}

// Every cell a different code and attribute, so that every colour, bold and
// blink string is sent.
std::array<uint8_t, kCellBufferBytes> VariedCells()
{
    std::array<uint8_t, kCellBufferBytes> cells{};
    uint32_t seed = 77;
    for (uint8_t& byte : cells) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    return cells;
}

// All that one session sends to the terminal of `caps` (the first Show is a
// whole repaint).
std::string EverythingSent(const TerminalCaps& caps)
{
    std::array<uint8_t, kCellBufferBytes> cells = VariedCells();
    Renderer renderer(caps);
    renderer.SetTerminalRows(kScreenRows);
    DisplayFrame frame;
    frame.cells = cells.data();
    std::string out = renderer.Show(frame);
    frame.cursor_shown = true;
    frame.cursor_row = 5;
    frame.cursor_column = 30;
    out += renderer.Show(frame);
    frame.cursor_shape = CursorShape::HalfBlock;
    frame.cursor_column = 31;
    cells[2 * (4 * kScreenColumns + 29)] = 'x';
    out += renderer.Show(frame);
    frame.cursor_shown = false;
    ++frame.scrolls;
    out += renderer.Show(frame);
    out += renderer.Bell();
    out += renderer.UseAttribute(0x1E);
    out += renderer.PlaceShownCursor(10, 10, CursorShape::Underline);
    out += caps.sgr0 + caps.clear + caps.u7 + caps.smkx;  // the too-small notice, the queries at start
    out += RestoreBytes(caps, kScreenRows);
    out += RestoreBytes(caps, kScreenRows, 12, 81);
    return out;
}

TEST(Padding, NoInstalledEntryGetsItsDelaysAsText)
{
    const std::vector<std::string> entries = InstalledEntries();
    // ncurses-term installs well over a thousand; ncurses-base alone some forty.
    ASSERT_GT(entries.size(), 1000u) << "toe -a lists too few entries: is ncurses-term installed?";
    int padded_entries = 0;
    for (const std::string& term : entries) {
        Terminfo entry = LoadTerminfo(term);
        for (const int baud : {0, 38400}) {
            entry.padding = PaddingOf(entry, baud);
            TerminalCaps caps;
            MakeTerminalCaps(entry, TerminalSetting{true, false}, caps);
            const std::string sent = EverythingSent(caps);
            const size_t at = sent.find("$<");
            EXPECT_EQ(at, std::string::npos)
                << term << " at " << baud << ": " << Printable(sent.substr(at == std::string::npos ? 0 : at, 40));
            if (baud == 0 && TerminfoString(entry, "cup").find("$<") != std::string_view::npos) ++padded_entries;
        }
    }
    // The table means something only if many entries pad their cursor moves.
    EXPECT_GT(padded_entries, 50);
}

TEST(Padding, SlowLinesGetPadCharacters)
{
    testing::TerminfoFixture fixture(testing::kSlowTerminals);
    ASSERT_TRUE(fixture.ok());
    struct Case {
        const char* term;
        int baud;
        size_t pad_per_move;  // cup pads 5 ms
        char pad;
    } const cases[] = {
        {"tv-slow", 9600, 5, '\0'},
        {"tv-slow", 0, 0, '\0'},
        {"tv-slow-2400", 1200, 0, '\0'},
        {"tv-slow-xon", 9600, 0, '\0'},
        {"tv-slow-padchar", 18000, 10, '*'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " at " + std::to_string(c.baud));
        TerminalCaps caps;
        ASSERT_TRUE(MakeTerminalCaps(LoadTerminfo(c.term, c.baud), TerminalSetting{true, false}, caps));
        Renderer renderer(caps);
        std::array<uint8_t, kCellBufferBytes> cells{};
        DisplayFrame frame;
        frame.cells = cells.data();
        renderer.Show(frame);
        cells[2 * (9 * kScreenColumns + 39)] = 'A';  // row 10, column 40: one move, one character
        const std::string sent = renderer.Show(frame);
        EXPECT_EQ(sent.find("$<"), std::string::npos);
        const std::string move = "\x1b[10;40H" + std::string(c.pad_per_move, c.pad);
        EXPECT_NE(sent.find(move + "A"), std::string::npos) << Printable(sent);
    }
}

}  // namespace
}  // namespace talvorin
