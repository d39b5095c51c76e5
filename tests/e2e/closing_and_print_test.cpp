// The two closing questions and printing, seen at the terminal: the
// "another entry" question over the form, the print question on a cleared
// screen, which answers select what, the print command with a private print
// service behind it, and the program handing the terminal to a command and
// taking it back.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/closing_helpers.h"
#include "support/cups_server.h"
#include "support/intake_session.h"

namespace talvorin::testing {
namespace {

constexpr int kBrightWhite = 0x0F;

// The row as it must read: `text` from `column` on, blanks elsewhere.
std::string RowWith(int column, const std::string& text)
{
    std::string row(static_cast<size_t>(column - 1), ' ');
    row += text;
    row.resize(80, ' ');
    return row;
}

std::string QuestionText(const Question& question) { return std::string(question.prompt) + "? "; }

bool RowIsBlank(const PtyHarness& pty, int row)
{
    return pty.RowText(row).find_first_not_of(' ') == std::string::npos;
}

// The question's characters are bright white on black (its blanks show no colour).
void ExpectBrightWhite(const PtyHarness& pty, const Question& question)
{
    const std::string text = QuestionText(question);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') continue;
        const int column = question.column + static_cast<int>(i);
        EXPECT_EQ(PcAttributeOf(pty.Cell(question.row, column)), kBrightWhite)
            << "row " << question.row << " column " << column;
    }
}

PtyOptions WithSettings(PtyOptions options, const std::vector<std::string>& settings)
{
    for (const std::string& setting : settings) options.Env(setting);
    return options;
}

// ---------------------------------------------------------------- the questions

class ClosingQuestions : public IntakeTest {};

TEST_F(ClosingQuestions, XThenNClearsTwiceAndEndsWithoutTouchingTheLog)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PassTitle());
    ASSERT_TRUE(session.FillForm(kPlainEntry));
    const std::string logged = folder.Log();
    ASSERT_EQ(logged, IntakeRecord(kPlainEntry));

    session.SendInPause("X");  // ends the confirmation pause and starts the answer
    ASSERT_TRUE(session.WaitForQuestion(kAnotherQuestion));
    ASSERT_TRUE(pty().WaitForText(kAnotherQuestion.row, kAnotherQuestion.AnswerColumn(), "X"));
    ExpectBrightWhite(pty(), kAnotherQuestion);
    // Asked over the form: the image and the four answered questions are still there.
    const auto answered = [&](int row, int column) {
        if (row == kAnotherQuestion.row) return column >= kAnotherQuestion.column;
        for (size_t i = 0; i < kFormQuestions.size(); ++i) {
            const Question& q = kFormQuestions[i];
            if (row == q.row && column >= q.column &&
                column < q.AnswerColumn() + static_cast<int>(kPlainEntry[i].size()))
                return true;
        }
        return false;
    };
    const std::vector<std::string> differences = ScreenDifferences(pty(), ImageSourceCells("TALVORIN"), answered);
    EXPECT_TRUE(differences.empty()) << differences.front() << "\n" << pty().Dump();
    for (size_t i = 0; i < kFormQuestions.size(); ++i)
        EXPECT_TRUE(pty().terminal().TextAt(kFormQuestions[i].row, kFormQuestions[i].column,
                                            QuestionText(kFormQuestions[i]) + kPlainEntry[i]))
            << pty().Dump();

    pty().Send("\r");
    ASSERT_TRUE(session.WaitForQuestion(kPrintQuestion));
    ExpectBrightWhite(pty(), kPrintQuestion);
    for (int row = 1; row <= 25; ++row) {
        if (row != kPrintQuestion.row) {
            EXPECT_TRUE(RowIsBlank(pty(), row)) << "row " << row << "\n" << pty().Dump();
        }
    }
    EXPECT_EQ(pty().RowText(kPrintQuestion.row), RowWith(kPrintQuestion.column, QuestionText(kPrintQuestion)));

    session.Answer("N");
    ASSERT_EQ(pty().WaitForExit(), ExitStatus::Code(0)) << pty().Dump();
    // Cleared again, and no key prompt: the run just ends.
    for (int row = 1; row <= 25; ++row) EXPECT_TRUE(RowIsBlank(pty(), row)) << "row " << row << "\n" << pty().Dump();
    EXPECT_EQ(pty().Output().find(kKeyPrompt), std::string::npos);
    EXPECT_EQ(folder.Log(), logged);
}

