// The console on a real terminal: the console demo run in a pseudo-terminal
// and looked at through libvterm. The picture must be cell-exact (PC glyphs,
// colours, blink), and a small change costs few bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/charset.h"
#include "console/display.h"
#include "programs/console_demo_layout.h"
#include "support/pty_harness.h"

namespace talvorin::testing {
namespace {

using namespace demo;

PtyOptions DemoOptions() { return PtyOptions::Run({ProgramPath("console_demo")}); }

// Every cell against the demo's layout; the first few differences are reported.
std::vector<std::string> Differences(const PtyHarness& pty, int key_count = 0, const char* keys = "")
{
    std::vector<std::string> out;
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            DemoCell want = TestScreenCell(row, column);
            if (row == kKeyRow && column <= key_count)
                want = {static_cast<uint8_t>(keys[column - 1]), kKeyAttribute};
            const ScreenCell got = pty.Cell(row, column);
            if (LooksLikePcCell(got, want.code, want.attribute)) continue;
            char text[200];
            std::snprintf(text, sizeof text,
                          "row %d column %d: want code %d attribute %#04x, got U+%04X fg %d bg %d blink %d bold %d",
                          row, column, want.code, want.attribute, static_cast<unsigned>(got.ch), got.fg, got.bg,
                          got.blink, got.bold);
            out.push_back(text);
        }
    }
    return out;
}

std::string FirstOf(const std::vector<std::string>& differences)
{
    std::string text;
    for (size_t i = 0; i < differences.size() && i < 8; ++i) text += differences[i] + "\n";
    return text;
}

TEST(ConsoleFoundation, TestScreenIsCellExact)
{
    PtyHarness pty;
    ASSERT_TRUE(pty.Start(DemoOptions()));
    EXPECT_TRUE(pty.WaitUntil([&] { return Differences(pty).empty(); }, "the test screen"))
        << FirstOf(Differences(pty)) << pty.Dump();

    // A few glyphs named outright, so that the table and the terminal agree with the PC.
    const std::pair<int, const char*> glyphs[] = {{1, "☺"}, {3, "♥"}, {13, "♪"}, {27, "←"}, {32, "⌂"}};
    for (const auto& [column, glyph] : glyphs)
        EXPECT_EQ(pty.Cell(kControlGlyphRow, column).Utf8(), glyph) << "column " << column;
    EXPECT_TRUE(pty.terminal().TextAt(kBlockGlyphRow, 1, "░▒▓│┤"));
    EXPECT_TRUE(pty.terminal().TextAt(kBlockGlyphRow, 44, "█▄▌▐▀"));
    // Colours as the palette indices of a 256-colour terminal: yellow on blue, blinking.
    const ScreenCell yellow = pty.Cell(2, 31);
    EXPECT_EQ(yellow.fg, 11);
    EXPECT_EQ(yellow.bg, 4);
    EXPECT_TRUE(yellow.blink);
    EXPECT_FALSE(pty.Cell(2, 15).blink);
}

TEST(ConsoleFoundation, SmallChangeSendsFewBytes)
{
    PtyHarness pty;
    ASSERT_TRUE(pty.Start(DemoOptions()));
    ASSERT_TRUE(pty.WaitUntil([&] { return Differences(pty).empty(); }, "the test screen"));
    const size_t whole_screen = pty.Output().size();
    const size_t mark = pty.Mark();
    pty.Send("x");  // one cell changes, and the cursor appears as the underline
    // The cursor is the last thing a frame sends.
    ASSERT_TRUE(pty.WaitUntil(
        [&] { return pty.Cell(kKeyRow, 1).ch == U'x' && pty.Cursor().visible && pty.Cursor().shape == CursorLook::Underline; },
        "x on the key row and the underline cursor"));
    const std::string change = pty.OutputSince(mark);
    EXPECT_LT(change.size(), 64u) << Printable(change);
    EXPECT_GT(whole_screen, 2000u);
    EXPECT_TRUE(Differences(pty, 1, "x").empty()) << FirstOf(Differences(pty, 1, "x"));
}

}  // namespace
}  // namespace talvorin::testing
