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
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/session.h"
#include "support/closing_helpers.h"
#include "support/intake_session.h"
#include "support/run_ends.h"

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

// The form's image with the date question and the 12 typed into its answer,
// and nothing else on the screen.
bool DateQuestionOrItsAnswer(int row, int column)
{
    return row == kDateQuestion.row && column >= kDateQuestion.column && column < kDateQuestion.AnswerColumn() + 2;
}

const CellBuffer& FormImage()
{
    static const CellBuffer cells = ImageSourceCells("TALVORIN");
    return cells;
}

bool FormBackWith12(const PtyHarness& pty)
{
    return pty.terminal().TextAt(kDateQuestion.row, kDateQuestion.column, DateRowWith("12")) &&
           ScreenDifferences(pty, FormImage(), DateQuestionOrItsAnswer, 1).empty();
}

std::string FirstDifference(const PtyHarness& pty)
{
    const std::vector<std::string> differences = ScreenDifferences(pty, FormImage(), DateQuestionOrItsAnswer, 1);
    return (differences.empty() ? std::string() : differences.front() + "\n") + pty.Dump();
}

// Every end of a run, from each setting the terminal starts in: the status
// the end has, the terminal given back with the cursor as found (a steady
// block stays steady: DECSCUSR 0 would make xterm's blink; a steady bar stays
// a bar), and its last screen left standing.
TEST(TerminalEnds, EveryEndGivesTheTerminalBackAsFoundAndLeavesItsScreen)
{
    const StartSetting settings[] = {
        {"the terminal's own cursor", {}},
        {"a steady block", [](PtyOptions& o) { o.SetUpTerminal("\x1b[2 q"); }},
        {"a steady bar", [](PtyOptions& o) { o.SetUpTerminal("\x1b[6 q"); }},
    };
    for (const StartSetting& setting : settings) {
        for (const RunEnd& end : RunEnds()) {
            SCOPED_TRACE(std::string(end.what) + ", started with " + setting.what);
            EndedRun run(end, setting);
            const PtyHarness& pty = run.session.pty;
            ASSERT_TRUE(run.reached()) << pty.Dump();
            EXPECT_EQ(run.status(), end.status) << pty.Dump();
            ExpectTerminalGivenBack(pty, pty.StartCursor().shape);
            EXPECT_EQ(CountOf(pty.Output(), "\x1b[0 q"), 0u);
            for (const ShownText& s : end.left)
                EXPECT_TRUE(pty.terminal().TextAt(s.row, s.column, s.text)) << s.text << "\n" << pty.Dump();
        }
    }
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
    // Once the command writes, it has the terminal in its own modes.
    ASSERT_TRUE(session.pty.WaitForText(kPrintQuestion.row + 1, 1, "printing"));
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
    // The shell prompts once the job has stopped, and the program gave the terminal back before.
    ASSERT_TRUE(pty.WaitForText(1, 1, "$ "));
    EXPECT_TRUE(SameModes(pty.SlaveModes(), pty.StartModes()))
        << "while stopped: " << DescribeModes(pty.SlaveModes()) << "\nat start " << DescribeModes(pty.StartModes());
    EXPECT_TRUE(pty.Cursor().visible);

    pty.Send("fg\r");
    EXPECT_TRUE(pty.WaitUntil(
        [&] {
            return StateOf(program).state != 'T' && FormBackWith12(pty) &&
                   !SameModes(pty.SlaveModes(), pty.StartModes());
        },
        "the program running again in its raw modes, the form repainted"))
        << FirstDifference(pty);

    pty.Send("34\r");
    ASSERT_TRUE(session.WaitForQuestion(kCustomerQuestion));
    EXPECT_TRUE(pty.terminal().TextAt(kDateQuestion.row, kDateQuestion.column, DateRowWith("1234")));
    kill(program, SIGTERM);
    EXPECT_EQ(pty.WaitForExit(), ExitStatus::Code(128 + SIGTERM));  // the shell's fg passes the end on
    EXPECT_TRUE(TerminalGivenBack(pty));
}

// One row or one column short is too small already.
TEST(TerminalEnds, TooSmallATerminalShowsANoticeAndTheFormComesBackAsItWas)
{
    IntakeFolder folder;
    IntakeSession session{folder};
    PtyHarness& pty = session.pty;
    ASSERT_TRUE(session.Start());
    ASSERT_TRUE(TypeIntoTheDate(session, "12"));

    const auto screen_without_line_ends = [&] {
        std::string text = pty.ScreenText();
        std::erase(text, '\n');
        return text;
    };
    const std::pair<int, int> sizes[] = {{24, 80}, {25, 79}, {20, 70}};
    for (const auto& [rows, columns] : sizes) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        pty.Resize(rows, columns);
        // The notice and nothing else, on the first row.
        const std::string notice = TooSmallNotice(columns, rows);
        ASSERT_TRUE(pty.WaitUntil([&] { return screen_without_line_ends() == notice; }, "the notice alone"));
        EXPECT_TRUE(pty.terminal().TextAt(1, 1, notice)) << "the notice takes more than one row\n" << pty.Dump();
    }

    pty.Resize(25, 80);
    EXPECT_TRUE(pty.WaitUntil(
        [&] {
            const CursorState cursor = pty.Cursor();
            return FormBackWith12(pty) && cursor.visible && cursor.row == kDateQuestion.row &&
                   cursor.column == kDateQuestion.AnswerColumn() + 2;
        },
        "the form back with the cursor after the 12 typed"))
        << FirstDifference(pty);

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
