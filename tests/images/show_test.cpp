// "screenimage show" run as a process, its output played into a terminal
// emulator: every cell in the program's glyphs and colours, then the attributes
// reset and the cursor below the picture, or on its last row where the
// terminal has no row below it (nothing scrolls).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cell_buffers.h"
#include "common/charset.h"
#include "terminal/render.h"
#include "screenimage/image_source.h"
#include "support/pty_harness.h"
#include "testbed/temp_dir.h"
#include "support/virtual_terminal.h"
#include "tool_run.h"

namespace talvorin::testing {
namespace {

// Image files are written to a temporary folder, shown by the tool as a process, and its output is
// fed to a VirtualTerminal whose cells are read back. A second terminal is fed what
// RenderWholeScreen makes of the same cells, and the two must agree cell by cell. For whole
// screens the glyph and blinking are also checked against the cell bytes, while ColourMapping
// checks the colours without laying down which terminal colour a PC colour gets. Thirty rows leave
// room below the 25 of the picture, so the cursor can stand on row 26.
constexpr int kTerminalRows = 30;
constexpr char kTerm[] = "xterm-256color";

// A terminal colour as a key: a palette index, or the default or a direct colour.
std::string ColourKey(int colour, bool bold)
{
    const std::string key = colour == -1   ? "default"
                            : colour == -2 ? "direct colour"
                                           : "index " + std::to_string(colour);
    // Bold is part of the key because a bright colour may be drawn as a bold dark one: "index 4"
    // and "index 4 bold" then count as two colours.
    return bold ? key + " bold" : key;
}

bool SameCell(const ScreenCell& a, const ScreenCell& b)
{
    return a.ch == b.ch && a.erased == b.erased && a.blink == b.blink && a.bold == b.bold && a.fg == b.fg &&
           a.bg == b.bg;
}

// Each PC colour shows as one terminal colour, and different ones differently.
class ColourMapping {
public:
    explicit ColourMapping(const char* what) : what_(what) {}
    void Record(int pc, const std::string& terminal)
    {
        // emplace keeps an earlier entry, so `it` holds the terminal colour first seen for this PC
        // colour, and a later, different one fails below.
        const auto [it, fresh] = seen_.emplace(pc, terminal);
        EXPECT_EQ(it->second, terminal) << what_ << " " << pc << " shows in two ways";
        if (fresh) {
            // This is the check in the other direction. If 1 was recorded as "index 4" and 3 now
            // comes with "index 4" too, the entry for 1 is returned and the comparison with 3
            // fails.
            const auto [other, unused] = owner_.emplace(terminal, pc);
            EXPECT_EQ(other->second, pc) << what_ << " " << pc << " looks like " << other->second;
        }
    }

private:
    // Just the pointer is kept, so the text must outlive the object, as a string literal does.
    const char* what_;
    std::map<int, std::string> seen_;
    std::map<std::string, int> owner_;
};

struct ShowCase {
    const char* name;
    const char* locale;
    // This must agree with what `locale` makes the tool choose, as it picks both the expected
    // glyphs and the capabilities of the rendering compared with.
    bool utf8;
};

const ShowCase kShowCases[] = {
    {"utf8_locale", "LANG=C.UTF-8", true},
    {"plain_locale", "LANG=C", false},
};

class ShowOnTerminal : public ::testing::TestWithParam<ShowCase> {};

TEST_P(ShowOnTerminal, PaintsEveryCellThenResetsAndLeavesTheCursorOnItsLastRow)
{
    TempDir dir;
    CellBuffer begin{};
    std::string problem;
    ASSERT_TRUE(ReadImageSourceFile(kImageSources + "/BEGIN.txt", begin, problem)) << problem;
    for (const CellBuffer& cells : {EveryCodeCells(), begin, RandomCells(21)}) {
        WriteFile(dir.File("SHOW.BSV"), WholeScreenImage(cells));
        const ProcessRun run = RunTool({"show", dir.File("SHOW.BSV")}, {GetParam().locale, std::string("TERM=") + kTerm});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");

        VirtualTerminal shown(kTerminalRows, 80);
        shown.Feed(run.out);
        TerminalCaps caps;
        ASSERT_TRUE(LoadTerminalCaps(kTerm, GetParam().utf8, caps));
        VirtualTerminal program(kTerminalRows, 80);
        program.Feed(RenderWholeScreen(caps, cells.data()));

        ColourMapping foregrounds("foreground");
        ColourMapping backgrounds("background");
        for (int row = 0; row < 25; ++row)
            for (int column = 0; column < 80; ++column) {
                const size_t k = static_cast<size_t>(row * 80 + column);
                const uint8_t code = cells[2 * k];
                const uint8_t attribute = cells[2 * k + 1];
                const ScreenCell cell = shown.Cell(row + 1, column + 1);
                const bool blank = code == 0 || code == 32 || code == 255;
                const char32_t glyph = GetParam().utf8 ? PcGlyph(code) : char32_t(PcAsciiStandIn(code));
                if (blank)
                    EXPECT_EQ(cell.ch, U' ') << "row " << row + 1 << " column " << column + 1;
                else
                    EXPECT_EQ(cell.ch, glyph) << "row " << row + 1 << " column " << column + 1 << " code " << int(code);
                EXPECT_EQ(cell.blink, (attribute & 0x80) != 0) << "row " << row + 1 << " column " << column + 1;
                foregrounds.Record(attribute & 0x0F, ColourKey(cell.fg, cell.bold));
                backgrounds.Record(attribute >> 4 & 0x07, ColourKey(cell.bg, false));
                EXPECT_TRUE(SameCell(cell, program.Cell(row + 1, column + 1)))
                    << "row " << row + 1 << " column " << column + 1 << " differs from the program's rendering";
            }

        // Not on a terminal, the tool cannot know of a row below the picture.
        const CursorState cursor = shown.Cursor();
        EXPECT_EQ(cursor.row, 25);
        EXPECT_EQ(cursor.column, 1);
        shown.Feed("X");
        const ScreenCell typed = shown.Cell(25, 1);
        EXPECT_EQ(typed.ch, U'X');
        EXPECT_EQ(typed.fg, -1);
        EXPECT_EQ(typed.bg, -1);
        EXPECT_FALSE(typed.blink || typed.bold);
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, ShowOnTerminal, ::testing::ValuesIn(kShowCases),
                         [](const auto& named) { return std::string(named.param.name); });

// A partial image is shown on a cleared screen, as the program would show it.
TEST(ShowOnTerminal, PartialImageLandsOnBlankGreyCells)
{
    TempDir dir;
    // One row is 80 cells of 2 bytes, so offset 160 is the start of row 2, and 4 bytes fill two
    // cells.
    const std::string header = ImageFileHeader(0xFD, 0xB800, 160, 4);  // row 2, column 1
    // The literal is split because a hex escape takes in all hex digits that follow, and B would
    // be read as part of \x1E.
    WriteFile(dir.File("PART.BSV"), header + "A\x1E" "B\x4F");
    const ProcessRun run = RunTool({"show", dir.File("PART.BSV")}, {"LANG=C.UTF-8", std::string("TERM=") + kTerm});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    VirtualTerminal shown(kTerminalRows, 80);
    shown.Feed(run.out);
    CellBuffer expected = BlankCells();
    expected[160] = 'A';
    expected[161] = 0x1E;
    expected[162] = 'B';
    expected[163] = 0x4F;
    TerminalCaps caps;
    ASSERT_TRUE(LoadTerminalCaps(kTerm, true, caps));
    VirtualTerminal program(kTerminalRows, 80);
    program.Feed(RenderWholeScreen(caps, expected.data()));
    // These two look at the characters directly, so an error shared by both renderings would still
    // show.
    EXPECT_EQ(shown.Cell(2, 1).ch, U'A');
    EXPECT_EQ(shown.Cell(2, 2).ch, U'B');
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
            EXPECT_TRUE(SameCell(shown.Cell(row, column), program.Cell(row, column)))
                << "row " << row << " column " << column;
}

// On a terminal of exactly 25 rows the picture stays whole, its top row
// included; on a taller one the cursor goes to the row below it.
TEST(ShowOnTerminal, NeverScrollsThePictureAway)
{
    TempDir dir;
    CellBuffer begin{};
    std::string problem;
    ASSERT_TRUE(ReadImageSourceFile(kImageSources + "/BEGIN.txt", begin, problem)) << problem;
    // A mark in the picture's top left corner: a scroll would take it away.
    begin[0] = 'T';
    begin[1] = 0x1E;
    WriteFile(dir.File("SHOW.BSV"), WholeScreenImage(begin));
    struct Case {
        int rows;
        int cursor_row;
    } const cases[] = {{25, 25}, {30, 26}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows");
        PtyHarness pty;
        ASSERT_TRUE(pty.Start(PtyOptions::Run({kScreenImageTool, "show", dir.File("SHOW.BSV")})
                                  .Size(c.rows, 80)
                                  .Env("TERM", kTerm)));
        ASSERT_EQ(pty.WaitForExit(), ExitStatus::Code(0)) << pty.Dump();
        EXPECT_EQ(pty.Cell(1, 1).ch, U'T') << pty.Dump();
        EXPECT_EQ(pty.Cursor().row, c.cursor_row);
        EXPECT_EQ(pty.Cursor().column, 1);
        EXPECT_EQ(pty.Output().find("\r\n"), std::string::npos) << "a line end scrolls on the last row";
    }
}

}  // namespace
}  // namespace talvorin::testing
