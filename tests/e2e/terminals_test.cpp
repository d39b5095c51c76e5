// The program on each kind of terminal a shop has (xterm-like emulators,
// tmux and screen, the Linux console, the old DEC terminals): what the
// operator sees is the screen in its glyphs, with no control text in between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/charset.h"
#include "support/intake_session.h"

namespace talvorin::testing {
namespace {

const char* const kTerminals[] = {"vt100",          "vt102", "screen", "screen-256color", "tmux-256color",
                                  "linux",          "xterm", "xterm-256color"};

// The cells whose glyph is not the image's (colours aside: vt100 has none).
std::vector<std::string> GlyphDifferences(const PtyHarness& pty, const CellBuffer& cells, const CellFilter& skip)
{
    std::vector<std::string> out;
    for (int row = 1; row <= 25 && out.size() < 8; ++row) {
        for (int column = 1; column <= 80 && out.size() < 8; ++column) {
            if (skip(row, column)) continue;
            const uint8_t code = cells[2 * ((row - 1) * 80 + column - 1)];
            const char32_t want = code == 0 || code == 0xFF ? U' ' : PcGlyph(code);
            const ScreenCell got = pty.Cell(row, column);
            if (got.ch == want) continue;
            out.push_back("row " + std::to_string(row) + " column " + std::to_string(column) + ": code " +
                          std::to_string(code) + " shows " + got.Utf8());
        }
    }
    return out;
}

class Terminals : public ::testing::TestWithParam<const char*> {};

TEST_P(Terminals, WholeRunShowsTheScreenAndNoControlText)
{
    IntakeFolder folder;
    IntakeSession run(folder);
    ASSERT_TRUE(run.Start(run.Options().Env("TERM", GetParam())));
    ASSERT_TRUE(run.WaitForTitle());
    ASSERT_TRUE(run.pty.WaitForQuiet(100));
    const auto notice = [](int row, int column) {
        return row == kTitleRow && column >= kTitleColumn && column < kTitleColumn + 16;
    };
    std::vector<std::string> wrong = GlyphDifferences(run.pty, ImageSourceCells("BEGIN"), notice);
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong) << run.pty.Dump();
    for (int column = kTitleColumn; column < kTitleColumn + 16; ++column)
        EXPECT_TRUE(run.pty.Cell(kTitleRow, column).blink) << "column " << column;

    ASSERT_TRUE(run.PassTitle());
    ASSERT_TRUE(run.FillForm({"12-15-92", "Jos\xc3\xa9 Mu\xc3\xb1oz", "Gold ring", "75"}));
    const auto answers = [](int row, int column) {
        return (row >= kDateQuestion.row && row <= kAmountQuestion.row && column >= kDateQuestion.column) ||
               row == kConfirmationRow;
    };
    wrong = GlyphDifferences(run.pty, ImageSourceCells("TALVORIN"), answers);
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong) << run.pty.Dump();
    EXPECT_TRUE(run.pty.WaitForText(kCustomerQuestion.row, kCustomerQuestion.AnswerColumn(), "José Muñoz"));
    ASSERT_TRUE(run.PassConfirmation());
    ASSERT_TRUE(run.FinishWithoutPrint());

    EXPECT_EQ(folder.Log(), IntakeRecord({"12-15-92", "Jos\x82 Mu\xa4oz", "Gold ring", "75"}));
    const std::string& output = run.pty.Output();
    const size_t padding = output.find("$<");
    EXPECT_EQ(padding, std::string::npos) << Printable(output.substr(padding == std::string::npos ? 0 : padding, 60));
    EXPECT_TRUE(TerminalGivenBack(run.pty));
}

// Ins switches between overwrite (underline) and insert (half block); each
// terminal is sent what shows the difference on it.
TEST(TypingModes, InsertAndOverwriteLookDifferent)
{
    struct Case {
        const char* term;
        bool inside_tmux;
        std::string insert;     // sent at Ins
        std::string overwrite;  // sent at Ins again
        bool vterm_shows;       // libvterm understands it: its cursor changes too
    } const cases[] = {
        {"screen", true, "\x1b[2 q", "\x1b[4 q", true},
        {"screen-256color", true, "\x1b[2 q", "\x1b[4 q", true},
        {"tmux-256color", true, "\x1b[2 q", "\x1b[4 q", true},
        {"xterm-256color", false, "\x1b[2 q", "\x1b[4 q", true},
        {"screen", false, "\x1b[34l", "\x1b[34h", false},
        {"screen-256color", false, "\x1b[34l", "\x1b[34h", false},
        {"linux", false, "\x1b[?4c", "\x1b[?2c", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + (c.inside_tmux ? " inside tmux" : ""));
        IntakeFolder folder;
        IntakeSession run(folder);
        PtyOptions options = run.Options().Env("TERM", c.term);
        if (c.inside_tmux) options.Env("TMUX", "/tmp/tmux-1000/default,4242,0");
        else options.Unset("TMUX");
        ASSERT_TRUE(run.Start(options));
        ASSERT_TRUE(run.PassTitle());
        struct Press {
            const std::string& sent;
            CursorLook look;
        } const presses[] = {{c.insert, CursorLook::Block}, {c.overwrite, CursorLook::Underline}};
        for (const Press& press : presses) {
            const size_t mark = run.pty.Mark();
            run.pty.Send("\x1b[2~");
            ASSERT_TRUE(run.pty.WaitUntil(
                [&] { return run.pty.OutputSince(mark).find(press.sent) != std::string::npos; },
                "the cursor shape " + Printable(press.sent)));
            if (c.vterm_shows) {
                ASSERT_TRUE(
                    run.pty.WaitUntil([&] { return run.pty.Cursor().shape == press.look; }, "the cursor's look"));
            }
        }
    }
}

std::string TermName(const ::testing::TestParamInfo<const char*>& param)
{
    std::string name = param.param;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EachTerm, Terminals, ::testing::ValuesIn(kTerminals), TermName);

}  // namespace
}  // namespace talvorin::testing
