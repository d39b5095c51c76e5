// The terminal's answers to the program's own queries, on a fast terminal, a
// slow line, and terminals that answer only in part or not at all: whenever
// they come, they never end a pause, never go into an answer, never reach the
// print command and never reach the shell after the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/closing_helpers.h"
#include "support/intake_session.h"

namespace talvorin::testing {
namespace {

struct AnswerMode {
    const char* name;
    int delay_ms;       // how late each answer comes
    bool answers;       // the terminal answers at all
    bool position;      // it answers the cursor position request
};

const AnswerMode kModes[] = {
    {"on_time", 0, true, true},
    {"late_300ms", 300, true, true},
    {"late_600ms", 600, true, true},
    {"later_than_the_wait", 1500, true, true},
    {"never", 0, false, false},
    {"attributes_only", 0, true, false},
};

class TerminalAnswers : public ::testing::TestWithParam<AnswerMode> {};

void PrintTo(const AnswerMode& mode, std::ostream* out) { *out << mode.name; }

TEST_P(TerminalAnswers, AreNeverKeys)
{
    const AnswerMode& mode = GetParam();
    StandInCommand print("PRINT", "read line; echo \"got [$line]\"");
    IntakeFolder folder;
    IntakeSession session{folder};
    // The terminal is an xterm: a steady block cursor, its own default, which
    // its entry's Se names for a terminal that does not say.
    PtyOptions options =
        session.Options().Env("PATH", print.PathValue()).AnswersAfter(mode.delay_ms).SetUpTerminal("\x1b[2 q");
    if (!mode.answers) options.NoAnswers();
    if (!mode.position) options.NoPositionAnswers();
    ASSERT_TRUE(session.Start(options));
    PtyHarness& pty = session.pty;

    // The pause: every answer to the first query has come and been read, and
    // the title pause still runs.
    ASSERT_TRUE(session.WaitForTitle());
    ASSERT_TRUE(pty.WaitForAnswersTaken());
    session.WaitForPause();
    EXPECT_TRUE(pty.terminal().TextAt(kTitleRow, kTitleColumn, kPleaseWait)) << pty.Dump();
    EXPECT_FALSE(pty.terminal().Find(kDateQuestion.prompt)) << "the pause ended by itself\n" << pty.Dump();

    // The first answer starts empty and holds what is typed.
    ASSERT_TRUE(session.PassTitle());
    EXPECT_EQ(pty.RowText(kDateQuestion.row).substr(static_cast<size_t>(kDateQuestion.AnswerColumn() - 1)),
              std::string(static_cast<size_t>(80 - kDateQuestion.AnswerColumn() + 1), ' '))
        << pty.Dump();
    ASSERT_TRUE(session.FillForm(kPlainEntry));
    ASSERT_TRUE(session.PassConfirmation());
    ASSERT_TRUE(session.AnswerQuestion(kAnotherQuestion, "X"));
    ASSERT_TRUE(session.AnswerQuestion(kPrintQuestion, "Y"));

    // The print command gets the keyboard with nothing of the terminal's in it.
    // Typed once the terminal is in its own modes again, so that the line end ends the command's line.
    ASSERT_TRUE(pty.WaitUntil(
        [&] {
            return pty.Cursor().visible && pty.Cursor().row == kPrintQuestion.row + 1 &&
                   SameModes(pty.SlaveModes(), pty.StartModes());
        },
        "the command running in the terminal's own modes, its cursor below the question"));
    pty.Send("typed\r");
    EXPECT_TRUE(pty.WaitForTextAnywhere("got [typed]")) << pty.Dump();

    // The end of the run: the terminal as found, and nothing left for the shell.
    ASSERT_EQ(pty.WaitForExit(), ExitStatus::Code(0)) << pty.Dump();
    EXPECT_TRUE(TerminalGivenBack(pty));
    EXPECT_EQ(Printable(pty.InputLeftOver()), "");
    EXPECT_EQ(folder.Log(), IntakeRecord(kPlainEntry));

    // The terminal was asked twice, at the start and after the command, and
    // answered as its mode says, the attributes last.
    EXPECT_EQ(pty.queries(), 2);
    const std::string attributes = "\x1b[?1;2c";
    const size_t answered = mode.answers ? 2 : 0;
    ASSERT_EQ(pty.answers_sent().size(), answered);
    for (const std::string& answer : pty.answers_sent()) {
        EXPECT_EQ(answer.find('R') != std::string::npos, mode.position) << Printable(answer);
        EXPECT_EQ(answer.substr(answer.size() - std::min(answer.size(), attributes.size())), attributes)
            << Printable(answer);
    }
}

std::string ModeName(const ::testing::TestParamInfo<AnswerMode>& mode) { return mode.param.name; }

INSTANTIATE_TEST_SUITE_P(Modes, TerminalAnswers, ::testing::ValuesIn(kModes), ModeName);

// The answers to the start's query cut by a slow link into pieces that come
// 100 ms apart (more than a key's 40 ms), and the cursor style answer coming
// again after the attributes answer that closes the query: none of it ends
// the title pause or goes into an answer.
TEST(SlowAnswers, CutOrLateAreNeverKeys)
{
    IntakeFolder folder;
    IntakeSession session{folder};
    // The terminal does not answer by itself: the test sends its answers.
    ASSERT_TRUE(session.Start(session.Options().NoAnswers().SetUpTerminal("\x1b[2 q")));
    PtyHarness& pty = session.pty;
    ASSERT_TRUE(session.WaitForTitle());
    session.WaitForPause();

    const std::string style_answer = "\x1bP1$r2 q\x1b\\";
    const std::vector<std::string> pieces = {"\x1b[12;", "40R", "\x1bP1$r", "2 q\x1b\\", "\x1b[?1;2c", style_answer};
    for (const std::string& piece : pieces) {
        pty.Send(piece);
        ASSERT_TRUE(pty.WaitForAnswersTaken());
        // The gap between the pieces is what is tested: no state can stand for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(pty.terminal().TextAt(kTitleRow, kTitleColumn, kPleaseWait)) << pty.Dump();
    EXPECT_FALSE(pty.terminal().Find(kDateQuestion.prompt)) << "an answer ended the pause\n" << pty.Dump();

    ASSERT_TRUE(session.PassTitle());
    // Late again, while the date is typed.
    pty.Send("1-4" + style_answer + "-93");
    ASSERT_TRUE(pty.WaitForText(kDateQuestion.row, kDateQuestion.AnswerColumn(), "1-4-93 "));
    session.Answer("");
    ASSERT_TRUE(session.AnswerQuestion(kCustomerQuestion, "Ann"));
    ASSERT_TRUE(session.AnswerQuestion(kItemQuestion, "Ring"));
    ASSERT_TRUE(session.AnswerQuestion(kAmountQuestion, "40"));
    ASSERT_TRUE(session.PassConfirmation());
    ASSERT_TRUE(session.FinishWithoutPrint());
    EXPECT_TRUE(TerminalGivenBack(pty));
    EXPECT_EQ(folder.Log(), IntakeRecord({"1-4-93", "Ann", "Ring", "40"}));
}

}  // namespace
}  // namespace talvorin::testing
