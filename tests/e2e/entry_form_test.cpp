// The entry form as the operator fills it in at a terminal: the four questions
// in their places and colours, the answers as the editor and the answer rules
// make them from what the terminal sends, the record in the log, the
// confirmation and its erasure, and the log refusing to be written.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "support/intake_session.h"

namespace talvorin::testing {
namespace {

constexpr int kYellowOnBlack = 0x0E;
constexpr int kBrightWhiteOnBlack = 0x0F;
constexpr int kBlinkingBrightWhite = 0x8F;

// Whether the cells from (row, column) on show `text` in the PC attribute `attribute`.
::testing::AssertionResult ShowsIn(const PtyHarness& pty, int row, int column, std::string_view text,
                                   int attribute)
{
    if (!pty.terminal().TextAt(row, column, text))
        return ::testing::AssertionFailure() << "\"" << text << "\" not at row " << row << ", column " << column
                                             << "\n" << pty.Dump();
    for (size_t i = 0; i < text.size(); ++i) {
        const ScreenCell cell = pty.Cell(row, column + static_cast<int>(i));
        if (PcAttributeOf(cell) != attribute)
            return ::testing::AssertionFailure() << "row " << row << ", column " << column + i << " ('" << text[i]
                                                 << "') has PC attribute " << PcAttributeOf(cell) << ", not "
                                                 << attribute;
    }
    return ::testing::AssertionSuccess();
}

class EntryForm : public IntakeTest {};

TEST_F(EntryForm, OneEntryFromTitleToErasedConfirmation)
{
    const Answers answers{"12-15-92", "Customer One", "Gold ring", "75"};
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PassTitle());
    for (size_t i = 0; i < kFormQuestions.size(); ++i) {
        const Question& q = kFormQuestions[i];
        SCOPED_TRACE(q.prompt);
        ASSERT_TRUE(session.WaitForQuestion(q));
        EXPECT_TRUE(ShowsIn(pty(), q.row, q.column, std::string(q.prompt) + "? ", kYellowOnBlack));
        EXPECT_EQ(pty().Cursor().row, q.row);
        EXPECT_EQ(pty().Cursor().column, q.AnswerColumn());
        EXPECT_FALSE(folder.HasLog()) << "nothing is written before the four answers are in";
        pty().Send(answers[i]);
        ASSERT_TRUE(pty().WaitForText(q.row, q.AnswerColumn(), answers[i]));
        EXPECT_TRUE(ShowsIn(pty(), q.row, q.AnswerColumn(), answers[i], kYellowOnBlack));
        pty().Send("\r");
    }

    ASSERT_TRUE(session.WaitForConfirmation());
    // The line confirms a write that is already on the disk.
    EXPECT_EQ(folder.Log(), "\"12-15-92\",\"Customer One\",\"Gold ring\",\"75\"\r\n");
    EXPECT_TRUE(ShowsIn(pty(), kConfirmationRow, 1, kConfirmation, kBlinkingBrightWhite));
    EXPECT_FALSE(pty().Cursor().visible) << "the pause shows no cursor";

    // The key that ends the pause is the first of the next answer.
    ASSERT_TRUE(session.PassConfirmation("x"));
    ASSERT_TRUE(pty().WaitForText(kAnotherQuestion.row, kAnotherQuestion.AnswerColumn(), "x"));
    EXPECT_TRUE(ShowsIn(pty(), kAnotherQuestion.row, kAnotherQuestion.column,
                        std::string(kAnotherQuestion.prompt) + "? x", kBrightWhiteOnBlack));
    for (int column = 1; column <= 36; ++column) {
        const ScreenCell cell = pty().Cell(kConfirmationRow, column);
        EXPECT_EQ(cell.ch, U' ') << "column " << column;
        EXPECT_EQ(PcAttributeOf(cell), 0) << "column " << column;
    }
    // The form with its answers stays, and so does the image around it.
    for (size_t i = 0; i < kFormQuestions.size(); ++i)
        EXPECT_TRUE(pty().terminal().TextAt(kFormQuestions[i].row, kFormQuestions[i].AnswerColumn(), answers[i]));
    const auto written = [](int row, int column) {
        return (row >= 5 && row <= 8) || row == kAnotherQuestion.row || (row == kConfirmationRow && column <= 36);
    };
    const std::vector<std::string> differences = ScreenDifferences(pty(), ImageSourceCells("TALVORIN"), written);
    EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences) << pty().Dump();

