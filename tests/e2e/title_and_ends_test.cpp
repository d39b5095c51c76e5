// The title pause and the ways a run ends early: the pause a key ends (the
// key going on to the date answer), the break by Ctrl+C or Ctrl+Break, and the
// fatal report for screen images that cannot be loaded, on the terminal and
// into a redirected output.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "support/intake_session.h"

namespace talvorin::testing {
namespace {

constexpr uint8_t kBlinkingBrightWhite = 0x8F;

class TitleScreen : public IntakeTest {};

TEST_F(TitleScreen, KeyInThePauseBeginsTheDateAnswer)
{
    struct Case {
        const char* key;  // as the terminal sends it, in the title pause
        const char* shown;
        CursorLook look;   // the typing mode it leaves
        const char* rest;  // typed at the date question
        std::string stored;
    };
    const Case cases[] = {
        {"7", "7", CursorLook::Underline, "-04-93", "7-04-93"},
        {"\xc3\xa9", "é", CursorLook::Underline, "t\xc3\xa9", "\x82t\x82"},
        {"\x1b[2~", "", CursorLook::Block, "ab", "ab"},  // Ins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(c.key));
        IntakeFolder here;
        IntakeSession run(here);
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.PassTitle(c.key));
        const int start = kDateQuestion.AnswerColumn();
        ASSERT_TRUE(run.pty.WaitForText(kDateQuestion.row, start, std::string(c.shown) + " "));
        ASSERT_TRUE(run.pty.WaitUntil([&] { return run.pty.Cursor().shape == c.look; }, "the cursor's shape"));
        EXPECT_EQ(run.pty.Cursor().column, start + static_cast<int>(DecodeUtf8(c.shown).size()));

        run.Answer(c.rest);
        ASSERT_TRUE(run.AnswerQuestion(kCustomerQuestion, "A"));
        ASSERT_TRUE(run.AnswerQuestion(kItemQuestion, "B"));
        ASSERT_TRUE(run.AnswerQuestion(kAmountQuestion, "C"));
        ASSERT_TRUE(run.PassConfirmation());
        ASSERT_TRUE(run.FinishWithoutPrint());
        EXPECT_EQ(Printable(here.Log()), Printable(IntakeRecord({c.stored, "A", "B", "C"})));
    }
}

TEST_F(TitleScreen, EnterInThePauseAnswersTheDateEmpty)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(session.WaitForTitle());
    session.SendInPause("\r");
    ASSERT_TRUE(session.WaitForQuestion(kCustomerQuestion));
    EXPECT_TRUE(pty().terminal().TextAt(kDateQuestion.row, kDateQuestion.column,
                                        std::string(kDateQuestion.prompt) + "?  "));
    session.Answer("A");
    ASSERT_TRUE(session.AnswerQuestion(kItemQuestion, "B"));
    ASSERT_TRUE(session.AnswerQuestion(kAmountQuestion, "C"));
    ASSERT_TRUE(session.PassConfirmation());
    ASSERT_TRUE(session.FinishWithoutPrint());
    EXPECT_EQ(folder.Log(), IntakeRecord({"", "A", "B", "C"}));
}

// --------------------------------------------------------------- the break

class BreakEnd : public IntakeTest {};

