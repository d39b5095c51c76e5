// The terminal after every way a run can end: the modes the program found,
// the cursor shown in its own shape, no alternate screen, and the last
// screen left standing. Also the terminal going away, a stop and continue
// from a job shell, and a resize below 80x25 and back.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/session.h"
#include "support/closing_helpers.h"
#include "support/intake_session.h"

namespace talvorin::testing {
namespace {

// The terminal is as the program found it, apart from what is on the screen.
void ExpectTerminalGivenBack(const PtyHarness& pty, CursorLook start_shape)
{
    EXPECT_TRUE(TerminalGivenBack(pty));
    EXPECT_EQ(pty.Cursor().shape, start_shape) << CursorLookName(pty.Cursor().shape);
    EXPECT_FALSE(UsesAlternateScreen(pty.Output()));
    EXPECT_EQ(pty.terminal().alternate_screen_entries(), 0);
}

// Passes the title and types `typed` into the date answer.
bool TypeIntoTheDate(IntakeSession& session, const std::string& typed)
{
    if (!session.PassTitle()) return false;
    session.pty.Send(typed);
    return session.pty.WaitForText(kDateQuestion.row, kDateQuestion.AnswerColumn(), typed);
}

std::string DateRowWith(const std::string& typed)
{
    return std::string(kDateQuestion.prompt) + "? " + typed;
}

TEST(TerminalEnds, NormalEndsGiveTheTerminalBack)
{
    struct Case {
        const char* what;
        const char* print_answer;
        const char* left_on_row_13;  // what the run leaves below the print question
    };
    const Case cases[] = {
        {"without printing", "N", nullptr},
        {"after printing", "Y", "printed it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IntakeFolder folder;
        StandInCommand print("PRINT", "echo 'printed it'");
        IntakeSession session{folder};
        const CursorLook start_shape = session.pty.Cursor().shape;
        ASSERT_TRUE(session.Start(session.Options().Env("PATH", print.PathValue())));
        ASSERT_TRUE(ReachPrintQuestion(session));
        session.Answer(c.print_answer);
        ASSERT_EQ(session.pty.WaitForExit(), ExitStatus::Code(0)) << session.pty.Dump();
        ExpectTerminalGivenBack(session.pty, start_shape);
        if (c.left_on_row_13) {
            EXPECT_TRUE(session.pty.terminal().TextAt(kPrintQuestion.row, kPrintQuestion.column,
                                                      std::string(kPrintQuestion.prompt) + "? Y"))
                << session.pty.Dump();
            EXPECT_TRUE(session.pty.terminal().TextAt(kPrintQuestion.row + 1, 1, c.left_on_row_13))
                << session.pty.Dump();
        }
    }
}

TEST(TerminalEnds, FatalEndLeavesItsReportAndGivesTheTerminalBack)
{
    IntakeFolder folder;
    ASSERT_EQ(unlink(folder.File(kFormImage).c_str()), 0);
    IntakeSession session{folder};
    const CursorLook start_shape = session.pty.Cursor().shape;
    ASSERT_TRUE(session.Start());
    ASSERT_TRUE(session.WaitForTitle());
    session.SendInPause(IntakeSession::kQuietKey);
    ASSERT_TRUE(session.WaitForKeyPrompt());
    // The report on the cleared screen: a line end, the report line, an empty row, the prompt.
    EXPECT_TRUE(ReportAddress(session.pty.RowText(2), "File not found").has_value()) << session.pty.Dump();
    EXPECT_TRUE(session.pty.terminal().TextAt(4, 1, kKeyPrompt)) << session.pty.Dump();
    ASSERT_EQ(session.PressKeyToEnd(), ExitStatus::Code(0)) << session.pty.Dump();
    ExpectTerminalGivenBack(session.pty, start_shape);
    EXPECT_TRUE(ReportAddress(session.pty.RowText(2), "File not found").has_value()) << session.pty.Dump();
    EXPECT_TRUE(session.pty.terminal().TextAt(4, 1, kKeyPrompt)) << session.pty.Dump();
}

TEST(TerminalEnds, BreakLeavesItsMarkAndGivesTheTerminalBack)
{
    IntakeFolder folder;
    IntakeSession session{folder};
    const CursorLook start_shape = session.pty.Cursor().shape;
    ASSERT_TRUE(session.Start());
    ASSERT_TRUE(TypeIntoTheDate(session, "12"));
    session.pty.Send("\x03");  // Ctrl+C
    ASSERT_TRUE(session.WaitForKeyPrompt());
    EXPECT_TRUE(session.pty.terminal().TextAt(kDateQuestion.row, kDateQuestion.column,
                                              DateRowWith("12") + std::string(kBreak)))
        << session.pty.Dump();
    ASSERT_EQ(session.PressKeyToEnd(), ExitStatus::Code(0)) << session.pty.Dump();
    ExpectTerminalGivenBack(session.pty, start_shape);
    EXPECT_TRUE(session.pty.terminal().TextAt(kDateQuestion.row, kDateQuestion.column,
                                              DateRowWith("12") + std::string(kBreak)))
        << session.pty.Dump();
    EXPECT_FALSE(folder.HasLog());
}

TEST(TerminalEnds, CtrlCDuringThePrintCommandEndsTheCommandAndTheRunEndsNormally)
{
    IntakeFolder folder;
    StandInCommand print("PRINT", "printf 'printing'; read line; echo 'not interrupted'");
    IntakeSession session{folder};
    const CursorLook start_shape = session.pty.Cursor().shape;
    ASSERT_TRUE(session.Start(session.Options().Env("PATH", print.PathValue())));
    ASSERT_TRUE(ReachPrintQuestion(session));
    session.Answer("Y");
    ASSERT_TRUE(session.pty.WaitForText(kPrintQuestion.row + 1, 1, "printing"));
    ASSERT_TRUE(session.pty.WaitForQuiet());
    session.pty.Send("\x03");  // the terminal's interrupt key, in the command's modes
    ASSERT_EQ(session.pty.WaitForExit(), ExitStatus::Code(0)) << session.pty.Dump();
    ExpectTerminalGivenBack(session.pty, start_shape);
    EXPECT_FALSE(session.pty.terminal().Find("not interrupted").has_value()) << session.pty.Dump();
    EXPECT_FALSE(session.pty.terminal().Find(std::string(kBreak)).has_value()) << session.pty.Dump();
    EXPECT_TRUE(session.pty.terminal().TextAt(kPrintQuestion.row, kPrintQuestion.column,
                                              std::string(kPrintQuestion.prompt) + "? Y"))
        << session.pty.Dump();
    EXPECT_EQ(folder.Log(), IntakeRecord(kPlainEntry));
}

// Every signal whose default ends the process: those sent from outside, and
// those of the program's own faults (here sent as well).
TEST(TerminalEnds, EndsBySignalGiveTheTerminalBackAndLeaveTheForm)
{
    const int ends[] = {SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM,
                        SIGPROF,   SIGPWR,  SIGIO,   SIGRTMIN, SIGRTMAX, SIGABRT, SIGSEGV, SIGBUS,
                        SIGFPE,    SIGILL,  SIGTRAP, SIGSYS};
    for (const int sig : ends) {
        SCOPED_TRACE(strsignal(sig));
        IntakeFolder folder;
        IntakeSession session{folder};
        const CursorLook start_shape = session.pty.Cursor().shape;
        ASSERT_TRUE(session.Start());
        ASSERT_TRUE(TypeIntoTheDate(session, "12"));
        session.pty.SendSignal(sig);
        ASSERT_EQ(session.pty.WaitForExit(), ExitStatus::Signal(sig)) << session.pty.Dump();
        ExpectTerminalGivenBack(session.pty, start_shape);
        EXPECT_TRUE(session.pty.terminal().TextAt(kDateQuestion.row, kDateQuestion.column, DateRowWith("12")))
            << session.pty.Dump();
        EXPECT_FALSE(folder.HasLog());
    }
}

// Whether `pid` is blocked in a write.
bool BlockedInWrite(pid_t pid)
{
    std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return call >> number && number == SYS_write;
}

// A terminal that stops reading (a frozen emulator, a stalled link) while the
// program draws: an end by signal gives the modes back without waiting for the
// terminal to take the bytes, and ends the program.
TEST(TerminalEnds, AnEndBySignalDoesNotWaitForATerminalThatStoppedReading)
{
    IntakeFolder folder;
    IntakeSession session{folder};
    ASSERT_TRUE(session.Start());
    ASSERT_TRUE(session.PassTitle());
    // Each change of size repaints the whole screen; unread, the repaints fill
    // the terminal until the program's write waits.
    bool blocked = false;
    for (int change = 0; change < 2000 && !(blocked = BlockedInWrite(session.pty.pid())); ++change) {
        session.pty.Resize(25 + change % 2, 80 + change % 2);
        for (int look = 0; look < 20 && !(blocked = BlockedInWrite(session.pty.pid())); ++look) usleep(1000);
    }
    ASSERT_TRUE(blocked) << "the program never waited on the terminal";
    session.pty.SendSignal(SIGTERM);
    EXPECT_EQ(session.pty.WaitForExitUnread(), ExitStatus::Signal(SIGTERM));
    EXPECT_TRUE(SameModes(session.pty.SlaveModes(), session.pty.StartModes()))
        << DescribeModes(session.pty.SlaveModes());
}

TEST(TerminalEnds, TheTerminalGoingAwayEndsTheRun)
{
    struct Case {
        const char* what;
        bool under_shell;  // the shell leads the session and ignores the hangup:
                           // the program sees only its terminal gone
    };
    const Case cases[] = {{"the program leads the session", false}, {"under a shell", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IntakeFolder folder;
        IntakeSession session{folder};
        PtyOptions options = session.Options();
        if (c.under_shell)
            options = PtyOptions::Shell("trap '' HUP; '" + ProgramPath() + "'; exit $?").In(folder.path());
        ASSERT_TRUE(session.Start(options));
        ASSERT_TRUE(TypeIntoTheDate(session, "12"));
        session.pty.CloseMaster();
        const ExitStatus status = session.pty.WaitForExit();
        EXPECT_NE(status.kind, ExitStatus::Kind::Running);
        EXPECT_FALSE(folder.HasLog());
    }
}

// The one process the shell `parent` has started, once it has.
pid_t ChildOf(PtyHarness& pty, pid_t parent)
{
    pid_t child = -1;
    const std::string path = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
    pty.WaitUntil(
        [&] {
            std::ifstream in(path);
            return static_cast<bool>(in >> child);
        },
        "the program started by the shell");
    return child;
}

// The state letter ('T' stopped, 'S' sleeping) and the parent of PID, from
// /proc/PID/stat; '?' and -1 once it is gone.
struct ProcessState {
    char state = '?';
    pid_t parent = -1;
};

ProcessState StateOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    ProcessState found;
    const size_t end = line.rfind(')');
    if (end == std::string::npos || end + 2 >= line.size()) return found;
    found.state = line[end + 2];
    std::istringstream rest(line.substr(end + 3));
    rest >> found.parent;
    return found;
}

// The job runs in a process group of its own, which the harness does not end:
// a test stopped half-way ends it here, while it is still the shell's child.
class JobGuard {
public:
    JobGuard(pid_t job, pid_t shell) : job_(job), shell_(shell) {}
    ~JobGuard()
    {
        if (job_ > 0 && StateOf(job_).parent == shell_) kill(job_, SIGKILL);
    }
    JobGuard(const JobGuard&) = delete;
    JobGuard& operator=(const JobGuard&) = delete;

private:
    pid_t job_;
    pid_t shell_;
};

TEST(TerminalEnds, StopAndContinueFromAJobShell)
{
    IntakeFolder folder;
    IntakeSession session{folder};
    PtyHarness& pty = session.pty;
    // A job shell: the program runs as its foreground job; once the job has
    // stopped the shell clears the screen, prompts, and on a line brings the
    // job back with fg.
    const std::string shell = "set -m; '" + ProgramPath() + "'; printf '\\033[H\\033[2J$ '; read line; fg";
    ASSERT_TRUE(session.Start(PtyOptions::Shell(shell).In(folder.path())));
    ASSERT_TRUE(TypeIntoTheDate(session, "12"));
    const pid_t program = ChildOf(pty, pty.pid());
    ASSERT_GT(program, 0);
    const JobGuard guard(program, pty.pid());

    kill(program, SIGTSTP);
    ASSERT_TRUE(pty.WaitUntil([&] { return StateOf(program).state == 'T'; }, "the program stopped"));
    ASSERT_TRUE(pty.WaitForText(1, 1, "$ "));
    ASSERT_TRUE(pty.WaitForQuiet());
    EXPECT_TRUE(SameModes(pty.SlaveModes(), pty.StartModes()))
        << "while stopped: " << DescribeModes(pty.SlaveModes()) << "\nat start " << DescribeModes(pty.StartModes());
    EXPECT_TRUE(pty.Cursor().visible);

    pty.Send("fg\r");
    ASSERT_TRUE(pty.WaitUntil(
        [&] {
            return StateOf(program).state != 'T' && pty.terminal().TextAt(kDateQuestion.row, kDateQuestion.column,
                                                                     DateRowWith("12"));
        },
        "the program running again with the form repainted"));
    ASSERT_TRUE(pty.WaitForQuiet());
    const auto typed = [](int row, int column) {
        return row == kDateQuestion.row && column >= kDateQuestion.column && column < kDateQuestion.AnswerColumn() + 2;
    };
    const std::vector<std::string> differences = ScreenDifferences(pty, ImageSourceCells("TALVORIN"), typed);
    EXPECT_TRUE(differences.empty()) << differences.front() << "\n" << pty.Dump();
    EXPECT_FALSE(SameModes(pty.SlaveModes(), pty.StartModes())) << "the program has its raw modes again";

    pty.Send("34\r");
    ASSERT_TRUE(session.WaitForQuestion(kCustomerQuestion));
    EXPECT_TRUE(pty.terminal().TextAt(kDateQuestion.row, kDateQuestion.column, DateRowWith("1234")));
    kill(program, SIGTERM);
    EXPECT_EQ(pty.WaitForExit(), ExitStatus::Code(128 + SIGTERM));  // the shell's fg passes the end on
    EXPECT_TRUE(TerminalGivenBack(pty));
}

TEST(TerminalEnds, TooSmallATerminalShowsANoticeAndTheFormComesBackAsItWas)
{
    IntakeFolder folder;
    IntakeSession session{folder};
    PtyHarness& pty = session.pty;
    ASSERT_TRUE(session.Start());
    ASSERT_TRUE(TypeIntoTheDate(session, "12"));

    pty.Resize(20, 70);
    // The notice and nothing else, on the first row.
    const std::string notice = TooSmallNotice(70, 20);
    const auto screen_without_line_ends = [&] {
        std::string text = pty.ScreenText();
        std::erase(text, '\n');
        return text;
    };
    ASSERT_TRUE(pty.WaitUntil([&] { return screen_without_line_ends() == notice; }, "the notice alone"));
    ASSERT_TRUE(pty.WaitForQuiet());
    EXPECT_TRUE(pty.terminal().TextAt(1, 1, notice)) << "the notice takes more than one row\n" << pty.Dump();

    pty.Resize(25, 80);
    ASSERT_TRUE(pty.WaitForText(kDateQuestion.row, kDateQuestion.column, DateRowWith("12")));
    ASSERT_TRUE(pty.WaitForQuiet());
    const auto typed = [](int row, int column) {
        return row == kDateQuestion.row && column >= kDateQuestion.column && column < kDateQuestion.AnswerColumn() + 2;
    };
    const std::vector<std::string> differences = ScreenDifferences(pty, ImageSourceCells("TALVORIN"), typed);
    EXPECT_TRUE(differences.empty()) << differences.front() << "\n" << pty.Dump();
    const CursorState cursor = pty.Cursor();
    EXPECT_TRUE(cursor.visible);
    EXPECT_EQ(cursor.row, kDateQuestion.row);
    EXPECT_EQ(cursor.column, kDateQuestion.AnswerColumn() + 2);

    // The answer goes on where it was.
    pty.Send("34\r");
    ASSERT_TRUE(session.AnswerQuestion(kCustomerQuestion, "Ann"));
    ASSERT_TRUE(session.AnswerQuestion(kItemQuestion, "Ring"));
    ASSERT_TRUE(session.AnswerQuestion(kAmountQuestion, "5"));
    ASSERT_TRUE(session.WaitForConfirmation());
    EXPECT_EQ(folder.Log(), IntakeRecord({"1234", "Ann", "Ring", "5"}));
}

}  // namespace
}  // namespace talvorin::testing