    session.Answer("");  // the waiting x is the answer
    ASSERT_TRUE(session.AnswerQuestion(kPrintQuestion, "n"));
    EXPECT_EQ(pty().WaitForExit(), ExitStatus::Code(0));
    EXPECT_EQ(folder.Log(), IntakeRecord(answers));
}

// What the terminal sends goes through the answer rules into the log: blanks
// only, a quoted comma between blanks, a quote that is not first with
// trailing blanks, a quote never closed.
TEST_F(EntryForm, AnswersAreStoredByTheAnswerRules)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PassTitle());
    ASSERT_TRUE(session.FillForm({"   ", "  \"One, Customer\"  ", "12\" TV  ", "\" padded"}));
    EXPECT_EQ(Printable(folder.Log()), Printable(IntakeRecord({"", "One, Customer", "12\" TV", " padded"})));
    ASSERT_TRUE(session.PassConfirmation());
    ASSERT_TRUE(session.FinishWithoutPrint());
}

// A rejected answer over two rows, Enter pressed with the cursor back on its
// first row: the line end goes from that row, so the message stands on row 7
// and the question comes again on row 8, at column 1, in overwrite mode.
TEST_F(EntryForm, RejectedAnswerIsAskedAgainBelowTheMessage)
{
    // The date answer starts at column 52: 29 characters reach column 80.
    const std::string two_rows = "a,b" + std::string(37, 'c');
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PassTitle());
    pty().Send(two_rows);
    ASSERT_TRUE(pty().WaitForText(kDateQuestion.row + 1, 1, two_rows.substr(29)));
    pty().SendKey(VTERM_KEY_HOME);
    session.Answer("");

    const int redo_row = 7;
    const Question again{redo_row + 1, 1, kDateQuestion.prompt};
    ASSERT_TRUE(session.WaitForQuestion(again));
    EXPECT_TRUE(ShowsIn(pty(), redo_row, 1, kRedo, kYellowOnBlack));
    EXPECT_TRUE(ShowsIn(pty(), again.row, 1, std::string(again.prompt) + "? ", kYellowOnBlack));
    EXPECT_TRUE(pty().terminal().TextAt(kDateQuestion.row, kDateQuestion.AnswerColumn(), two_rows.substr(0, 29)));
    EXPECT_EQ(pty().Cursor().column, again.AnswerColumn()) << "typing starts afresh";
    EXPECT_EQ(pty().Cursor().shape, CursorLook::Underline) << "in overwrite mode";

    session.Answer("12-15-92");
    // The next question goes to its own row and column all the same.
    ASSERT_TRUE(session.AnswerQuestion(kCustomerQuestion, "Customer One"));
    ASSERT_TRUE(session.AnswerQuestion(kItemQuestion, "Gold ring"));
    ASSERT_TRUE(session.AnswerQuestion(kAmountQuestion, "75"));
    ASSERT_TRUE(session.WaitForConfirmation());
    EXPECT_EQ(folder.Log(), IntakeRecord({"12-15-92", "Customer One", "Gold ring", "75"}));
    ASSERT_TRUE(session.PassConfirmation());
    ASSERT_TRUE(session.FinishWithoutPrint());
}