TEST_F(BreakEnd, CtrlCOrCtrlBreakEndsTheRunWithAKeyPrompt)
{
    enum class Where { TitlePause, DateAnswer, ConfirmationPause };
    struct Case {
        const char* name;
        Where where;
        bool by_signal;  // Ctrl+Break (the interrupt signal), else the byte Ctrl+C sends
    };
    const Case cases[] = {
        {"Ctrl+C in the date answer", Where::DateAnswer, false},
        {"Ctrl+Break in the date answer", Where::DateAnswer, true},
        {"Ctrl+C in the title pause", Where::TitlePause, false},
        {"Ctrl+Break in the title pause", Where::TitlePause, true},
        {"Ctrl+C in the confirmation pause", Where::ConfirmationPause, false},
        {"Ctrl+Break in the confirmation pause", Where::ConfirmationPause, true},
    };
    const Answers answers{"12-15-92", "Customer One", "Gold ring", "75"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntakeFolder here;
        IntakeSession run(here);
        ASSERT_TRUE(run.Start());
        std::string typed;
        Question question = kDateQuestion;  // the one that takes the break
        switch (c.where) {
        case Where::TitlePause:
            ASSERT_TRUE(run.WaitForTitle());
            break;
        case Where::DateAnswer:
            ASSERT_TRUE(run.PassTitle());
            typed = "12-1";
            run.pty.Send(typed);
            ASSERT_TRUE(run.pty.WaitForText(kDateQuestion.row, kDateQuestion.AnswerColumn(), typed));
            break;
        case Where::ConfirmationPause:
            ASSERT_TRUE(run.PassTitle());
            ASSERT_TRUE(run.FillForm(answers));
            question = kAnotherQuestion;
            break;
        }
        if (c.where != Where::DateAnswer) run.WaitForPause();
        if (c.by_signal)
            run.pty.SendSignal(SIGINT);
        else
            run.pty.Send("\x03");

        const int after_typed = question.AnswerColumn() + static_cast<int>(typed.size());
        ASSERT_TRUE(run.pty.WaitForText(question.row, after_typed, kBreak));
        ASSERT_TRUE(run.pty.WaitForText(question.row + 1, 1, kKeyPrompt));
        EXPECT_TRUE(run.pty.terminal().TextAt(question.row, question.column, std::string(question.prompt) + "? " + typed));
        EXPECT_TRUE(run.pty.running()) << "the prompt waits for a key";
        const std::string before_key = run.Screen();  // the prompt is the last the run writes before the key

        ASSERT_EQ(run.PressKeyToEnd("q"), ExitStatus::Code(0));
        EXPECT_TRUE(TerminalGivenBack(run.pty));
        EXPECT_EQ(run.pty.Cursor().row, question.row + 2) << "a line end after the key";
        EXPECT_EQ(run.pty.Cursor().column, 1);
        EXPECT_EQ(run.Screen(), before_key) << "the key is not echoed and the screen stays";
        EXPECT_EQ(here.Log(), c.where == Where::ConfirmationPause ? IntakeRecord(answers) : "");
    }
}

TEST_F(BreakEnd, KeysTypedAfterCtrlCDoNotAnswerThePrompt)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PassTitle());
    pty().Send("ab\x03zz");  // the two z are waiting when the break comes and go with it
    ASSERT_TRUE(pty().WaitForText(kDateQuestion.row + 1, 1, kKeyPrompt));
    // Waiting for its key, the run has dropped the two z or been ended by them.
    session.WaitForPause();
    EXPECT_TRUE(pty().running()) << "a discarded key ended the run\n" << pty().Dump();
    EXPECT_TRUE(pty().terminal().TextAt(kDateQuestion.row, kDateQuestion.AnswerColumn(), "ab*Break*"));
    EXPECT_EQ(session.PressKeyToEnd("\r"), ExitStatus::Code(0));
}

TEST_F(BreakEnd, CtrlBreakWaitsForTheKeysTypedBeforeIt)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PassTitle());
    pty().Send("abcdefgh");
    pty().SendSignal(SIGINT);
    ASSERT_TRUE(pty().WaitForText(kDateQuestion.row + 1, 1, kKeyPrompt));
    EXPECT_TRUE(pty().terminal().TextAt(kDateQuestion.row, kDateQuestion.AnswerColumn(), "abcdefgh*Break*"))
        << pty().Dump();
    EXPECT_EQ(session.PressKeyToEnd(), ExitStatus::Code(0));
}

// --------------------------------------------------------------- fatal ends

// Puts the bytes of `text` into `cells` from (row, column) on in `attribute`.
void PutText(CellBuffer& cells, int row, int column, std::string_view text, uint8_t attribute)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t k = static_cast<size_t>((row - 1) * 80 + (column - 1)) + i;
        cells[2 * k] = static_cast<uint8_t>(text[i]);
        cells[2 * k + 1] = attribute;
    }
}

// Runs the program in `folder` until the fatal report for `message` is up
// (after the title when `past_title`), then gives the key; the address shown.
std::optional<std::string> RunToReport(const IntakeFolder& folder, std::string_view message, bool past_title)
{
    IntakeSession run(folder);
    if (!run.Start()) return std::nullopt;
    if (past_title) {
        if (!run.WaitForTitle()) return std::nullopt;
        run.SendInPause(IntakeSession::kQuietKey);
    }
    if (!run.WaitForKeyPrompt()) return std::nullopt;
    const std::optional<std::string> address = ReportAddress(run.Screen(), message);
    EXPECT_EQ(run.PressKeyToEnd("x"), ExitStatus::Code(0));
    EXPECT_TRUE(address.has_value()) << message << " not reported\n" << run.pty.Dump();
    return address;
}

class FatalEnd : public IntakeTest {};

