// The two screen images as the program shows them, cell by cell against
// their text sources: every glyph in the PC character set, its colours and
// its blink, with only the program's own writing on top.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/intake_session.h"

namespace talvorin::testing {
namespace {

constexpr int kBrightWhiteBlinking = 0x8F;
constexpr int kYellow = 0x0E;

std::string Listed(const std::vector<std::string>& differences)
{
    std::string text;
    for (const std::string& line : differences) text += line + "\n";
    return text;
}

// The cells of `text` at (row, column) show it in `attribute`.
void ExpectWritten(const PtyHarness& pty, int row, int column, std::string_view text, int attribute)
{
    EXPECT_TRUE(pty.terminal().TextAt(row, column, text)) << pty.Dump();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') continue;  // a blank shows no foreground
        const int c = column + static_cast<int>(i);
        EXPECT_EQ(PcAttributeOf(pty.Cell(row, c)), attribute) << "row " << row << " column " << c;
    }
}

class ScreenImages : public IntakeTest {};

TEST_F(ScreenImages, TitleScreenIsItsSourceWithPleaseWaitOnRow23)
{
    const CellBuffer title = ImageSourceCells("BEGIN");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(session.WaitForTitle());
    const int wait_end = kTitleColumn + static_cast<int>(kPleaseWait.size());
    const auto please_wait = [&](int row, int column) {
        return row == kTitleRow && column >= kTitleColumn && column < wait_end;
    };
    EXPECT_TRUE(pty().WaitUntil([&] { return ScreenDifferences(pty(), title, please_wait, 1).empty(); }, "the title"))
        << Listed(ScreenDifferences(pty(), title, please_wait, 20)) << pty().Dump();
    ExpectWritten(pty(), kTitleRow, kTitleColumn, kPleaseWait, kBrightWhiteBlinking);
    EXPECT_FALSE(pty().Cursor().visible) << "the cursor is shown during the pause";
}

TEST_F(ScreenImages, EntryFormIsItsSourceWithOnlyTheDateQuestionOnIt)
{
    const CellBuffer form = ImageSourceCells("TALVORIN");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PassTitle());  // with a key that types nothing
    const std::string question = std::string(kDateQuestion.prompt) + "? ";
    const auto date_question = [&](int row, int column) {
        return row == kDateQuestion.row && column >= kDateQuestion.column && column < kDateQuestion.AnswerColumn();
    };
    EXPECT_TRUE(pty().WaitUntil([&] { return ScreenDifferences(pty(), form, date_question, 1).empty(); }, "the form"))
        << Listed(ScreenDifferences(pty(), form, date_question, 20)) << pty().Dump();
    ExpectWritten(pty(), kDateQuestion.row, kDateQuestion.column, question, kYellow);
    const CursorState cursor = pty().Cursor();
    EXPECT_TRUE(cursor.visible);
    EXPECT_EQ(cursor.shape, CursorLook::Underline) << CursorLookName(cursor.shape);
    EXPECT_EQ(cursor.row, kDateQuestion.row);
    EXPECT_EQ(cursor.column, kDateQuestion.AnswerColumn());
}

}  // namespace
}  // namespace talvorin::testing
