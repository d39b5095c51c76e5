// Answers read from a file or a pipe while the screen stays the terminal: each
// byte acts as the key of its code, the usual line ends all finish an answer,
// input that runs out ends the run with its report and no key prompt, and the
// timed pauses still listen to the terminal's own keyboard only.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "support/intake_session.h"

namespace talvorin::testing {
namespace {

// Ends the title pause from the terminal's keyboard.
bool PassTitleFromTerminal(IntakeSession& run)
{
    if (!run.WaitForTitle()) return false;
    run.SendInPause(IntakeSession::kQuietKey);
    return true;
}

// Starts the run with `input` as its standard input, a file, and ends the
// title pause from the terminal.
bool StartPastTitle(IntakeSession& run, const IntakeFolder& here, const std::string& input)
{
    WriteFile(here.File("answers.txt"), input);
    return run.Start(run.Options().StdinFrom("answers.txt")) && PassTitleFromTerminal(run);
}

class PipedAnswers : public IntakeTest {};

TEST_F(PipedAnswers, EachByteActsAsItsKey)
{
    struct Case {
        const char* name;
        std::string input;
        Answers stored;
    };
    const Answers plain{"12-15-92", "Customer One", "Gold ring", "75"};
    const Case cases[] = {
        {"CR LF line ends", "12-15-92\r\nCustomer One\r\nGold ring\r\n75\r\nX\r\nN\r\n", plain},
        {"LF line ends", "12-15-92\nCustomer One\nGold ring\n75\nX\nN\n", plain},
        {"CR line ends", "12-15-92\rCustomer One\rGold ring\r75\rX\rN\r", plain},
        {"Esc erases the line, Backspace deletes", "junk\x1b" "12-15-92\r\nCustomer Onx\bE\r\n\"Gold, ring\"\r\n75\r\nX\r\nN\r\n",
         {"12-15-92", "Customer OnE", "Gold, ring", "75"}},
        {"a rejected answer is asked again", "a,b\r\n12-15-92\r\nCustomer One\r\nGold ring\r\n75\r\nx\r\nn\r\n", plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntakeFolder here;
        IntakeSession run(here);
        ASSERT_TRUE(StartPastTitle(run, here, c.input));
        ASSERT_TRUE(run.WaitForConfirmation());
        EXPECT_EQ(Printable(here.Log()), Printable(IntakeRecord(c.stored)));
        // The answers are shown as they are read.
        EXPECT_TRUE(run.pty.terminal().TextAt(kAmountQuestion.row, kAmountQuestion.column,
                                              std::string(kAmountQuestion.prompt) + "? 75"))
            << run.pty.Dump();
        run.SendInPause(IntakeSession::kQuietKey);
        ASSERT_EQ(run.pty.WaitForExit(), ExitStatus::Code(0));
        EXPECT_TRUE(TerminalGivenBack(run.pty));
    }
}

TEST_F(PipedAnswers, InputEndingEarlyIsReportedWithoutAKeyPrompt)
{
    struct Case {
        const char* name;
        bool from_pipe;  // else from a file
        std::string input;
    };
    const Case cases[] = {
        {"a file with two answers", false, "12-15-92\r\nCustomer One\r\n"},
        {"a pipe closed in the middle of an answer", true, "12-15-92\r\nCustomer One\r\nGold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntakeFolder here;
        const std::string before = IntakeRecord({"1", "2", "3", "4"});
        here.WriteLog(before);
        IntakeSession run(here);
        PtyOptions options = run.Options();
        if (c.from_pipe) {
            options.StdinPipe();
        } else {
            WriteFile(here.File("answers.txt"), c.input);
            options.StdinFrom("answers.txt");
        }
        ASSERT_TRUE(run.Start(options));
        if (c.from_pipe) {
            run.pty.WriteStdin(c.input);
            run.pty.CloseStdin();
        }
        ASSERT_TRUE(PassTitleFromTerminal(run));
        ASSERT_EQ(run.pty.WaitForExit(), ExitStatus::Code(0)) << "ends by itself, without a key\n" << run.pty.Dump();

        // The item question waited on row 7; the report follows after a line end.
        EXPECT_TRUE(ReportAddress(run.pty.RowText(kItemQuestion.row + 1), "Input past end of file").has_value())
            << run.pty.Dump();
        EXPECT_EQ(CountOf(run.pty.Output(), kKeyPrompt), 0u) << run.pty.Dump();
        EXPECT_EQ(here.Log(), before);
        EXPECT_TRUE(TerminalGivenBack(run.pty));
    }
}

// Input that ends at each of the six questions: the report's address tells
// the question apart.
TEST_F(PipedAnswers, EachQuestionEndingTheInputHasAnAddressOfItsOwn)
{
    struct Case {
        const char* question;
        std::string input;
        bool form_done;  // the confirmation's pause comes too
    };
    const Case cases[] = {
        {"date", "", false},
        {"customer", "12-15-92\r", false},
        {"item", "12-15-92\rCustomer One\r", false},
        {"amount", "12-15-92\rCustomer One\rGold ring\r", false},
        {"another entry", "12-15-92\rCustomer One\rGold ring\r75\r", true},
        {"print", "12-15-92\rCustomer One\rGold ring\r75\rX\r", true},
    };
    std::map<std::string, std::string> question_at;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        IntakeFolder here;
        IntakeSession run(here);
        ASSERT_TRUE(StartPastTitle(run, here, c.input));
        if (c.form_done) {
            ASSERT_TRUE(run.WaitForConfirmation());
            run.SendInPause(IntakeSession::kQuietKey);
        }
        ASSERT_EQ(run.pty.WaitForExit(), ExitStatus::Code(0)) << run.pty.Dump();
        const std::optional<std::string> address = ReportAddress(run.Screen(), "Input past end of file");
        ASSERT_TRUE(address.has_value()) << run.pty.Dump();
        EXPECT_TRUE(question_at.emplace(*address, c.question).second)
            << *address << " is also the address of the " << question_at[*address] << " question";
    }
}

TEST_F(PipedAnswers, CtrlCByteBreaksWithoutAKeyPrompt)
{
    WriteFile(folder.File("answers.txt"), "12-1\x03" "5-92\r\n");
    ASSERT_TRUE(Start(session.Options().StdinFrom("answers.txt")));
    ASSERT_TRUE(PassTitleFromTerminal(session));
    ASSERT_EQ(pty().WaitForExit(), ExitStatus::Code(0)) << "ends by itself, without a key\n" << pty().Dump();
    EXPECT_TRUE(pty().terminal().TextAt(kDateQuestion.row, kDateQuestion.AnswerColumn(), "12-1*Break*"))
        << pty().Dump();
    EXPECT_EQ(CountOf(pty().Output(), kKeyPrompt), 0u);
    EXPECT_FALSE(folder.HasLog());
    EXPECT_TRUE(TerminalGivenBack(pty()));
}

TEST_F(PipedAnswers, OnlyANewKeyAtTheTerminalEndsAPause)
{
    ASSERT_TRUE(Start(session.Options().StdinPipe()));
    pty().WriteStdin("12-15-92\r\nCustomer One\r\nGold ring\r\n75\r\nX\r\nN\r\n");
    // The key that ends the title pause stays unread at the terminal: it must
    // not end the confirmation pause, and neither must the answers still waiting.
    ASSERT_TRUE(PassTitleFromTerminal(session));
    ASSERT_TRUE(session.WaitForConfirmation());
    EXPECT_EQ(folder.Log(), IntakeRecord({"12-15-92", "Customer One", "Gold ring", "75"}));

    // Asleep in the pause with the answers and the key there to be read: had
    // either ended it, the program would not sleep there.
    session.WaitForPause();
    EXPECT_TRUE(pty().terminal().TextAt(kConfirmationRow, 1, kConfirmation)) << pty().Dump();
    EXPECT_FALSE(pty().terminal().Find(kAnotherQuestion.prompt).has_value()) << pty().Dump();

    // The pause runs out by itself, then the closing answers are taken.
    EXPECT_EQ(pty().WaitForExit(), ExitStatus::Code(0));
    EXPECT_EQ(pty().ScreenText().find_first_not_of('\n'), std::string::npos) << "X and N clear the screen\n"
                                                                             << pty().Dump();
}

}  // namespace
}  // namespace talvorin::testing