TEST_F(FatalEnd, ImageThatCannotBeLoadedIsReportedOnTheClearedScreen)
{
    struct Case {
        const char* name;
        const char* image;
        std::function<void(const IntakeFolder&, const std::string& path)> spoil;
        std::string_view message;
        size_t data_placed;  // bytes of the image's data on the screen before the report
        uint8_t attribute;   // of the cleared screen and the report
    };
    const auto remove = [](const IntakeFolder&, const std::string& path) { std::filesystem::remove(path); };
    const auto keep_first = [](size_t bytes) {
        return [bytes](const IntakeFolder&, const std::string& path) {
            WriteFile(path, ReadFile(path).substr(0, bytes));
        };
    };
    // Which refusal gives which message is the loader's own test; here the
    // report on the screen that the loader leaves.
    const Case cases[] = {
        {"title image cut after 5 rows", kTitleImage, keep_first(7 + 5 * 160), "Bad file mode", 5 * 160, 0x07},
        // A FIFO with no writer once left a blank screen that Ctrl+C did not end.
        {"a FIFO for the title image", kTitleImage,
         [](const IntakeFolder&, const std::string& path) {
             std::filesystem::remove(path);
             ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
         },
         "Path/File access error", 0, 0x07},
        // The form clears the screen in the title's blinking bright white.
        {"no form image", kFormImage, remove, "File not found", 0, kBlinkingBrightWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntakeFolder here;
        const std::string image_bytes = ReadFile(here.File(c.image));
        c.spoil(here, here.File(c.image));
        IntakeSession run(here);
        ASSERT_TRUE(run.Start());
        if (std::string_view(c.image) == kFormImage) {
            ASSERT_TRUE(run.WaitForTitle());
            run.SendInPause(IntakeSession::kQuietKey);
        }
        ASSERT_TRUE(run.pty.WaitForText(4, 1, kKeyPrompt));  // the last the run writes before the key

        // A line end, the report line on row 2, an empty row 3, the prompt on row 4.
        const std::optional<std::string> address = ReportAddress(run.pty.RowText(2), c.message);
        ASSERT_TRUE(address.has_value()) << run.pty.Dump();
        const std::string line = std::string(c.message) + " in module TALVORIN at address " + *address;
        EXPECT_TRUE(run.pty.terminal().TextAt(2, 1, line)) << run.pty.Dump();

        CellBuffer want = BlankCells();
        for (size_t k = 0; k < want.size() / 2; ++k) want[2 * k + 1] = c.attribute;
        for (size_t j = 0; j < c.data_placed; ++j) want[j] = static_cast<uint8_t>(image_bytes[7 + j]);
        PutText(want, 2, 1, line, c.attribute);
        PutText(want, 4, 1, kKeyPrompt, c.attribute);
        const std::vector<std::string> differences = ScreenDifferences(run.pty, want);
        EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences) << run.pty.Dump();

        ASSERT_EQ(run.PressKeyToEnd(), ExitStatus::Code(0));
        EXPECT_TRUE(TerminalGivenBack(run.pty));
        EXPECT_EQ(run.pty.Cursor().row, 5) << "a line end after the key";
        EXPECT_EQ(run.pty.Cursor().column, 1);
        EXPECT_FALSE(here.HasLog());
    }
}

TEST_F(FatalEnd, AddressTellsTheFailingStepApart)
{
    std::optional<std::string> first, second, form;
    {
        IntakeFolder here;
        std::filesystem::remove(here.File(kTitleImage));
        first = RunToReport(here, "File not found", false);
        second = RunToReport(here, "File not found", false);
    }
    {
        IntakeFolder here;
        std::filesystem::remove(here.File(kFormImage));
        form = RunToReport(here, "File not found", true);
    }
    ASSERT_TRUE(first && second && form);
    EXPECT_EQ(*first, *second) << "the same step on two runs";
    EXPECT_NE(*first, *form) << "the title image and the form image fail at different steps";
}

TEST_F(FatalEnd, RedirectedOutputGetsTheReportLineAndNoKeyWait)
{
    std::filesystem::remove(folder.File(kTitleImage));
    ASSERT_TRUE(Start(session.Options().StdoutTo("out.txt")));
    ASSERT_EQ(pty().WaitForExit(), ExitStatus::Code(0)) << "ends by itself, without a key";

    const std::string out = ReadFile(folder.File("out.txt"));
    EXPECT_TRUE(std::regex_match(
        out, std::regex("\r\nFile not found in module TALVORIN at address [0-9A-F]{4}:[0-9A-F]{4}\r\n")))
        << Printable(out);
    EXPECT_FALSE(pty().terminal().Find(kKeyPrompt).has_value()) << pty().Dump();
    EXPECT_EQ(CountOf(pty().Output(), kKeyPrompt), 0u);
    EXPECT_TRUE(TerminalGivenBack(pty()));
}

}  // namespace
}  // namespace talvorin::testing
