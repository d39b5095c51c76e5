// The renderer through a real terminal emulator: what the terminal shows is the model.
#include "terminal/render.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <array>
#include <cstring>
#include <string>

#include "common/charset.h"
#include "platform/user_locale.h"
#include "support/pty_harness.h"
#include "support/terminfo_fixture.h"
#include "support/virtual_terminal.h"

namespace talvorin {
namespace {

using testing::CursorLook;
using testing::PcAttributeOf;
using testing::Printable;
using testing::ScreenCell;
using testing::ShowsPcCell;
using testing::VirtualTerminal;

// A cell buffer with the helpers the cases need.
struct Cells {
    std::array<uint8_t, kCellBufferBytes> bytes{};

    Cells() { Fill(' ', 0x07); }
    void Fill(uint8_t code, uint8_t attribute)
    {
        for (int i = 0; i < kScreenRows * kScreenColumns; ++i) {
            bytes[2 * i] = code;
            bytes[2 * i + 1] = attribute;
        }
    }
    void Set(int row, int column, uint8_t code, uint8_t attribute)
    {
        const int i = (row - 1) * kScreenColumns + column - 1;
        bytes[2 * i] = code;
        bytes[2 * i + 1] = attribute;
    }
    void Write(int row, int column, const std::string& text, uint8_t attribute)
    {
        for (size_t k = 0; k < text.size(); ++k)
            Set(row, column + static_cast<int>(k), static_cast<uint8_t>(text[k]), attribute);
    }
    // Every cell a code and an attribute of its own (from `seed`).
    void Scatter(uint32_t seed)
    {
        for (int r = 1; r <= kScreenRows; ++r) {
            for (int c = 1; c <= kScreenColumns; ++c) {
                seed = seed * 1103515245u + 12345u;
                Set(r, c, static_cast<uint8_t>(seed >> 16), static_cast<uint8_t>(seed >> 24));
            }
        }
    }
    uint8_t Code(int row, int column) const { return bytes[((row - 1) * kScreenColumns + column - 1) * 2]; }
    uint8_t Attribute(int row, int column) const
    {
        return bytes[((row - 1) * kScreenColumns + column - 1) * 2 + 1];
    }
    // The model's scroll of rows 1 to 24, new row 24 blank in `attribute`.
    void ScrollText(uint8_t attribute)
    {
        std::memmove(bytes.data(), bytes.data() + 160, 23 * 160);
        for (int c = 1; c <= 80; ++c) Set(24, c, ' ', attribute);
    }
    DisplayFrame Frame(bool shown = false, int row = 1, int column = 1) const
    {
        DisplayFrame f;
        f.cells = bytes.data();
        f.cursor_shown = shown;
        f.cursor_row = row;
        f.cursor_column = column;
        return f;
    }
};

TerminalCaps Caps(const std::string& term, bool utf8 = true)
{
    TerminalCaps caps;
    LoadTerminalCaps(term, utf8, caps);
    return caps;
}

bool IsBlankCode(uint8_t code) { return code == 0 || code == ' ' || code == 0xFF; }

// A terminal of the kind `caps` describes: one of 8 colours shows bold as bright.
void TakeColoursOf(VirtualTerminal& vt, const TerminalCaps& caps) { vt.SetBoldBrightens(caps.colors < 16); }

// Every cell of the model as the terminal shows it: glyph, colours, blink.
void ExpectScreenShows(const VirtualTerminal& vt, const Cells& cells, bool utf8 = true)
{
    int wrong = 0;
    for (int r = 1; r <= kScreenRows && wrong < 5; ++r) {
        for (int c = 1; c <= kScreenColumns && wrong < 5; ++c) {
            const uint8_t code = cells.Code(r, c);
            const uint8_t attribute = cells.Attribute(r, c);
            const char32_t glyph = !utf8               ? char32_t(PcAsciiStandIn(code))
                                   : IsBlankCode(code) ? U' '
                                                       : PcGlyph(code);
            const ScreenCell shown = vt.Cell(r, c);
            if (!ShowsPcCell(shown, glyph, attribute)) {
                ++wrong;
                ADD_FAILURE() << "cell " << r << "," << c << ": want code " << int(code) << " attr 0x"
                              << std::hex << int(attribute) << ", shows U+" << static_cast<uint32_t>(shown.ch)
                              << " attr 0x" << PcAttributeOf(shown) << " bg " << shown.bg;
            }
        }
    }
}

// The same on a terminal without colours: every glyph in place, drawn in the
// default colours, bold where the PC colour is bright and blinking where it
// blinks; a blank, whatever its attribute, a plain space as the terminal's
// own erase leaves it.
void ExpectMonochromeScreenShows(const VirtualTerminal& vt, const Cells& cells)
{
    int wrong = 0;
    for (int r = 1; r <= kScreenRows && wrong < 5; ++r) {
        for (int c = 1; c <= kScreenColumns && wrong < 5; ++c) {
            const uint8_t code = cells.Code(r, c);
            const uint8_t attribute = cells.Attribute(r, c);
            const ScreenCell shown = vt.Cell(r, c);
            const bool blank = IsBlankCode(code);
            const bool right = shown.ch == (blank ? U' ' : PcGlyph(code)) && !shown.reverse && shown.fg == -1 &&
                               shown.bg == -1 &&
                               (blank || (shown.bold == ((attribute & 0x08) != 0) &&
                                          shown.blink == ((attribute & 0x80) != 0)));
            if (!right) {
                ++wrong;
                ADD_FAILURE() << "cell " << r << "," << c << ": want code " << int(code) << " attr 0x" << std::hex
                              << int(attribute) << ", shows U+" << static_cast<uint32_t>(shown.ch)
                              << (shown.bold ? " bold" : "") << (shown.blink ? " blink" : "")
                              << (shown.reverse ? " reverse" : "") << " fg " << std::dec << shown.fg << " bg "
                              << shown.bg;
            }
        }
    }
}

// The model shown as the terminal of `caps` can show it: in its colours, or
// without them.
void ExpectScreenShowsOn(const TerminalCaps& caps, const VirtualTerminal& vt, const Cells& cells)
{
    if (caps.colors >= 8)
        ExpectScreenShows(vt, cells);
    else
        ExpectMonochromeScreenShows(vt, cells);
}

TEST(TerminalCaps, LoadedFromTerminfo)
{
    struct Case {
        const char* term;
        bool found;
        int colors;
    };
    const Case cases[] = {
        {"xterm-256color", true, 256},
        {"xterm", true, 8},
        {"tmux-256color", true, 256},
        {"linux", true, 8},
        {"vt100", true, 0},
        {"no-such-terminal", false, 8},
        {"", false, 8},
        {"dumb", false, 8},  // cannot place the cursor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        TerminalCaps caps;
        EXPECT_EQ(LoadTerminalCaps(c.term, true, caps), c.found);
        EXPECT_EQ(caps.colors, c.colors);
        EXPECT_FALSE(caps.cup.empty());
        EXPECT_TRUE(caps.utf8);
    }
}

// What a parameterised capability may read: numbers, never a string, which
// the formatter would take from an address made of a number.
TEST(TerminalCaps, OnlyNumbersGoIntoCapabilities)
{
    struct Case {
        const char* cap;
        bool numbers_only;
    } const cases[] = {
        {"\x1b[%i%p1%d;%p2%dH", true},
        {"\x1b[%p1%s;%p2%dH", false},
        {"\x1b[%p1%10sH", false},
        {"\x1b[%p1%:-10.3sH", false},
        {"\x1b[3%p1%lm", false},
        {"\x1b[%p1%02d%%s", true},  // a percent sign, then a plain s
        {"\x1b[%?%p1%{8}%<%t3%p1%d%e38;5;%p1%d%;m", true},
        {"%'s'%c", true},           // the character s pushed, printed as one
        {"", true},
    };
    for (const Case& c : cases) EXPECT_EQ(TakesNumbersOnly(c.cap), c.numbers_only) << Printable(c.cap);
}

// A hostile or broken entry that reads a string parameter where a number is
// due is not used: its terminal gets the plain ANSI set.
TEST(TerminalCaps, AnEntryReadingStringsGetsThePlainAnsiSet)
{
    testing::TerminfoFixture fixture(testing::kHostileTerminals);
    ASSERT_TRUE(fixture.ok());
    const TerminalCaps ansi = AnsiTerminalCaps(true);
    for (const char* term : {"tv-hostile-cup", "tv-hostile-setaf"}) {
        SCOPED_TRACE(term);
        const Terminfo entry = LoadTerminfo(term);
        ASSERT_TRUE(entry.found);
        TerminalCaps caps;
        EXPECT_FALSE(MakeTerminalCaps(entry, TerminalSetting{true, false}, caps));
        EXPECT_EQ(Printable(caps.cup), Printable(ansi.cup));
        EXPECT_EQ(Printable(caps.setaf), Printable(ansi.setaf));
        EXPECT_EQ(caps.colors, 8);
        EXPECT_EQ(caps.smkx, "");
    }
    // The same entry but for the padding is a good one.
    TerminalCaps caps;
    EXPECT_TRUE(LoadTerminalCaps("tv-hostile-pad", true, caps));
    EXPECT_EQ(caps.colors, 256);
}

std::string Cap(const char* term, const char* name) { return std::string(TerminfoString(LoadTerminfo(term), name)); }

// Overwrite and insert look different wherever the terminal can show it:
// DECSCUSR inside tmux (it passes it on) and for the families known to take
// it whatever their entries say, the Linux console's own cursor sizes, else
// the entry's normal and very visible cursor. Where DECSCUSR is used the
// style in use is asked for; the shape given back when no answer comes is the
// entry's Se, else the terminal's own default where it is known (rxvt's
// steady block), else DECSCUSR 0.
TEST(TerminalCaps, CursorShapesForEachTerminal)
{
    struct Case {
        const char* term;
        bool inside_tmux;
        std::string underline;
        std::string half_block;
        std::string reset;
        bool asks_style;
    };
    const std::string underline = "\x1b[4 q";
    const std::string block = "\x1b[2 q";
    const std::string configured = "\x1b[0 q";
    const Case cases[] = {
        {"xterm-256color", false, underline, block, block, true},
        {"xterm", false, underline, block, block, true},
        {"tmux-256color", false, underline, block, block, true},
        {"tmux-256color", true, underline, block, block, true},
        {"screen", true, underline, block, configured, true},
        {"screen-256color", true, underline, block, configured, true},
        {"mlterm", false, underline, block, configured, true},  // no Ss either
        {"st-256color", false, underline, block, block, true},
        // rxvt-unicode does not answer the style request and its entry has no
        // Se: its own default, a steady block.
        {"rxvt-unicode", false, underline, block, block, true},
        {"rxvt-unicode-256color", false, underline, block, block, true},
        {"rxvt", false, underline, block, block, true},
        {"alacritty", false, underline, block, configured, true},  // its Se is DECSCUSR 0
        {"vte-256color", false, underline, block, "\x1b[1 q", true},
        {"konsole", false, underline, block, configured, true},
        {"xterm-kitty", false, underline, block, configured, true},  // known by its name alone
        {"foot", false, underline, block, configured, true},
        {"screen", false, Cap("screen", "cnorm"), Cap("screen", "cvvis"), "", false},
        {"screen-256color", false, Cap("screen-256color", "cnorm"), Cap("screen-256color", "cvvis"), "", false},
        {"linux", false, "\x1b[?2c", "\x1b[?4c", "\x1b[?0c", false},
        {"vt100", false, "", "", "", false},
        {"no-such-terminal", false, "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + (c.inside_tmux ? " inside tmux" : ""));
        TerminalCaps caps;
        MakeTerminalCaps(LoadTerminfo(c.term), TerminalSetting{true, c.inside_tmux}, caps);
        EXPECT_EQ(Printable(caps.cursor_underline), Printable(c.underline));
        EXPECT_EQ(Printable(caps.cursor_half_block), Printable(c.half_block));
        EXPECT_EQ(Printable(caps.cursor_shape_reset), Printable(c.reset));
        EXPECT_EQ(Printable(caps.cursor_style_request), c.asks_style ? "\\EP$q q\\E\\" : "");
        if (!c.half_block.empty()) {
            EXPECT_NE(caps.cursor_underline, caps.cursor_half_block) << "the two modes look alike";
        }
    }
}

TEST(TerminalCaps, LocaleDecidesUtf8AndIsLeftAlone)
{
    struct Case {
        const char* lc_all;
        bool utf8;
    };
    const Case cases[] = {{"C.UTF-8", true}, {"C", false}, {"POSIX", false}};
    const std::string before = setlocale(LC_CTYPE, nullptr);
    for (const Case& c : cases) {
        setenv("LC_ALL", c.lc_all, 1);
        EXPECT_EQ(LocaleIsUtf8(), c.utf8) << c.lc_all;
        EXPECT_EQ(setlocale(LC_CTYPE, nullptr), before);
    }
    unsetenv("LC_ALL");
}

// All 16 foregrounds on all 8 backgrounds, blinking and not, on terminals of
// 256, 88, 8 colours and without a terminfo entry.
class RenderColours : public ::testing::TestWithParam<const char*> {};

TEST_P(RenderColours, EveryAttributeShowsItsPcColours)
{
    const TerminalCaps caps = Caps(GetParam());
    Renderer renderer(caps);
    VirtualTerminal vt;
    TakeColoursOf(vt, caps);
    Cells cells;
    for (int a = 0; a < 256; ++a) cells.Set(a / 80 + 1, a % 80 + 1, static_cast<uint8_t>('A' + a % 26), a);
    vt.Feed(renderer.Show(cells.Frame()));
    ExpectScreenShowsOn(caps, vt, cells);

    // Drawn again in reverse order over the same terminal: every change of
    // attribute the other way round (blink off, bright to dark).
    for (int a = 0; a < 256; ++a) cells.Set(a / 80 + 1, a % 80 + 1, static_cast<uint8_t>('a' + a % 26), 255 - a);
    vt.Feed(renderer.Show(cells.Frame()));
    ExpectScreenShowsOn(caps, vt, cells);
}

INSTANTIATE_TEST_SUITE_P(Terminals, RenderColours,
                         ::testing::Values("xterm-256color", "xterm", "rxvt-unicode", "linux",
                                           "screen-256color", "vt100", "vt220", "no-such-terminal"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(Render, LightGreyOnBlackIsNeverTheDefaultColours)
{
    // A light-themed terminal must still show 7 on 0: every cell explicit, the
    // blanks included, and the terminal's whole area cleared to black.
    Renderer renderer(Caps("xterm-256color"));
    renderer.SetTerminalRows(30);
    VirtualTerminal vt(30, 100);
    vt.Feed("shell prompt text\r\n$ ");
    Cells cells;
    cells.Write(3, 5, "Hello", 0x07);
    vt.Feed(renderer.Show(cells.Frame()));
    for (int r = 1; r <= 30; ++r) {
        for (int c = 1; c <= 100; ++c) {
            ASSERT_EQ(vt.Cell(r, c).bg, 0) << r << "," << c;
            ASSERT_EQ(vt.Cell(r, c).ch, r == 3 && c >= 5 && c < 10 ? U"Hello"[c - 5] : U' ') << r << "," << c;
        }
    }
    EXPECT_EQ(PcAttributeOf(vt.Cell(3, 5)), 0x07);
}

TEST(Render, EveryCodeShowsItsGlyph)
{
    struct Case {
        const char* term;
        bool utf8;
    };
    const Case cases[] = {{"xterm-256color", true}, {"linux", true}, {"xterm-256color", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + (c.utf8 ? " UTF-8" : " ASCII"));
        const TerminalCaps caps = Caps(c.term, c.utf8);
        Renderer renderer(caps);
        VirtualTerminal vt;
        TakeColoursOf(vt, caps);
        Cells cells;
        for (int code = 0; code < 256; ++code) cells.Set(code / 64 * 2 + 1, code % 64 + 1, code, 0x1E);
        const std::string bytes = renderer.Show(cells.Frame());
        vt.Feed(bytes);
        ExpectScreenShows(vt, cells, c.utf8);
        if (!c.utf8) {
            for (const char ch : bytes) EXPECT_LT(static_cast<unsigned char>(ch), 0x80);
        }
    }
}

TEST(Render, CursorMarkVisibilityShapeAndPlace)
{
    struct Step {
        bool shown;
        CursorShape shape;
        int row;
        int column;
        int vt_row;  // where the mark shows
        int vt_column;
        CursorLook vt_shape;
    };
    const Step steps[] = {
        {false, CursorShape::Underline, 1, 1, 0, 0, CursorLook::Block},
        {true, CursorShape::Underline, 5, 10, 5, 10, CursorLook::Underline},
        {true, CursorShape::HalfBlock, 5, 11, 5, 11, CursorLook::Block},
        {true, CursorShape::HalfBlock, 12, 81, 12, 80, CursorLook::Block},  // column 81
        {false, CursorShape::HalfBlock, 12, 81, 0, 0, CursorLook::Block},
        {true, CursorShape::Underline, 25, 80, 25, 80, CursorLook::Underline},
        {true, CursorShape::Underline, 25, 81, 25, 80, CursorLook::Underline},
    };
    for (const char* term : {"xterm-256color", "xterm", "tmux-256color"}) {
        SCOPED_TRACE(term);
        Renderer renderer(Caps(term));
        VirtualTerminal vt;
        Cells cells;
        for (const Step& s : steps) {
            SCOPED_TRACE(::testing::Message() << s.row << "," << s.column << (s.shown ? " shown" : " hidden"));
            DisplayFrame frame = cells.Frame(s.shown, s.row, s.column);
            frame.cursor_shape = s.shape;
            vt.Feed(renderer.Show(frame));
            EXPECT_EQ(vt.Cursor().visible, s.shown);
            if (s.shown) {
                EXPECT_EQ(vt.Cursor().row, s.vt_row);
                EXPECT_EQ(vt.Cursor().column, s.vt_column);
                EXPECT_EQ(vt.Cursor().shape, s.vt_shape);
            }
            // Nothing changed, nothing sent.
            EXPECT_EQ(renderer.Show(frame), "");
        }
    }
}

TEST(Render, LinuxConsoleCursorSizes)
{
    Renderer renderer(Caps("linux"));
    Cells cells;
    DisplayFrame frame = cells.Frame(true, 3, 3);
    frame.cursor_shape = CursorShape::Underline;
    const std::string underline = renderer.Show(frame);
    EXPECT_NE(underline.find("\x1b[?25h"), std::string::npos);
    EXPECT_EQ(underline.substr(underline.size() - 5), "\x1b[?2c");
    frame.cursor_shape = CursorShape::HalfBlock;
    EXPECT_EQ(renderer.Show(frame), "\x1b[?4c");
    frame.cursor_shown = false;
    EXPECT_EQ(renderer.Show(frame), Caps("linux").civis);
    // Shown again: the size comes back after cnorm, which resets it.
    frame.cursor_shown = true;
    const std::string again = renderer.Show(frame);
    EXPECT_EQ(again.substr(again.size() - 5), "\x1b[?4c");
    // No DECSCUSR on the Linux console.
    EXPECT_EQ(underline.find(" q"), std::string::npos);
}

TEST(Render, ChangesCostOnlyTheirOwnBytes)
{
    const TerminalCaps caps = Caps("xterm-256color");
    Renderer renderer(caps);
    VirtualTerminal vt;
    Cells cells;
    vt.Feed(renderer.Show(cells.Frame()));
    cells.Write(5, 3, "Name? ", 0x0E);  // the prompt, drawn as a change
    vt.Feed(renderer.Show(cells.Frame(true, 5, 9)));

    struct Step {
        const char* what;
        int row, column;
        uint8_t code, attribute;
        int cursor_row, cursor_column;
        size_t most_bytes;
    };
    const Step steps[] = {
        {"typed character echoed at the cursor", 5, 9, 'J', 0x0E, 5, 10, 1},
        {"the next one", 5, 10, 'o', 0x0E, 5, 11, 1},
        {"a character of two bytes", 5, 11, 0x82, 0x0E, 5, 12, 2},
        {"backspace: the cell blank, the cursor back", 5, 11, ' ', 0x0E, 5, 11, 3},
        {"left", 5, 10, 'o', 0x0E, 5, 10, 1},
        {"right: the cell written again", 5, 10, 'o', 0x0E, 5, 11, 1},
        {"a word left", 5, 10, 'o', 0x0E, 5, 6, 4},
        {"a word right", 5, 10, 'o', 0x0E, 5, 11, 4},
        {"a cell elsewhere, same colours", 20, 40, 'X', 0x0E, 5, 11, 17},
        {"a cell elsewhere in another colour", 10, 70, 'Y', 0x4F, 5, 11, 27},
        {"blinking", 11, 1, 'Z', 0x8F, 5, 11, 31},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        cells.Set(s.row, s.column, s.code, s.attribute);
        const std::string bytes = renderer.Show(cells.Frame(true, s.cursor_row, s.cursor_column));
        EXPECT_LE(bytes.size(), s.most_bytes) << ::testing::PrintToString(bytes);
        vt.Feed(bytes);
        ExpectScreenShows(vt, cells);
        EXPECT_EQ(vt.Cursor().row, s.cursor_row);
        EXPECT_EQ(vt.Cursor().column, s.cursor_column);
    }
}

// A screen cleared in one attribute is drawn with the terminal's own clear
// where its erase leaves blanks that look like the screen's (in the pen where
// it erases in the pen; plain on a terminal without colours), and as cells
// elsewhere; the next picture on it is exact either way.
TEST(Render, ClearedScreenComesFromTheTerminalsClear)
{
    // libvterm erases in the pen like every bce terminal: the cost of the
    // cleared screen shows whether the clear was trusted.
    struct Case {
        const char* term;
        size_t least_bytes;  // for the cleared screen
        size_t most_bytes;
    } const cases[] = {{"xterm-256color", 0, 40}, {"linux", 0, 40},  {"tmux-256color", 0, 40},
                       {"vt100", 0, 40},          {"vt220", 0, 40}, {"screen-256color", 2000, 2000 * 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        const TerminalCaps caps = Caps(c.term);
        Renderer renderer(caps);
        VirtualTerminal vt;
        TakeColoursOf(vt, caps);
        Cells cells;
        cells.Scatter(99);
        cells.Write(24, 1, std::string(80, ' '), 0x07);  // light grey on black, not the terminal's own colours
        vt.Feed(renderer.Show(cells.Frame()));
        ExpectScreenShowsOn(caps, vt, cells);
        cells.Fill(' ', 0x8F);  // cleared after the colour was set to blinking white
        const std::string cleared = renderer.Show(cells.Frame());
        EXPECT_GE(cleared.size(), c.least_bytes);
        EXPECT_LE(cleared.size(), c.most_bytes);
        vt.Feed(cleared);
        ExpectScreenShowsOn(caps, vt, cells);
        cells.Write(5, 3, "Enter the date", 0x0E);
        cells.Write(22, 1, std::string(80, '\xcd'), 0x1F);
        cells.Write(23, 1, std::string(80, ' '), 0x70);  // blanks in a colour of their own
        vt.Feed(renderer.Show(cells.Frame(true, 5, 20)));
        ExpectScreenShowsOn(caps, vt, cells);
        EXPECT_EQ(vt.Cursor().row, 5);
        EXPECT_EQ(vt.Cursor().column, 20);
    }
}

TEST(Render, RowsThatFillColumn80DoNotWrapOrScroll)
{
    // Writing column 80 leaves the terminal waiting to wrap; writing on
    // without placing the cursor would shift everything, at row 25 scroll.
    Renderer renderer(Caps("xterm-256color"));
    VirtualTerminal vt;
    Cells cells;
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) cells.Set(r, c, static_cast<uint8_t>('A' + (r + c) % 26), 0x07);
    vt.Feed(renderer.Show(cells.Frame(true, 25, 81)));
    ExpectScreenShows(vt, cells);
    EXPECT_EQ(vt.Cursor().row, 25);
    EXPECT_EQ(vt.Cursor().column, 80);

    // Changes that run over a row end, then the mark at row 25 again.
    cells.Set(10, 80, '1', 0x07);
    cells.Set(11, 1, '2', 0x07);
    cells.Set(25, 80, '3', 0x07);
    vt.Feed(renderer.Show(cells.Frame(true, 25, 81)));
    ExpectScreenShows(vt, cells);
    EXPECT_EQ(vt.Cursor().column, 80);
}

TEST(Render, ScrollHintKeepsWhatTheModelDoesNotHold)
{
    struct Case {
        const char* term;
        int terminal_rows;
        int scrolls;
    };
    const Case cases[] = {{"xterm-256color", 25, 1}, {"xterm-256color", 25, 3}, {"xterm-256color", 30, 1},
                          {"xterm-256color", 30, 23}, {"vt100", 25, 3}, {"vt100", 30, 23}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.term << ", " << k.terminal_rows << " rows, " << k.scrolls << " scrolls");
        Renderer renderer(Caps(k.term));
        renderer.SetTerminalRows(k.terminal_rows);
        VirtualTerminal vt(k.terminal_rows, 80);
        Cells cells;
        for (int r = 1; r <= 25; ++r) cells.Write(r, 1, "row " + std::to_string(r), 0x07);
        DisplayFrame frame = cells.Frame();
        vt.Feed(renderer.Show(frame));

        // A command writes on row 20 behind the model's back; the model takes
        // the display as it is.
        vt.Feed("\x1b[20;30Hrequest id is 7");
        renderer.Adopt(frame);

        for (int i = 0; i < k.scrolls; ++i) cells.ScrollText(0x07);
        cells.Write(24, 1, "new line", 0x07);
        frame = cells.Frame();
        frame.scrolls = static_cast<uint32_t>(k.scrolls);
        const std::string bytes = renderer.Show(frame);
        vt.Feed(bytes);

        const int moved_to = 20 - k.scrolls;
        if (moved_to >= 1) {
            EXPECT_EQ(vt.RowText(moved_to).substr(29, 15), "request id is 7");
        }
        for (int r = 1; r <= 24; ++r) {
            if (r == moved_to) continue;
            const std::string want = r == 24 ? "new line" : r + k.scrolls <= 24 ? "row " + std::to_string(r + k.scrolls) : "";
            EXPECT_EQ(vt.RowText(r), want + std::string(80 - want.size(), ' ')) << "row " << r;
        }
        EXPECT_EQ(vt.RowText(25).substr(0, 7), "row 25 ");
        EXPECT_LT(bytes.size(), 80u + 20u * static_cast<size_t>(k.scrolls));

        // The scroll region is the whole terminal again: a line feed on its
        // last row scrolls row 1 away.
        vt.Feed("\x1b[" + std::to_string(k.terminal_rows) + ";1H\n");
        EXPECT_EQ(vt.RowText(24).substr(0, 7), "row 25 ");
    }
}

TEST(Render, ManyScrollsRedrawTheTextArea)
{
    Renderer renderer(Caps("xterm-256color"));
    VirtualTerminal vt;
    Cells cells;
    cells.Write(25, 1, "bottom", 0x07);
    DisplayFrame frame = cells.Frame();
    vt.Feed(renderer.Show(frame));
    vt.Feed("\x1b[10;1Hforeign text");
    renderer.Adopt(frame);
    for (int i = 0; i < 30; ++i) cells.ScrollText(0x07);
    cells.Write(24, 1, "last", 0x07);
    frame = cells.Frame();
    frame.scrolls = 30;
    vt.Feed(renderer.Show(frame));
    ExpectScreenShows(vt, cells);
}

TEST(Render, RepaintDrawsEverythingAfresh)
{
    Renderer renderer(Caps("xterm-256color"));
    VirtualTerminal vt;
    Cells cells;
    cells.Write(2, 2, "kept", 0x1F);
    vt.Feed(renderer.Show(cells.Frame(true, 2, 6)));
    vt.Feed("\x1b[m\x1b[?25l\x1b[5;5Hgarbage\x1b[2;2Hxx");  // a job-control stop in between
    vt.Feed(renderer.Repaint(cells.Frame(true, 2, 6)));
    ExpectScreenShows(vt, cells);
    EXPECT_TRUE(vt.Cursor().visible);
    EXPECT_EQ(vt.Cursor().row, 2);
    EXPECT_EQ(vt.Cursor().column, 6);
}

TEST(Render, WholeScreenForTheImageTool)
{
    for (const char* term : {"xterm-256color", "xterm"}) {
        SCOPED_TRACE(term);
        const TerminalCaps caps = Caps(term);
        Cells cells;
        cells.Scatter(12345);
        VirtualTerminal vt;
        TakeColoursOf(vt, caps);
        vt.Feed("\x1b[47m\x1b[2J");  // whatever was there before
        const std::string bytes = RenderWholeScreen(caps, cells.bytes.data());
        vt.Feed(bytes);
        ExpectScreenShows(vt, cells);
        EXPECT_EQ(bytes.substr(bytes.size() - caps.sgr0.size()), caps.sgr0);
    }
}

TEST(Render, RestoreBytesGiveTheTerminalBack)
{
    for (const char* term : {"xterm-256color", "xterm", "no-such-terminal"}) {
        SCOPED_TRACE(term);
        const TerminalCaps caps = Caps(term);
        Renderer renderer(caps);
        VirtualTerminal vt(30, 90);
        renderer.SetTerminalRows(30);
        Cells cells;
        DisplayFrame frame = cells.Frame(true, 10, 5);
        frame.cursor_shape = CursorShape::HalfBlock;
        vt.Feed(renderer.Show(frame));
        vt.Feed("\x1b[1;24r\x1b[10;5H\x1b[?25l");  // a scroll region left set, cursor hidden

        vt.Feed(RestoreBytes(caps, 30));
        EXPECT_TRUE(vt.Cursor().visible);
        EXPECT_EQ(vt.Cursor().row, 10);
        EXPECT_EQ(vt.Cursor().column, 5);
        vt.Feed("x");
        EXPECT_EQ(vt.Cell(10, 5).fg, -1);  // default colours again
        EXPECT_EQ(vt.Cell(10, 5).bg, -1);
        vt.Feed("\x1b[1;1Htop\x1b[30;1H\n");
        EXPECT_NE(vt.RowText(1).substr(0, 3), "top");  // the whole terminal scrolls

        vt.Feed(RestoreBytes(caps, 30, 12, 81));
        EXPECT_EQ(vt.Cursor().row, 12);
        EXPECT_EQ(vt.Cursor().column, 80);
    }
}

}  // namespace
}  // namespace talvorin
