// "screenimage show" run as a process, its output played into a terminal
// emulator: every cell in the program's glyphs and colours, then the attributes
// reset and the cursor on the line below the picture.
#include <gtest/gtest.h>
#include <vterm.h>

#include <map>
#include <memory>
#include <string>

#include "cell_buffers.h"
#include "platform/charset.h"
#include "platform/render.h"
#include "screenimage/image_source.h"
#include "support/temp_dir.h"
#include "tool_run.h"

namespace talvorin::testing {
namespace {

constexpr int kTerminalRows = 30;
constexpr char kTerm[] = "xterm-256color";

struct Terminal {
    std::unique_ptr<VTerm, decltype(&vterm_free)> vt{vterm_new(kTerminalRows, 80), &vterm_free};
    VTermScreen* screen = nullptr;

    Terminal()
    {
        vterm_set_utf8(vt.get(), 1);
        screen = vterm_obtain_screen(vt.get());
        vterm_screen_reset(screen, 1);
    }
    void Feed(const std::string& bytes) { vterm_input_write(vt.get(), bytes.data(), bytes.size()); }
    VTermScreenCell Cell(int row, int column) const
    {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
        return cell;
    }
    VTermPos Cursor() const
    {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt.get()), &pos);
        return pos;
    }
};

std::string ColourKey(const VTermColor& colour, bool bold)
{
    std::string key;
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour)) key = "default fg";
    else if (VTERM_COLOR_IS_DEFAULT_BG(&colour)) key = "default bg";
    else if (VTERM_COLOR_IS_INDEXED(&colour)) key = "index " + std::to_string(colour.indexed.idx);
    else key = "rgb " + std::to_string(colour.rgb.red) + "," + std::to_string(colour.rgb.green) + "," +
                   std::to_string(colour.rgb.blue);
    return bold ? key + " bold" : key;
}

bool SameCell(const VTermScreenCell& a, const VTermScreenCell& b)
{
    return a.chars[0] == b.chars[0] && a.attrs.blink == b.attrs.blink && a.attrs.bold == b.attrs.bold &&
           ColourKey(a.fg, false) == ColourKey(b.fg, false) && ColourKey(a.bg, false) == ColourKey(b.bg, false);
}

// Each PC colour shows as one terminal colour, and different ones differently.
class ColourMapping {
public:
    explicit ColourMapping(const char* what) : what_(what) {}
    void Record(int pc, const std::string& terminal)
    {
        const auto [it, fresh] = seen_.emplace(pc, terminal);
        EXPECT_EQ(it->second, terminal) << what_ << " " << pc << " shows in two ways";
        if (fresh) {
            const auto [other, unused] = owner_.emplace(terminal, pc);
            EXPECT_EQ(other->second, pc) << what_ << " " << pc << " looks like " << other->second;
        }
    }

private:
    const char* what_;
    std::map<int, std::string> seen_;
    std::map<std::string, int> owner_;
};

struct ShowCase {
    const char* name;
    const char* locale;
    bool utf8;
};

const ShowCase kShowCases[] = {
    {"utf8_locale", "LANG=C.UTF-8", true},
    {"plain_locale", "LANG=C", false},
};

class ShowOnTerminal : public ::testing::TestWithParam<ShowCase> {};

TEST_P(ShowOnTerminal, PaintsEveryCellThenResetsAndGoesBelow)
{
    TempDir dir;
    CellBuffer begin{};
    std::string problem;
    ASSERT_TRUE(ReadImageSourceFile(kImageSources + "/BEGIN.txt", begin, problem)) << problem;
    for (const CellBuffer& cells : {EveryCodeCells(), begin, RandomCells(21)}) {
        WriteFile(dir.File("SHOW.BSV"), WholeScreenImage(cells));
        const ToolRun run = RunTool({"show", dir.File("SHOW.BSV")}, {GetParam().locale, std::string("TERM=") + kTerm});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");

        Terminal shown;
        shown.Feed(run.out);
        TerminalCaps caps;
        ASSERT_TRUE(LoadTerminalCaps(kTerm, GetParam().utf8, caps));
        Terminal program;
        program.Feed(RenderWholeScreen(caps, cells.data()));

        ColourMapping foregrounds("foreground");
        ColourMapping backgrounds("background");
        for (int row = 0; row < 25; ++row)
            for (int column = 0; column < 80; ++column) {
                const size_t k = static_cast<size_t>(row * 80 + column);
                const uint8_t code = cells[2 * k];
                const uint8_t attribute = cells[2 * k + 1];
                const VTermScreenCell cell = shown.Cell(row, column);
                const bool blank = code == 0 || code == 32 || code == 255;
                const uint32_t glyph = GetParam().utf8 ? PcGlyph(code) : PcAsciiStandIn(code);
                if (blank)
                    EXPECT_TRUE(cell.chars[0] == 0 || cell.chars[0] == ' ') << "row " << row + 1 << " column " << column + 1;
                else
                    EXPECT_EQ(cell.chars[0], glyph) << "row " << row + 1 << " column " << column + 1 << " code " << int(code);
                EXPECT_EQ(cell.attrs.blink != 0, (attribute & 0x80) != 0) << "row " << row + 1 << " column " << column + 1;
                foregrounds.Record(attribute & 0x0F, ColourKey(cell.fg, cell.attrs.bold));
                backgrounds.Record(attribute >> 4 & 0x07, ColourKey(cell.bg, false));
                EXPECT_TRUE(SameCell(cell, program.Cell(row, column)))
                    << "row " << row + 1 << " column " << column + 1 << " differs from the program's rendering";
            }

        const VTermPos cursor = shown.Cursor();
        EXPECT_EQ(cursor.row, 25);
        EXPECT_EQ(cursor.col, 0);
        shown.Feed("X");
        const VTermScreenCell typed = shown.Cell(25, 0);
        EXPECT_EQ(typed.chars[0], U'X');
        EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&typed.fg));
        EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&typed.bg));
        EXPECT_FALSE(typed.attrs.blink || typed.attrs.bold);
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, ShowOnTerminal, ::testing::ValuesIn(kShowCases),
                         [](const auto& named) { return std::string(named.param.name); });

// A partial image is shown on a cleared screen, as the program would show it.
TEST(ShowOnTerminal, PartialImageLandsOnBlankGreyCells)
{
    TempDir dir;
    const std::string header("\xFD\x00\xB8\xA0\x00\x04\x00", 7);  // offset 160: row 2, column 1
    WriteFile(dir.File("PART.BSV"), header + "A\x1E" "B\x4F");
    const ToolRun run = RunTool({"show", dir.File("PART.BSV")}, {"LANG=C.UTF-8", std::string("TERM=") + kTerm});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    Terminal shown;
    shown.Feed(run.out);
    CellBuffer expected = BlankCells();
    expected[160] = 'A';
    expected[161] = 0x1E;
    expected[162] = 'B';
    expected[163] = 0x4F;
    TerminalCaps caps;
    ASSERT_TRUE(LoadTerminalCaps(kTerm, true, caps));
    Terminal program;
    program.Feed(RenderWholeScreen(caps, expected.data()));
    EXPECT_EQ(shown.Cell(1, 0).chars[0], U'A');
    EXPECT_EQ(shown.Cell(1, 1).chars[0], U'B');
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column)
            EXPECT_TRUE(SameCell(shown.Cell(row, column), program.Cell(row, column)))
                << "row " << row + 1 << " column " << column + 1;
}

}  // namespace
}  // namespace talvorin::testing