TEST_F(ClosingQuestions, TwoEntriesAppendInOrderTheSecondOnAFreshForm)
{
    const Answers second{"12-16-92", "Bo Ray", "Banjo", "40"};
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PassTitle());
    ASSERT_TRUE(session.FillForm(kPlainEntry));
    ASSERT_TRUE(session.PassConfirmation());
    ASSERT_TRUE(session.AnswerQuestion(kAnotherQuestion, "Y"));
    ASSERT_TRUE(session.WaitForQuestion(kDateQuestion));
    // Cleared and drawn again: nothing of the first entry nor of the question.
    const auto date_question = [](int row, int column) {
        return row == kDateQuestion.row && column >= kDateQuestion.column && column < kDateQuestion.AnswerColumn();
    };
    const std::vector<std::string> differences =
        ScreenDifferences(pty(), ImageSourceCells("TALVORIN"), date_question);
    EXPECT_TRUE(differences.empty()) << differences.front() << "\n" << pty().Dump();
    EXPECT_EQ(folder.Log(), IntakeRecord(kPlainEntry));

    ASSERT_TRUE(session.FillForm(second));
    ASSERT_TRUE(session.PassConfirmation());
    ASSERT_TRUE(session.FinishWithoutPrint());
    EXPECT_EQ(folder.Log(), IntakeRecord(kPlainEntry) + IntakeRecord(second));
}

// The answers go through the answer rules and are upper-cased before they
// are compared (which rule gives what is the rules' own test): lower case
// with blanks around it, and quoted.
TEST(ClosingAnswers, LettersInEitherCaseQuotedOrWithBlanksAreAccepted)
{
    struct Case {
        const char* another;
        const char* print;  // nullptr: the answer to the first question was Y
    };
    const Case cases[] = {{"  x  ", "\"n\""}, {" \"y\"", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("answers [") + c.another + "] and [" + (c.print ? c.print : "") + "]");
        IntakeFolder folder;
        IntakeSession session{folder};
        ASSERT_TRUE(session.Start());
        ASSERT_TRUE(session.PassTitle());
        ASSERT_TRUE(session.FillForm(kPlainEntry));
        ASSERT_TRUE(session.PassConfirmation());
        ASSERT_TRUE(session.AnswerQuestion(kAnotherQuestion, c.another));
        if (c.print == nullptr) {
            // A new entry: the date question on a form without the old answers.
            ASSERT_TRUE(session.WaitForQuestion(kDateQuestion));
            EXPECT_TRUE(RowIsBlank(session.pty, kAnotherQuestion.row)) << session.pty.Dump();
            EXPECT_EQ(session.pty.RowText(kDateQuestion.row),
                      RowWith(kDateQuestion.column, QuestionText(kDateQuestion)));
            continue;
        }
        ASSERT_TRUE(session.AnswerQuestion(kPrintQuestion, c.print));
        ASSERT_EQ(session.pty.WaitForExit(), ExitStatus::Code(0)) << session.pty.Dump();
        EXPECT_EQ(session.pty.ScreenText().find_first_not_of('\n'), std::string::npos) << session.pty.Dump();
        EXPECT_EQ(folder.Log(), IntakeRecord(kPlainEntry));
    }
}