TEST_F(EntryForm, LongAnswersRunOnAndTheNextQuestionKeepsItsPlace)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PassTitle());
    // 29 characters fill row 5 up to column 80, the other 11 go on at column 1 of row 6.
    const std::string date = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    pty().Send(date);
    ASSERT_TRUE(pty().WaitForText(6, 1, date.substr(29)));
    EXPECT_TRUE(pty().terminal().TextAt(5, kDateQuestion.AnswerColumn(), date.substr(0, 29)));
    EXPECT_EQ(pty().Cursor().row, 6);
    EXPECT_EQ(pty().Cursor().column, 12);
    session.Answer("");

    // The name question prints over the run-on row from column 3.
    ASSERT_TRUE(session.WaitForQuestion(kCustomerQuestion));
    EXPECT_TRUE(pty().terminal().TextAt(6, 1, date.substr(29, 2) + std::string(kCustomerQuestion.prompt)));
    session.Answer("A");

    // The item fills the line: 255 characters over rows 7 to 10; one more only beeps.
    std::string item;
    for (int i = 0; i < 255; ++i) item += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(session.WaitForQuestion(kItemQuestion));
    const int bells = pty().terminal().bells();
    pty().Send(item);
    ASSERT_TRUE(pty().WaitForText(10, 1, item.substr(55 + 160)));
    pty().Send("Z");
    ASSERT_TRUE(pty().WaitUntil([&] { return pty().terminal().bells() > bells; }, "a beep for the 256th character"));
    session.Answer("");

    ASSERT_TRUE(session.WaitForQuestion(kAmountQuestion));
    EXPECT_EQ(pty().Cursor().row, kAmountQuestion.row);
    EXPECT_EQ(pty().Cursor().column, kAmountQuestion.AnswerColumn());
    EXPECT_EQ(pty().terminal().bells(), bells + 1);
    session.Answer("75");
    ASSERT_TRUE(session.PassConfirmation());
    ASSERT_TRUE(session.FinishWithoutPrint());
    EXPECT_EQ(folder.Log(), IntakeRecord({date, "A", item, "75"}));
}

// One step of typing into an answer: bytes as typed, a key as the terminal
// sends it, or a wait until the answer shows a text (so that a lone Esc is
// taken as Esc before the next key comes).
struct Step {
    enum class Kind { Type, Key, Shows };
    Kind kind;
    std::string text;
    VTermKey key = VTERM_KEY_NONE;
    VTermModifier modifiers = VTERM_MOD_NONE;
};
Step Type(std::string text) { return {Step::Kind::Type, std::move(text)}; }
Step Press(VTermKey key, VTermModifier modifiers = VTERM_MOD_NONE) { return {Step::Kind::Key, "", key, modifiers}; }
Step Shows(std::string text) { return {Step::Kind::Shows, std::move(text)}; }

void Play(IntakeSession& run, const Question& question, const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::Kind::Type: run.pty.Send(step.text); break;
        case Step::Kind::Key: run.pty.SendKey(step.key, step.modifiers); break;
        case Step::Kind::Shows: {
            const int column = question.AnswerColumn() + static_cast<int>(step.text.size());
            run.pty.WaitUntil(
                [&] {
                    return run.pty.terminal().TextAt(question.row, question.AnswerColumn(), step.text + " ") &&
                           run.pty.Cursor().visible && run.pty.Cursor().column == column;
                },
                "the answer showing \"" + step.text + "\"");
            break;
        }
        }
    }
}

// The editing keys as the terminal sends them reach the editor as those keys,
// in one run: each answer edited with a few of them (what each key does is
// the editor's own test).
TEST_F(EntryForm, EditingKeysAsTheTerminalSendsThem)
{
    const std::vector<Step> edits[] = {
        // Ins inserts, Left sets overwrite again; Backspace before the cursor, Del under it.
        {Type("abc"), Press(VTERM_KEY_HOME), Press(VTERM_KEY_INS), Type("X"), Press(VTERM_KEY_LEFT), Type("Y"),
         Press(VTERM_KEY_END), Press(VTERM_KEY_BACKSPACE), Press(VTERM_KEY_HOME), Press(VTERM_KEY_DEL)},
        // The word moves.
        {Type("abc  def"), Press(VTERM_KEY_LEFT, VTERM_MOD_CTRL), Type("X"), Press(VTERM_KEY_LEFT, VTERM_MOD_CTRL),
         Press(VTERM_KEY_LEFT, VTERM_MOD_CTRL), Type("Y"), Press(VTERM_KEY_HOME), Press(VTERM_KEY_RIGHT, VTERM_MOD_CTRL),
         Type("Z")},
        // Esc alone erases the line; Right at the end adds a blank, Tab goes to the next stop of 8.
        {Type("junk"), Shows("junk"), Press(VTERM_KEY_ESCAPE), Shows(""), Type("\"ab"), Press(VTERM_KEY_RIGHT),
         Type("c"), Press(VTERM_KEY_TAB), Type("d")},
        // Ctrl+End erases to the end; Up, Down and PgUp beep, F1 does nothing.
        {Type("abcdef"), Press(VTERM_KEY_HOME), Press(VTERM_KEY_RIGHT), Press(VTERM_KEY_RIGHT),
         Press(VTERM_KEY_END, VTERM_MOD_CTRL), Press(VTERM_KEY_UP), Press(VTERM_KEY_DOWN), Press(VTERM_KEY_PAGEUP),
         Press(FunctionKey(1)), Type("c")},
    };
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PassTitle());
    for (size_t i = 0; i < kFormQuestions.size(); ++i) {
        ASSERT_TRUE(session.WaitForQuestion(kFormQuestions[i]));
        Play(session, kFormQuestions[i], edits[i]);
        session.Answer("");
    }
    ASSERT_TRUE(session.WaitForConfirmation());
    EXPECT_EQ(Printable(folder.Log()), Printable(IntakeRecord({"ab", "Ybc  Zef", "ab c   d", "abc"})));
    EXPECT_EQ(pty().terminal().bells(), 3);
    ASSERT_TRUE(session.PassConfirmation());
    ASSERT_TRUE(session.FinishWithoutPrint());
}

