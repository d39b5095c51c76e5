// The console on a real terminal: the console demo run in a pseudo-terminal
// and looked at through libvterm. The picture must be cell-exact (PC glyphs,
// colours, blink), the cursor must show both shapes, the terminal must be
// given back as found, a small terminal gets a notice, and small changes
// cost few bytes.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/charset.h"
#include "terminal/session.h"
#include "programs/console_demo_layout.h"
#include "support/pty_harness.h"

namespace talvorin::testing {
namespace {

using namespace demo;

PtyOptions DemoOptions() { return PtyOptions::Run({ProgramPath("console_demo")}); }

bool WaitForDemo(PtyHarness& pty) { return pty.WaitForText(kLabelRow, 1, kLabel); }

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
    ASSERT_TRUE(WaitForDemo(pty));
    ASSERT_TRUE(pty.WaitForQuiet());
    const std::vector<std::string> differences = Differences(pty);
    EXPECT_TRUE(differences.empty()) << differences.size() << " cells differ, among them:\n"
                                     << FirstOf(differences) << pty.Dump();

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

TEST(ConsoleFoundation, CursorHiddenThenBothShapes)
{
    struct Step {
        const char* key;
        bool visible;
        CursorLook shape;
    };
    // Before any key the cursor is hidden; then underline (overwrite), then the
    // half block (insert), which a terminal without scan lines shows as a block.
    const Step steps[] = {
        {"", false, CursorLook::Block},
        {"a", true, CursorLook::Underline},
        {"b", true, CursorLook::Block},
    };
    PtyHarness pty;
    ASSERT_TRUE(pty.Start(DemoOptions()));
    ASSERT_TRUE(WaitForDemo(pty));
    std::string typed;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string("after key \"") + step.key + "\"");
        typed += step.key;
        pty.Send(step.key);
        const int column = static_cast<int>(typed.size());
        ASSERT_TRUE(pty.WaitUntil([&] { return column == 0 || pty.Cell(kKeyRow, column).ch == U'a' + column - 1; },
                                  "the key on the key row"));
        ASSERT_TRUE(pty.WaitForQuiet(100));
        const CursorState cursor = pty.Cursor();
        EXPECT_EQ(cursor.visible, step.visible);
        if (step.visible) {
            EXPECT_EQ(cursor.shape, step.shape);
            EXPECT_EQ(cursor.row, kCursorRow);
            EXPECT_EQ(cursor.column, kCursorColumn);
        }
        EXPECT_EQ(PcAttributeOf(pty.Cell(kKeyRow, 1)), column > 0 ? kKeyAttribute : kStartAttribute);
    }
    const std::string output = pty.Output();
    EXPECT_NE(output.find("\x1b[4 q"), std::string::npos) << Printable(output.substr(output.size() - 200));
    pty.Send("c");
    EXPECT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
}

TEST(ConsoleFoundation, SmallChangeSendsFewBytes)
{
    PtyHarness pty;
    ASSERT_TRUE(pty.Start(DemoOptions()));
    ASSERT_TRUE(WaitForDemo(pty));
    ASSERT_TRUE(pty.WaitForQuiet(100));
    const size_t whole_screen = pty.Output().size();
    const size_t mark = pty.Mark();
    pty.Send("x");  // one cell changes, and the cursor appears as the underline
    ASSERT_TRUE(pty.WaitUntil([&] { return pty.Cell(kKeyRow, 1).ch == U'x'; }, "x on the key row"));
    ASSERT_TRUE(pty.WaitForQuiet(100));
    const std::string change = pty.OutputSince(mark);
    EXPECT_LT(change.size(), 64u) << Printable(change);
    EXPECT_GT(whole_screen, 2000u);
    EXPECT_TRUE(Differences(pty, 1, "x").empty()) << FirstOf(Differences(pty, 1, "x"));
}