// Answers that are not one of the two letters: the question is asked again at
// its place with the old answer gone, and nothing is written, printed or ended.
// Each next answer is typed before its Enter and must then stand right after
// the prompt, alone on the row.
void AnswerUntilAccepted(IntakeSession& session, const IntakeFolder& folder, const Question& question,
                         const std::vector<std::string>& refused, const std::string& accepted)
{
    const std::string log = folder.Log();
    std::vector<std::string> answers = refused;
    answers.push_back(accepted);
    session.pty.Send(answers.front());
    for (size_t i = 0; i + 1 < answers.size(); ++i) {
        SCOPED_TRACE("after the answer [" + answers[i] + "]");
        session.pty.Send("\r");
        const std::string& next = answers[i + 1];
        session.pty.Send(next);
        const std::string row = RowWith(question.column, QuestionText(question) + next);
        ASSERT_TRUE(session.pty.WaitUntil(
            [&] {
                const CursorState cursor = session.pty.Cursor();
                return session.pty.RowText(question.row) == row && cursor.visible && cursor.row == question.row &&
                       cursor.column == question.AnswerColumn() + static_cast<int>(next.size());
            },
            "the question asked again with [" + next + "] typed"));
        for (int r = question.row + 1; r <= 24; ++r)
            EXPECT_TRUE(RowIsBlank(session.pty, r)) << "row " << r << "\n" << session.pty.Dump();
        EXPECT_TRUE(session.pty.running());
        EXPECT_EQ(folder.Log(), log);
    }
    session.pty.Send("\r");
}

TEST(ClosingAnswers, OtherAnswersSelectNothingAndAreAskedAgainInPlace)
{
    // A PRINT that only leaves a mark shows whether printing was started.
    IntakeFolder folder;
    const std::string mark = folder.File("printed");
    StandInCommand print("PRINT", "touch '" + mark + "'");
    IntakeSession session{folder};
    ASSERT_TRUE(session.Start(session.Options().Env("PATH", print.PathValue())));
    ASSERT_TRUE(session.PassTitle());
    ASSERT_TRUE(session.FillForm(kPlainEntry));
    ASSERT_TRUE(session.PassConfirmation());

    AnswerUntilAccepted(session, folder, kAnotherQuestion, {"yes", "Y.", "", "exit", "xy"}, "X");
    ASSERT_TRUE(session.WaitForQuestion(kPrintQuestion));
    AnswerUntilAccepted(session, folder, kPrintQuestion, {"yes", "no", "", "Y.", "ny"}, "N");
    ASSERT_EQ(session.pty.WaitForExit(), ExitStatus::Code(0)) << session.pty.Dump();
    EXPECT_EQ(access(mark.c_str(), F_OK), -1) << "the print command was run";
    EXPECT_EQ(folder.Log(), IntakeRecord(kPlainEntry));
}