TEST_F(EntryForm, CursorShapeShowsTheTypingMode)
{
    struct Stage {
        Step step;
        const char* shown;  // the answer on the screen afterwards
        int index;          // the cursor index afterwards
        CursorLook look;
    };
    const Stage stages[] = {
        {Type(""), "", 0, CursorLook::Underline},
        {Type("ab"), "ab", 2, CursorLook::Underline},
        {Press(VTERM_KEY_INS), "ab", 2, CursorLook::Block},
        {Type("c"), "abc", 3, CursorLook::Block},
        {Press(VTERM_KEY_LEFT), "abc", 2, CursorLook::Underline},
        {Press(VTERM_KEY_INS), "abc", 2, CursorLook::Block},
        {Press(VTERM_KEY_INS), "abc", 2, CursorLook::Underline},
    };
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PassTitle());
    for (const Stage& stage : stages) {
        SCOPED_TRACE(std::string("answer \"") + stage.shown + "\" at " + std::to_string(stage.index) + ", " +
                     CursorLookName(stage.look));
        Play(session, kDateQuestion, {stage.step});
        const int column = kDateQuestion.AnswerColumn() + stage.index;
        EXPECT_TRUE(pty().WaitUntil(
            [&] {
                const CursorState cursor = pty().Cursor();
                return pty().terminal().TextAt(kDateQuestion.row, kDateQuestion.AnswerColumn(), stage.shown) &&
                       cursor.visible && cursor.row == kDateQuestion.row && cursor.column == column &&
                       cursor.shape == stage.look;
            },
            "the cursor in its shape"));
    }
    session.Answer("");
    ASSERT_TRUE(session.WaitForQuestion(kCustomerQuestion));
    EXPECT_EQ(pty().Cursor().shape, CursorLook::Underline) << "every answer starts in overwrite mode";
}

TEST_F(EntryForm, AccentedLetterIsStoredInTheScreenCharacterSet)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PassTitle());
    ASSERT_TRUE(session.AnswerQuestion(kDateQuestion, "1"));
    pty().Send("Ren\xc3\xa9");  // é as UTF-8
    ASSERT_TRUE(session.WaitForQuestion(kCustomerQuestion));
    ASSERT_TRUE(pty().WaitForText(kCustomerQuestion.row, kCustomerQuestion.AnswerColumn(), "René"));
    EXPECT_EQ(pty().Cursor().column, kCustomerQuestion.AnswerColumn() + 4) << "é takes one cell";
    session.Answer("");
    ASSERT_TRUE(session.AnswerQuestion(kItemQuestion, "x"));
    ASSERT_TRUE(session.AnswerQuestion(kAmountQuestion, "1"));
    ASSERT_TRUE(session.WaitForConfirmation());
    EXPECT_EQ(Printable(folder.Log()), Printable(IntakeRecord({"1", "Ren\x82", "x", "1"})));
    ASSERT_TRUE(session.PassConfirmation());
    ASSERT_TRUE(session.FinishWithoutPrint());
}