// The terminal as the program found it: the same modes, the cursor shown,
// no alternate screen, and the picture left standing.
void ExpectTerminalGivenBack(const PtyHarness& pty, int key_count, const char* keys)
{
    EXPECT_TRUE(SameModes(pty.SlaveModes(), pty.StartModes()))
        << "now " << DescribeModes(pty.SlaveModes()) << "\nat start " << DescribeModes(pty.StartModes());
    EXPECT_TRUE(pty.Cursor().visible);
    EXPECT_FALSE(UsesAlternateScreen(pty.Output()));
    EXPECT_EQ(pty.terminal().alternate_screen_entries(), 0);
    EXPECT_TRUE(Differences(pty, key_count, keys).empty()) << FirstOf(Differences(pty, key_count, keys));
}

TEST(ConsoleFoundation, TerminalGivenBackAtTheNormalEnd)
{
    PtyHarness pty;
    ASSERT_TRUE(pty.Start(DemoOptions()));
    ASSERT_TRUE(WaitForDemo(pty));
    const termios raw = pty.SlaveModes();
    EXPECT_FALSE(SameModes(raw, pty.StartModes())) << "the demo runs the terminal in raw mode";
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    pty.Send("1");
    pty.Send("2");
    pty.Send("3");
    ASSERT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
    ExpectTerminalGivenBack(pty, 3, "123");
    const CursorState cursor = pty.Cursor();
    EXPECT_EQ(cursor.row, kCursorRow);
    EXPECT_EQ(cursor.column, kCursorColumn);
    EXPECT_EQ(cursor.shape, CursorLook::Block);  // the terminal's own shape again
}

TEST(ConsoleFoundation, TerminalGivenBackWhenEndedFromOutside)
{
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        PtyHarness pty;
        ASSERT_TRUE(pty.Start(DemoOptions()));
        ASSERT_TRUE(WaitForDemo(pty));
        pty.Send("u");  // the underline is up when the signal comes
        ASSERT_TRUE(pty.WaitUntil([&] { return pty.Cursor().visible; }, "the cursor shown"));
        pty.SendSignal(sig);
        ASSERT_EQ(pty.WaitForExit(), ExitStatus::Signal(sig));
        ExpectTerminalGivenBack(pty, 1, "u");
        EXPECT_EQ(pty.Cursor().shape, CursorLook::Block);
    }
}

TEST(ConsoleFoundation, SmallTerminalShowsANoticeUntilEnlarged)
{
    struct Case {
        int rows, columns;
        bool start_small;  // else the terminal shrinks while the demo runs
    };
    const Case cases[] = {{24, 80, true}, {25, 79, true}, {20, 79, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) +
                     (c.start_small ? " from the start" : " after the start"));
        PtyHarness pty;
        ASSERT_TRUE(pty.Start(DemoOptions().Size(c.start_small ? c.rows : 25, c.start_small ? c.columns : 80)));
        if (!c.start_small) {
            ASSERT_TRUE(WaitForDemo(pty));
            pty.Send("a");  // the underline is up
            ASSERT_TRUE(pty.WaitUntil([&] { return pty.Cursor().visible; }, "the cursor shown"));
            pty.Resize(c.rows, c.columns);
        }
        const std::string notice = TooSmallNotice(c.columns, c.rows);
        ASSERT_TRUE(pty.WaitForText(1, 1, notice));
        ASSERT_TRUE(pty.WaitForQuiet(100));
        // One line, and nothing of the picture around it.
        std::string rest = pty.ScreenText().substr(notice.size());
        EXPECT_EQ(rest.find_first_not_of('\n'), std::string::npos) << pty.Dump();

        pty.Resize(25, 80);
        ASSERT_TRUE(WaitForDemo(pty));
        ASSERT_TRUE(pty.WaitForQuiet(100));
        const int keys = c.start_small ? 0 : 1;
        EXPECT_TRUE(Differences(pty, keys, "a").empty()) << FirstOf(Differences(pty, keys, "a")) << pty.Dump();
        const CursorState cursor = pty.Cursor();
        EXPECT_EQ(cursor.visible, !c.start_small);
        if (!c.start_small) {
            EXPECT_EQ(cursor.shape, CursorLook::Underline);
            EXPECT_EQ(cursor.row, kCursorRow);
            EXPECT_EQ(cursor.column, kCursorColumn);
        }
    }
}

}  // namespace
}  // namespace talvorin::testing