// A refused answer that runs over more than one row leaves nothing of itself
// behind when the question is asked again.
TEST(ClosingAnswers, LongRefusedAnswersAreWipedWhenAskedAgain)
{
    struct Case {
        const char* what;
        int length;      // of an answer of a's
        bool home_first;  // Enter pressed with the cursor moved back to the answer's start
    };
    const Case cases[] = {
        {"two rows, Enter at the end", 30, false},
        {"two rows, Enter on the first row", 30, true},
        {"the longest answer, over four rows", 255, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IntakeFolder folder;
        IntakeSession session{folder};
        PtyHarness& pty = session.pty;
        ASSERT_TRUE(session.Start());
        ASSERT_TRUE(session.PassTitle());
        ASSERT_TRUE(session.FillForm(kPlainEntry));
        ASSERT_TRUE(session.PassConfirmation());
        pty.Send(std::string(static_cast<size_t>(c.length), 'a'));
        // The cursor after the last a: 80 cells to a row from the answer's first cell on.
        const int end_cell = kAnotherQuestion.AnswerColumn() - 1 + c.length;
        const int end_row = kAnotherQuestion.row + end_cell / 80;
        const int end_column = end_cell % 80 + 1;
        ASSERT_TRUE(pty.WaitUntil(
            [&] {
                const CursorState cursor = pty.Cursor();
                return cursor.visible && cursor.row == end_row && cursor.column == end_column;
            },
            "the a's typed"));
        if (c.home_first) pty.SendKey(VTERM_KEY_HOME);
        pty.Send("\rx");
        const std::string row = RowWith(kAnotherQuestion.column, QuestionText(kAnotherQuestion) + "x");
        ASSERT_TRUE(pty.WaitUntil(
            [&] {
                const CursorState cursor = pty.Cursor();
                return pty.RowText(kAnotherQuestion.row) == row && cursor.visible &&
                       cursor.row == kAnotherQuestion.row && cursor.column == kAnotherQuestion.AnswerColumn() + 1;
            },
            "the question asked again with x typed"));
        for (int r = 1; r <= 25; ++r) {
            EXPECT_EQ(pty.RowText(r).find("aaa"), std::string::npos) << "row " << r << "\n" << pty.Dump();
            if (r != kAnotherQuestion.row) {
                EXPECT_EQ(pty.RowText(r).find(kAnotherQuestion.prompt), std::string::npos)
                    << "row " << r << "\n" << pty.Dump();
            }
        }
        EXPECT_EQ(folder.Log(), IntakeRecord(kPlainEntry));
    }
}

// ---------------------------------------------------------------- printing

// An entry with letters outside ASCII: the log holds them in the screen's
// character set, the printout in UTF-8.
const Answers kAccentedEntry{"12-15-92", "Ren\xc3\xa9 C\xc3\xb4t\xc3\xa9", "Gold ring", "75"};
const Answers kAccentedStored{"12-15-92", "Ren\x82 C\x93t\x82", "Gold ring", "75"};

TEST(Printing, YPrintsTheLogInUtf8OnTheDefaultQueueAndLeavesLpsWordsStanding)
{
    const CupsScheduler& cups = CupsWithDefaultQueue();
    ClearPrintout(cups);
    IntakeFolder folder;
    IntakeSession session{folder};
    ASSERT_TRUE(session.Start(WithSettings(session.Options(), cups.ClientSettings())));
    ASSERT_TRUE(ReachPrintQuestion(session, kAccentedEntry));
    ASSERT_EQ(folder.Log(), IntakeRecord(kAccentedStored));

    session.Answer("y");
    ASSERT_EQ(session.pty.WaitForExit(), ExitStatus::Code(0)) << session.pty.Dump();
    // lp's confirmation on the row below the question, which still stands.
    EXPECT_TRUE(session.pty.terminal().TextAt(kPrintQuestion.row + 1, 1, "request id is ")) << session.pty.Dump();
    EXPECT_EQ(session.pty.RowText(kPrintQuestion.row),
              RowWith(kPrintQuestion.column, QuestionText(kPrintQuestion) + "y"));
    EXPECT_EQ(WaitForPrintout(cups), IntakeRecord(kAccentedEntry));
    EXPECT_EQ(folder.Log(), IntakeRecord(kAccentedStored));
}

TEST(Printing, WhenPrintCannotPrintItSaysSoInOneLineAndTheRunEndsNormally)
{
    struct Case {
        const char* what;
        bool default_queue;
        bool remove_log;
        const char* message;
    };
    const Case cases[] = {
        {"no default printer", false, false, "PRINT: no default printer is set"},
        {"the log removed before the answer", true, true, "PRINT: cannot read TALVORIN.DAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CupsScheduler& cups = c.default_queue ? CupsWithDefaultQueue() : CupsWithoutDefaultQueue();
        ClearPrintout(cups);
        IntakeFolder folder;
        IntakeSession session{folder};
        ASSERT_TRUE(session.Start(WithSettings(session.Options(), cups.ClientSettings())));
        ASSERT_TRUE(ReachPrintQuestion(session));
        if (c.remove_log) {
            ASSERT_EQ(unlink(folder.LogPath().c_str()), 0);
        }

        session.Answer("Y");
        ASSERT_EQ(session.pty.WaitForExit(), ExitStatus::Code(0)) << session.pty.Dump();
        EXPECT_TRUE(session.pty.terminal().TextAt(kPrintQuestion.row + 1, 1, c.message)) << session.pty.Dump();
        EXPECT_TRUE(RowIsBlank(session.pty, kPrintQuestion.row + 2)) << session.pty.Dump();
        EXPECT_EQ(session.pty.RowText(kPrintQuestion.row),
                  RowWith(kPrintQuestion.column, QuestionText(kPrintQuestion) + "Y"));
        EXPECT_EQ(WaitForPrintout(cups), "");
    }
}

// ---------------------------------------------------------------- the command

// Runs to the print question with `print` standing in for PRINT, and answers Y.
bool PrintThrough(IntakeSession& session, const StandInCommand& print, const std::string& keys = "Y\r")
{
    if (!session.Start(session.Options().Env("PATH", print.PathValue()))) return false;
    if (!ReachPrintQuestion(session)) return false;
    session.pty.Send(keys);
    return true;
}

TEST(PrintCommand, ACommandLeavingTheCursorOnRow25GetsOneScrollOfRows1To24)
{
    struct Case {
        const char* what;
        int lines;          // "line 1", "line 2", ... each with a line end, from row 13 on
        const char* tail;   // then this without a line end
        int question_row;   // where the print question stands at the end
        const char* row25;  // what row 25 shows at the end
    };
    const Case cases[] = {
        // Rows 13 to 24 filled, the tail on row 25: the program's one scroll
        // moves rows 1 to 24 and leaves row 25 alone.
        {"ending on row 25 with text on it", 12, "last", 11, "last"},
        // Eight scrolls of the whole terminal by the command itself, then one of the program's.
        {"scrolling the terminal itself", 20, "", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandInCommand print("PRINT", "i=1; while [ $i -le " + std::to_string(c.lines) +
                                          " ]; do echo \"line $i\"; i=$((i+1)); done; printf '" + c.tail + "'");
        IntakeFolder folder;
        IntakeSession session{folder};
        ASSERT_TRUE(PrintThrough(session, print));
        ASSERT_EQ(session.pty.WaitForExit(), ExitStatus::Code(0)) << session.pty.Dump();

        const PtyHarness& pty = session.pty;
        EXPECT_EQ(pty.RowText(c.question_row), RowWith(kPrintQuestion.column, QuestionText(kPrintQuestion) + "Y"))
            << pty.Dump();
        for (int i = 1; i <= c.lines; ++i)
            EXPECT_EQ(pty.RowText(c.question_row + i), RowWith(1, "line " + std::to_string(i))) << pty.Dump();
        for (int row = 1; row < c.question_row; ++row) EXPECT_TRUE(RowIsBlank(pty, row)) << pty.Dump();
        EXPECT_TRUE(RowIsBlank(pty, 24)) << pty.Dump();
        EXPECT_EQ(pty.RowText(25), RowWith(1, c.row25)) << pty.Dump();
        const CursorState cursor = pty.Cursor();
        EXPECT_EQ(cursor.row, 24);
        EXPECT_EQ(cursor.column, 1);
        EXPECT_TRUE(cursor.visible);
    }
}

TEST(PrintCommand, ACommandLeavingTheCursorOnRow10GetsNoLineEndAndTheCursorStaysThere)
{
    StandInCommand print("PRINT", "printf '\\033[10;1Hat ten'");
    IntakeFolder folder;
    IntakeSession session{folder};
    const CursorLook start_shape = session.pty.Cursor().shape;
    ASSERT_TRUE(PrintThrough(session, print));
    ASSERT_EQ(session.pty.WaitForExit(), ExitStatus::Code(0)) << session.pty.Dump();

    const PtyHarness& pty = session.pty;
    EXPECT_EQ(pty.RowText(10), RowWith(1, "at ten")) << pty.Dump();
    EXPECT_EQ(pty.RowText(kPrintQuestion.row), RowWith(kPrintQuestion.column, QuestionText(kPrintQuestion) + "Y"))
        << pty.Dump();
    for (int row = 1; row <= 25; ++row) {
        if (row != 10 && row != kPrintQuestion.row) {
            EXPECT_TRUE(RowIsBlank(pty, row)) << "row " << row << "\n" << pty.Dump();
        }
    }
    const CursorState cursor = pty.Cursor();
    EXPECT_EQ(cursor.row, 10);
    EXPECT_EQ(cursor.column, 7);
    EXPECT_TRUE(cursor.visible);
    EXPECT_EQ(cursor.shape, start_shape) << CursorLookName(cursor.shape);
}

TEST(PrintCommand, TheCommandGetsTheTerminalAsFoundTheUnderlineCursorAndTheKeys)
{
    StandInCommand print("PRINT", "printf 'args: %s\\n' \"$*\"; printf 'Name? '; read line; echo \"got $line\"");
    IntakeFolder folder;
    IntakeSession session{folder};
    ASSERT_TRUE(PrintThrough(session, print));
    PtyHarness& pty = session.pty;
    // The command writes once it has the terminal: the modes and the cursor are its own by then.
    ASSERT_TRUE(pty.WaitForText(kPrintQuestion.row + 2, 1, "Name? "));
    EXPECT_TRUE(pty.terminal().TextAt(kPrintQuestion.row + 1, 1, "args: TALVORIN.DAT")) << pty.Dump();
    // In the colours of the cells it writes on: those of the cleared print screen.
    EXPECT_EQ(PcAttributeOf(pty.Cell(kPrintQuestion.row + 1, 1)), kBrightWhite);
    EXPECT_TRUE(SameModes(pty.SlaveModes(), pty.StartModes()))
        << "while the command runs: " << DescribeModes(pty.SlaveModes()) << "\nat start "
        << DescribeModes(pty.StartModes());
    const CursorState cursor = pty.Cursor();
    EXPECT_TRUE(cursor.visible);
    EXPECT_EQ(cursor.shape, CursorLook::Underline) << CursorLookName(cursor.shape);
    EXPECT_EQ(cursor.row, kPrintQuestion.row + 2);
    EXPECT_EQ(cursor.column, 7);

    pty.Send("hello\r");
    ASSERT_TRUE(pty.WaitForText(kPrintQuestion.row + 3, 1, "got hello"));
    ASSERT_EQ(pty.WaitForExit(), ExitStatus::Code(0)) << pty.Dump();
    EXPECT_TRUE(pty.terminal().TextAt(kPrintQuestion.row + 2, 1, "Name? hello")) << pty.Dump();
}

TEST(PrintCommand, KeysTypedAheadOfTheCommandReachIt)
{
    StandInCommand print("PRINT", "read line; echo \"got $line\"");
    IntakeFolder folder;
    IntakeSession session{folder};
    // The answer and the start of the command's line in one go, before the
    // command has started; the program must not swallow what follows its answer.
    // (A line end typed while the program reads keys raw arrives as a plain CR,
    // which does not end a line for a command reading whole lines, so the
    // line is ended once the command runs.)
    ASSERT_TRUE(PrintThrough(session, print, "Y\rahead"));
    // The line end goes once the terminal has its start modes back: typed while
    // it is still raw it would stay a plain CR.
    PtyHarness& pty = session.pty;
    ASSERT_TRUE(pty.WaitUntil(
        [&] {
            return pty.Cursor().visible && pty.Cursor().row == kPrintQuestion.row + 1 &&
                   SameModes(pty.SlaveModes(), pty.StartModes());
        },
        "the command running with the terminal as found, its cursor below the question"));
    session.pty.Send("\r");
    EXPECT_TRUE(session.pty.WaitForTextAnywhere("got ahead"));
    EXPECT_EQ(session.pty.WaitForExit(), ExitStatus::Code(0)) << session.pty.Dump();
}

}  // namespace
}  // namespace talvorin::testing
