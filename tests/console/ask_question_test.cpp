// Asking a question: prompt, answer, line end, "Redo from start" and the break.
#include <gtest/gtest.h>

#include <string>

#include "console/ask_question.h"
#include "support/console_fakes.h"
#include "support/test_keys.h"

namespace talvorin {
namespace {

using testing::AttributeAt;
using testing::MakeConsole;
using testing::RecordingDisplay;
using testing::RowChars;
using testing::ScreenChars;
using testing::ScriptedKeyboard;
using namespace test_keys;


// Rows 1 to 24 full of dots, so that untouched cells can be told apart.
void DotScreen(Console& console)
{
    for (int r = 1; r <= 24; ++r) {
        console.screen.row = r;
        console.screen.column = 1;
        // Fills the row to its last column. On row 24 this must not scroll the area, because the
        // scroll counts expected in RedoFromStartLayout include whatever happens here.
        PrintText(console, std::string(80, '.'));
    }
}

std::string Dots(size_t count) { return std::string(count, '.'); }

TEST(AskQuestion, PromptAnswerAndLineEndInTheCurrentColour)
{
    ScriptedKeyboard keyboard("Bob");
    keyboard.Type(kEnter);
    RecordingDisplay display;
    Console console = MakeConsole(&keyboard, &display);
    DotScreen(console);
    MoveCursor(console, 5, 3);
    // Set after the dots, which keep attribute 0x07. So 0x0E in columns 3 to 11 covers just the
    // nine characters of "Name? Bob", and column 12 shows where the colour stops.
    SetForeground(console, 14);
    EXPECT_EQ(AskQuestion(console, "Name"), "Bob");
    EXPECT_EQ(RowChars(console.screen, 5), ".." "Name? Bob" + Dots(69));
    for (int c = 3; c <= 11; ++c) EXPECT_EQ(AttributeAt(console.screen, 5, c), 0x0E) << c;
    EXPECT_EQ(AttributeAt(console.screen, 5, 12), 0x07);
    EXPECT_EQ(console.screen.row, 6);
    EXPECT_EQ(console.screen.column, 1);
    EXPECT_FALSE(console.screen.echo);
    EXPECT_FALSE(display.last().cursor_shown);
    EXPECT_EQ(display.last().cells, console.screen.cells);
}

// After a rejected answer the row passed over keeps what it showed, the
// message stands on the row after it and the question comes again below; at
// the bottom of the text area every line end scrolls, the new rows blank.
TEST(AskQuestion, RedoFromStartLayout)
{
    // Asked on row 23, the answer stands there and the row passed over is 24. The message, the new
    // question and the final line end each need one more row, so the area scrolls 3 times: the
    // answer moves up to 20, the passed row to 21, and the cursor ends on 24. Asked on row 10
    // there is room, and the same four steps end on row 14.
    const struct {
        int row;         // where the question is asked
        uint32_t scrolls;
        int answer_row;  // where the rejected answer stands in the end
        char after;      // what the rows of the message and the new question show after their text
        int end_row;
    } cases[] = {
        {10, 0, 10, '.', 14},
        {23, 3, 20, ' ', 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("asked on row " + std::to_string(c.row));
        ScriptedKeyboard keyboard("a,b\rok\r");
        Console console = MakeConsole(&keyboard, nullptr);
        DotScreen(console);
        MoveCursor(console, c.row, 1);
        EXPECT_EQ(AskQuestion(console, "Q"), "ok");
        EXPECT_EQ(console.screen.scrolls, c.scrolls);
        EXPECT_EQ(RowChars(console.screen, c.answer_row), "Q? a,b" + Dots(74));
        EXPECT_EQ(RowChars(console.screen, c.answer_row + 1), Dots(80)) << "the row passed over keeps what it showed";
        EXPECT_EQ(RowChars(console.screen, c.answer_row + 2), "Redo from start" + std::string(65, c.after));
        EXPECT_EQ(RowChars(console.screen, c.answer_row + 3), "Q? ok" + std::string(75, c.after));
        EXPECT_EQ(console.screen.row, c.end_row);
        EXPECT_EQ(console.screen.column, 1);
    }
}

TEST(AskQuestion, LineEndFollowsTheRowOfTheCursorAtEnter)
{
    // The prompt "X" is shown as "X? ", three cells, so of 100 characters 77 fit on row 5 and 23
    // go to row 6. Home brings the cursor back to row 5, and the line end then leads to row 6, not
    // 7. With exactly 77 characters, or a prompt of 78 plus "? ", column 80 is filled and the
    // cursor has already moved to row 6, so the end is row 7.
    const struct {
        const char* name;
        std::string prompt;
        std::vector<Key> keys;
        int end_row;
    } cases[] = {
        {"Enter on the first row of a two-row answer", "X",
         [] { auto k = testing::CharKeys(std::string(100, 'w')); k.push_back(kHome); k.push_back(kEnter); return k; }(), 6},
        {"Enter on the second row", "X", [] { auto k = testing::CharKeys(std::string(100, 'w')); k.push_back(kEnter); return k; }(), 7},
        {"last character in column 80", "X", [] { auto k = testing::CharKeys(std::string(77, 'w')); k.push_back(kEnter); return k; }(), 7},
        {"prompt ending in column 80", std::string(78, 'p'), testing::CharKeys("ab\r"), 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedKeyboard keyboard(c.keys);
        Console console = MakeConsole(&keyboard, nullptr);
        MoveCursor(console, 5, 1);
        const Text answer = AskQuestion(console, c.prompt);
        EXPECT_EQ(console.screen.row, c.end_row);
        EXPECT_EQ(console.screen.column, 1);
        // The answer starts two cells after the prompt, for the "? ". With the 78-character prompt
        // that is column 81, so the helper has to read on into row 6 to find "ab".
        EXPECT_EQ(ScreenChars(console.screen, 5, static_cast<int>(c.prompt.size()) + 3, static_cast<int>(answer.size())), answer);
    }
}

TEST(AskQuestion, KeyThatEndedThePauseIsTheFirstOfTheAnswer)
{
    ScriptedKeyboard keyboard;
    // The a ends the pause and must stay in the queue: if the pause used it up, the answer would
    // be "x" alone.
    keyboard.Type("a").Later().Type("x").Type(kEnter);
    Console console = MakeConsole(&keyboard, nullptr);
    TimedPause(console, 5);
    EXPECT_EQ(AskQuestion(console, "Q"), "ax");
}

TEST(AskQuestion, RedirectedOutputTakesThePromptsAndTheScreenTheEcho)
{
    ScriptedKeyboard keyboard("a,b\rok\r");
    RecordingDisplay display;
    Console console = MakeConsole(&keyboard, &display);
    console.screen.output_to_display = false;
    EXPECT_EQ(AskQuestion(console, "Q"), "ok");
    // The prompts, the message and the line ends go to the redirected output, the typed characters
    // do not. On the screen the echo starts at column 1 because no prompt was written there, and
    // "ok" follows directly on row 2, as the message and the row passed over take up no screen
    // rows.
    EXPECT_EQ(display.output, "Q? \r\n\r\nRedo from start\r\nQ? \r\n");
    EXPECT_EQ(ScreenChars(console.screen, 1, 1, 4), "a,b ");
    EXPECT_EQ(ScreenChars(console.screen, 2, 1, 3), "ok ");
    EXPECT_EQ(console.screen.row, 3);
}

TEST(AskQuestion, BreakAndEndOfInput)
{
    {
        ScriptedKeyboard keyboard("ab\x03");
        Console console = MakeConsole(&keyboard, nullptr);
        EXPECT_THROW(AskQuestion(console, "Q"), RunBreak);
        EXPECT_EQ(ScreenChars(console.screen, 1, 1, 13), "Q? ab*Break* ");
    }
    {
        ScriptedKeyboard keyboard("a,b\rab");
        Console console = MakeConsole(&keyboard, nullptr);
        // The site is taken on the same source line as the call, since the failure is expected to
        // carry the place of the `AskQuestion` call; keep the two together. The first answer is
        // rejected for its comma, so the keys run out in the second round, and the place must
        // still be the caller's.
        const SourceSite here = SourceSite::current(); try { AskQuestion(console, "Q"); FAIL(); } catch (const RunFailure& failure) {
            EXPECT_EQ(failure.message, Message::InputPastEndOfFile);
            EXPECT_EQ(failure.place.offset, PlaceOf(here).offset);
        }
    }
}

}  // namespace
}  // namespace talvorin