TEST_F(EntryForm, CtrlZIsLeftOutAndDoesNotCutTheNextAppend)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PassTitle());
    ASSERT_TRUE(session.AnswerQuestion(kDateQuestion, "1"));
    ASSERT_TRUE(session.AnswerQuestion(kCustomerQuestion, "A"));
    ASSERT_TRUE(session.WaitForQuestion(kItemQuestion));
    pty().Send("ab\x1a" "cd");
    // Shown as its glyph, the way every code below 32 is in an answer.
    ASSERT_TRUE(pty().WaitForText(kItemQuestion.row, kItemQuestion.AnswerColumn(), "ab→cd"));
    session.Answer("");
    ASSERT_TRUE(session.AnswerQuestion(kAmountQuestion, "1"));
    const std::string first = IntakeRecord({"1", "A", "abcd", "1"});
    ASSERT_TRUE(session.WaitForConfirmation());
    EXPECT_EQ(Printable(folder.Log()), Printable(first));

    ASSERT_TRUE(session.PassConfirmation("y"));
    session.Answer("");
    ASSERT_TRUE(session.FillForm({"2", "B", "c", "2"}));
    EXPECT_EQ(Printable(folder.Log()), Printable(first + IntakeRecord({"2", "B", "c", "2"})));
    ASSERT_TRUE(session.PassConfirmation());
    ASSERT_TRUE(session.FinishWithoutPrint());
}

// --------------------------------------------------------------- the log refused

class LogRefused : public IntakeTest {};

TEST_F(LogRefused, ReportedWithoutConfirmationAndTheLogStaysAsItWas)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const IntakeFolder&)> prepare;
        std::function<::testing::AssertionResult(const IntakeFolder&)> unchanged;
        std::string_view message;
        bool as_nobody = false;  // run as uid and gid 65534, for whom a read-only file stays read-only
    };
    const std::string before = IntakeRecord({"1", "2", "3", "4"});
    const Case cases[] = {
        {"a read-only log",
         [&](const IntakeFolder& f) {
             f.WriteLog(before);
             fs::permissions(f.LogPath(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             fs::permissions(f.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
         },
         [&](const IntakeFolder& f) {
             if (f.Log() == before) return ::testing::AssertionSuccess();
             return ::testing::AssertionFailure() << "the log now holds " << Printable(f.Log());
         },
         "Path/File access error", true},
        {"a folder of the log's name", [](const IntakeFolder& f) { fs::create_directory(f.LogPath()); },
         [](const IntakeFolder& f) {
             if (fs::is_directory(f.LogPath()) && fs::is_empty(f.LogPath())) return ::testing::AssertionSuccess();
             return ::testing::AssertionFailure() << "the folder is not as it was";
         },
         "Path/File access error"},
        // A device is no log: refused before it is opened, as a folder is.
        {"the log a link to a device", [](const IntakeFolder& f) { fs::create_symlink("/dev/full", f.LogPath()); },
         [](const IntakeFolder& f) {
             if (fs::is_symlink(f.LogPath()) && fs::read_symlink(f.LogPath()) == "/dev/full")
                 return ::testing::AssertionSuccess();
             return ::testing::AssertionFailure() << "the link is not as it was";
         },
         "Path/File access error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntakeFolder here;
        c.prepare(here);
        IntakeSession run(here);
        PtyOptions options = run.Options();
        if (c.as_nobody) {
            options.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", ProgramPath()};
        }
        ASSERT_TRUE(run.Start(options));
        ASSERT_TRUE(run.PassTitle());
        ASSERT_TRUE(run.AnswerQuestion(kDateQuestion, "12-15-92"));
        ASSERT_TRUE(run.AnswerQuestion(kCustomerQuestion, "Customer One"));
        ASSERT_TRUE(run.AnswerQuestion(kItemQuestion, "Gold ring"));
        ASSERT_TRUE(run.AnswerQuestion(kAmountQuestion, "75"));

        // The report starts below the last answer, after a line end: row 10.
        ASSERT_TRUE(run.pty.WaitForText(12, 1, kKeyPrompt));
        EXPECT_TRUE(ReportAddress(run.pty.RowText(10), c.message).has_value()) << run.pty.Dump();
        EXPECT_FALSE(run.pty.terminal().Find(kConfirmation).has_value()) << run.pty.Dump();
        EXPECT_EQ(run.PressKeyToEnd(), ExitStatus::Code(0));
        EXPECT_TRUE(c.unchanged(here));
    }
}

}  // namespace
}  // namespace talvorin::testing
