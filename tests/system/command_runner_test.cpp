// The system command runner with real processes, a display that records what
// it is asked to show and a terminal hand-over that records its calls.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/failure.h"
#include "console/console.h"
#include "support/console_fakes.h"
#include "testbed/temp_dir.h"
#include "system/command.h"
#include "system/command_runner.h"

namespace talvorin::testing {
namespace {

using namespace std::chrono_literals;

// Stands in for the terminal: says where the command left the cursor, and
// notes whether the command had finished (left `finished_mark`) by then.
class RecordingHandover : public TerminalHandover {
public:
    // Keeps the position as text in the same list as TakeBack, so one comparison checks the calls,
    // their order and the coordinates.
    void HandOver(int row, int column) override
    {
        calls.push_back("HandOver " + std::to_string(row) + "," + std::to_string(column));
    }
    // On false, row and column are left as the caller had them, as for a terminal that gives no
    // cursor position.
    bool TakeBack(int& row, int& column) override
    {
        calls.push_back("TakeBack");
        // Looked at during the call, because after the run the file would be there even if the
        // terminal had been taken back too early. Without a mark the result stays empty.
        if (!finished_mark.empty()) command_had_finished = std::filesystem::exists(finished_mark);
        if (!cursor_readable) return false;
        row = cursor_row;
        column = cursor_column;
        return true;
    }

    std::vector<std::string> calls;
    bool cursor_readable = true;
    int cursor_row = 10;
    int cursor_column = 1;
    std::string finished_mark;
    std::optional<bool> command_had_finished;
};

// A console on a recording display with a recording hand-over, in a folder of its own.
struct RunnerFixture : ::testing::Test {
    // The display and the hand-over are attached before the console starts, which puts the cursor
    // at 1,1.
    RunnerFixture()
    {
        console.display = &display;
        console.handover = &handover;
        StartConsole(console, 1, 1);
    }

    // The message the runner ended the run with, or none when it returned.
    std::optional<Message> Run(std::string_view text, const char* interpreter = kCommandInterpreter)
    {
        // Only RunFailure is turned into a result; any other exception goes through and fails the
        // test.
        try {
            RunCommandThrough(console, interpreter, text);
        } catch (const RunFailure& failure) {
            return failure.message;
        }
        return std::nullopt;
    }

    // The console is declared last and so destroyed first, before the display and the hand-over it
    // points to.
    TempDir dir;
    RecordingDisplay display;
    RecordingHandover handover;
    Console console;
};

// An interpreter that writes its argument count and its arguments (each ended
// by a NUL) to the file named in TALVORIN_TEST_ARGS, which it takes from the
// environment passed on to it.
std::string WriteRecordingInterpreter(const TempDir& dir)
{
    const std::string path = dir.File("record-args");
    // The count stands on its own line and each argument ends in a NUL, the one byte an argument
    // cannot contain. Blanks, quotes and line ends inside an argument thus show up exactly as
    // passed.
    WriteFile(path,
              "#!/bin/sh\n"
              "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$TALVORIN_TEST_ARGS\"\n");
    // Without the execute bit the script could not be started as an interpreter.
    chmod(path.c_str(), 0755);
    return path;
}

TEST_F(RunnerFixture, TextReachesTheInterpreterExactly)
{
    const std::string interpreter = WriteRecordingInterpreter(dir);
    const std::string record = dir.File("args");
    setenv("TALVORIN_TEST_ARGS", record.c_str(), 1);

    std::string longest = "echo 'a  b' | tr a b > \"x y\"; ";
    // Fills the text up to exactly the limit, the longest that is still accepted.
    longest.resize(kCommandTextLimit, '#');
    // The expected records hold NULs, so their lengths are given explicitly. For the PRINT case
    // that is 2 for the count line, 3 for -c and its NUL, 22 for the text and 1 for the last NUL:
    // 28.
    struct {
        const char* what;
        std::string text;
        std::string recorded;
    } cases[] = {
        {"124 characters with blanks, quotes, pipe and redirection", longest,
         std::string("2\n-c\0", 5) + longest + std::string(1, '\0')},
        {"blanks around the text kept", "  PRINT TALVORIN.DAT  ",
         std::string("2\n-c\0  PRINT TALVORIN.DAT  \0", 28)},
        {"codes of the screen's character set passed untranslated", "echo \x82\xC9\xCD",
         std::string("2\n-c\0echo \x82\xC9\xCD\0", 14)},
        {"empty text: no -c, no command", "", "0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the record of the case before, which could otherwise be read as this one's if
        // the interpreter never ran.
        std::filesystem::remove(record);
        EXPECT_EQ(Run(c.text, interpreter.c_str()), std::nullopt);
        EXPECT_EQ(ReadFile(record), c.recorded);
    }
    unsetenv("TALVORIN_TEST_ARGS");
}

TEST_F(RunnerFixture, LongestTextRunsThroughTheSystemShell)
{
    // The interpreter is the system's own shell whatever COMSPEC says.
    setenv("COMSPEC", "/no/such/COMMAND.COM", 1);
    const std::string out = dir.File("out");
    std::string text = "printf %s ";
    // The fixed parts are 10 characters for the printf and 3 for the redirection, plus the path.
    // With a limit of 124 and a path of 30, 81 are left for the x's. The path has to be short
    // enough to leave room.
    const size_t payload = kCommandTextLimit - text.size() - (" > " + out).size();
    text += std::string(payload, 'x') + " > " + out;
    ASSERT_EQ(text.size(), kCommandTextLimit);

    RunSystemCommand(console, text);
    unsetenv("COMSPEC");
    EXPECT_EQ(ReadFile(out), std::string(payload, 'x'));
}

TEST_F(RunnerFixture, RefusedTextEndsTheRunBeforeAnythingChanges)
{
    const std::string ran = dir.File("ran");
    // Either text would create the file if it were run. The padding is a shell comment, so even a
    // text cut down to the limit would still do it.
    std::string too_long = "touch " + ran + " #";
    too_long.resize(kCommandTextLimit + 1, '#');
    // Cut at the NUL, as a C string would be, this is a complete touch command; the missing file
    // shows that no shortened text was run.
    const std::string with_nul = "touch " + ran + std::string(1, '\0') + "x";
    // A copy of the whole screen state, so that a changed cell is noticed as well as a moved
    // cursor.
    const ScreenState before = console.screen;
    const size_t shown_before = display.frames.size();

    for (const std::string& text : {too_long, with_nul}) {
        EXPECT_EQ(Run(text), Message::IllegalFunctionCall);
        EXPECT_TRUE(handover.calls.empty());
        EXPECT_EQ(display.frames.size(), shown_before);
        EXPECT_FALSE(std::filesystem::exists(ran));
        EXPECT_EQ(console.screen.row, before.row);
        EXPECT_EQ(console.screen.column, before.column);
        EXPECT_EQ(console.screen.cells, before.cells);
    }
}

TEST_F(RunnerFixture, EmptyTextStartsAnInteractiveShellOnStandardInput)
{
    const std::string out = dir.File("out");
    // The first line records the shell's name and argument count, which must come out as sh and 0.
    // The line after exit would add to the file if the shell read on.
    const std::string typed = "echo \"$0\" $# > " + out + "\nexit\necho after exit >> " + out + "\n";
    // A run without standard input must not get the pipe as its descriptor 0.
    if (fcntl(0, F_GETFD) < 0) {
        // open gives the lowest free descriptor, so with standard input closed it has to be 0.
        ASSERT_EQ(open("/dev/null", O_RDONLY), 0);
    }
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    // Written before anyone reads, which works because so short a text fits in the pipe's buffer.
    // Closing the write end then gives the shell an end of input after the typed lines.
    ASSERT_EQ(write(keys[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    close(keys[1]);
    const int saved_stdin = dup(0);
    dup2(keys[0], 0);
    close(keys[0]);

    const std::optional<Message> message = Run("");
    // Standard input is put back before the checks, so it is restored whatever they find.
    dup2(saved_stdin, 0);
    close(saved_stdin);

    EXPECT_EQ(message, std::nullopt);
    EXPECT_EQ(ReadFile(out), "sh 0\n");
    EXPECT_EQ(handover.calls, (std::vector<std::string>{"HandOver 1,1", "TakeBack"}));
}

TEST_F(RunnerFixture, InterpreterThatCannotStartEndsTheRunAfterTakeBack)
{
    // Each interpreter fails to start for a different reason: a missing file, a folder, a file
    // without the execute bit, a path that goes through a plain file, an executable that is no
    // program, and a link to itself.
    const std::string plain_file = dir.File("not-a-program");
    WriteFile(plain_file, "echo hello\n");
    chmod(plain_file.c_str(), 0644);
    const std::string missing = dir.File("no-such-interpreter");
    const std::string under_a_file = plain_file + "/sh";
    // execve refuses such a file, but execvp and many shells fall back to running it as a script.
    // The expected failure rules out that fallback.
    const std::string no_program_header = dir.File("no-header");
    WriteFile(no_program_header, "echo hello\n");
    chmod(no_program_header.c_str(), 0755);
    const std::string loop = dir.File("loop");
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    for (const std::string& interpreter : {missing, dir.path(), plain_file, under_a_file, no_program_header, loop}) {
        SCOPED_TRACE(interpreter);
        // Cleared for each interpreter, so that the two calls and the single adopted screen
        // counted below belong to this run alone.
        handover.calls.clear();
        display.adopted.clear();
        handover.cursor_row = 7;
        handover.cursor_column = 3;
        EXPECT_EQ(Run("true", interpreter.c_str()), Message::IllegalFunctionCall);
        // The terminal is handed over before the start is known to have failed, so it must be
        // taken back even though no command ran.
        EXPECT_EQ(handover.calls.size(), 2u);
        EXPECT_EQ(handover.calls.back(), "TakeBack");
        // The report starts where the terminal had the cursor.
        ASSERT_EQ(display.adopted.size(), 1u);
        EXPECT_EQ(console.screen.row, 7);
        EXPECT_EQ(console.screen.column, 3);
    }
}

// No process left for the user: the child gives up root (whose processes are
// not counted) and may have none more.
TEST(StartFailure, NoProcessLeftIsOutOfMemory)
{
    // Done in a child, because the given-up user ids and the lowered hard limit cannot be regained
    // and would spoil the tests that follow.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit none{0, 0};
        // The group goes first, since a process that has given up root may no longer change it.
        // The limit comes last and counts against the new user; at 0 any further fork fails. A
        // test run without the right to change users ends here with 2.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0 ||
            setrlimit(RLIMIT_NPROC, &none) != 0)
            _exit(2);
        RecordingDisplay display;
        Console console;
        console.display = &display;
        StartConsole(console, 1, 1);
        try {
            RunSystemCommand(console, "true");
        } catch (const RunFailure& failure) {
            // The child leaves through _exit on each path, so it neither goes on with the test
            // program nor writes out buffers copied from the parent.
            _exit(failure.message == Message::OutOfMemory ? 0 : 3);
        }
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code means something only for a process that exited by itself, hence this check
    // before it is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not set itself up, 3: another message, 4: the command ran";
}

TEST_F(RunnerFixture, ExitStatusIsNotLookedAtAndTakeBackWaitsForTheCommand)
{
    handover.finished_mark = dir.File("finished");
    // The sleep holds the mark back, so a hand-over taken back without waiting would find no file.
    // The exit code 3 must not turn into a message.
    EXPECT_EQ(Run("sleep 0.2; touch " + handover.finished_mark + "; exit 3"), std::nullopt);
    // An empty optional is not equal to true, so this also fails when TakeBack was never called.
    EXPECT_EQ(handover.command_had_finished, true);
}

TEST_F(RunnerFixture, ConsoleGoesOnWhereTheCommandLeftTheCursor)
{
    // The text area ends at row 24. A command that leaves the cursor at 25,17 costs one scroll and
    // the console goes on at 24,1, while 24,80 is taken as it is, without a scroll.
    struct {
        const char* what;
        bool readable;
        int row, column;                   // as the terminal reports it
        int expected_row, expected_column;
        uint32_t scrolls;
    } cases[] = {
        {"row 25: one line end scrolls the text area", true, 25, 17, 24, 1, 1},
        {"row 24: nothing more", true, 24, 80, 24, 80, 0},
        {"row 10: nothing more", true, 10, 5, 10, 5, 0},
        {"position unknown: the console's own", false, 0, 0, 12, 30, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same place, since the one before has moved the cursor. It is
        // also the position expected when the terminal cannot tell its own.
        PlaceCursor(console, 12, 30);
        handover.calls.clear();
        handover.cursor_readable = c.readable;
        handover.cursor_row = c.row;
        handover.cursor_column = c.column;
        // The count runs on over all cases, so only the difference belongs to this one.
        const uint32_t scrolls_before = console.screen.scrolls;

        EXPECT_EQ(Run("true"), std::nullopt);
        EXPECT_EQ(handover.calls, (std::vector<std::string>{"HandOver 12,30", "TakeBack"}));
        EXPECT_EQ(console.screen.row, c.expected_row);
        EXPECT_EQ(console.screen.column, c.expected_column);
        EXPECT_EQ(console.screen.scrolls, scrolls_before + c.scrolls);
        // The last frame has to agree with the console's state, or the display would go on from
        // another place than the console does.
        ASSERT_FALSE(display.frames.empty());
        EXPECT_EQ(display.frames.back().cursor_row, c.expected_row);
        EXPECT_EQ(display.frames.back().cursor_column, c.expected_column);
        EXPECT_EQ(display.frames.back().scrolls, scrolls_before + c.scrolls);
    }
}

TEST_F(RunnerFixture, FilledRowIsHandedOverWithTheCursorOnItsLastColumn)
{
    PlaceCursor(console, 3, 1);
    // Filling the row from column 1 leaves the cursor at 81, one past the last column. The
    // terminal has no such column, so the hand-over is expected to say 80.
    PrintText(console, std::string(kScreenColumns, 'x'));
    ASSERT_EQ(console.screen.column, 81);
    EXPECT_EQ(Run("true"), std::nullopt);
    ASSERT_FALSE(handover.calls.empty());
    EXPECT_EQ(handover.calls.front(), "HandOver 3,80");
}

TEST_F(RunnerFixture, WithoutATerminalTheCommandJustRuns)
{
    // With no hand-over there is no cursor position to take over, so the display must not be asked
    // to adopt a screen. A failed start is still reported as a message.
    console.handover = nullptr;
    const std::string out = dir.File("out");
    EXPECT_EQ(Run("echo ran > " + out), std::nullopt);
    EXPECT_EQ(ReadFile(out), "ran\n");
    EXPECT_TRUE(display.adopted.empty());
    EXPECT_EQ(Run("", dir.File("missing").c_str()), Message::IllegalFunctionCall);
}

// SIGINT handler of the stand-in program below.
volatile sig_atomic_t g_breaks = 0;
// Does no more than assign to a volatile sig_atomic_t, which a signal handler may do at any
// moment.
void CountBreak(int) { g_breaks = g_breaks + 1; }

// The terminal's Ctrl+C reaches the whole foreground process group: the
// command ends at its default action, the program is not touched by it and
// has its own handler back afterwards.
// Whether a process of process group `group` is running `program` (its own
// image, past exec): only then does a signal reach it and not the shell.
bool GroupRuns(pid_t group, const std::string& program)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries of /proc that are no processes have no such file, and a process can vanish
        // during the walk; both are passed over.
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid pgrp ...; comm may hold blanks and parentheses.
        const size_t open = line.find('(');
        // Searched from the end, because the name may itself hold a parenthesis: in "12 (a) b) S 1
        // 12" the first opening and the last closing one give the name "a) b".
        const size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        pid_t pgrp = 0;
        rest >> state >> parent >> pgrp;
        // A forked child keeps the shell's name until exec replaces it, so a match on the name
        // means the program itself is running. The kernel cuts this name at 15 characters, so
        // longer ones would never match.
        if (pgrp == group && line.substr(open + 1, close - open - 1) == program) return true;
    }
    return false;
}

TEST(RunnerSignals, BreakDuringTheCommandEndsOnlyTheCommand)
{
    TempDir dir;
    const std::string after = dir.File("after");
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // Makes the child the leader of a group numbered like its own process id. The break can
        // then be sent to it and its commands without reaching the test program.
        setpgid(0, 0);
        // The command names its file relative to this folder, where the parent looks for it.
        if (chdir(dir.path().c_str()) != 0) _exit(6);
        struct sigaction handler{};
        handler.sa_handler = CountBreak;
        sigemptyset(&handler.sa_mask);
        sigaction(SIGINT, &handler, nullptr);
        RecordingDisplay display;
        RecordingHandover handover;
        Console console;
        console.display = &display;
        console.handover = &handover;
        StartConsole(console, 1, 1);
        try {
            // The file is written only if the shell goes on after sleep. The 5 seconds are longer
            // than the 4 allowed below, so a command that sleeps to its end is noticed by the time
            // as well.
            RunSystemCommand(console, "sleep 5; echo > after");
        } catch (...) {
            _exit(3);
        }
        struct sigaction now{};
        // A null new action only asks for the present one, which must again be the handler set
        // before the command.
        sigaction(SIGINT, nullptr, &now);
        if (now.sa_handler != CountBreak) _exit(4);
        _exit(g_breaks == 0 ? 0 : 5);
    }

    // The break goes out once `sleep` itself runs: a shell between two commands
    // holds a break until its child ends.
    const auto start = std::chrono::steady_clock::now();
    bool sleeping = false;
    // Finding sleep in the group also proves that the child has already made its group, so the
    // signal below has a target. The wait is bounded, so a command that never starts fails the
    // test instead of hanging it.
    while (!(sleeping = GroupRuns(program, "sleep")) && std::chrono::steady_clock::now() - start < 4s)
        std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(sleeping) << "the command never started";
    // A negative process id addresses the whole group, as the terminal's Ctrl+C does.
    ASSERT_EQ(kill(-program, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    const auto took = std::chrono::steady_clock::now() - start;

    ASSERT_TRUE(WIFEXITED(status)) << "the program itself was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: failed, 4: handler not restored, 5: break seen, 6: no folder";
    EXPECT_FALSE(std::filesystem::exists(after)) << "the command outlived the break";
    EXPECT_LT(took, 4s) << "the command did not end at the break";
}

TEST(RunnerSignals, CommandStartsWithDefaultSignalsAndNothingBlocked)
{
    TempDir dir;
    // What the program does to itself: SIGPIPE and SIGXFSZ ignored, a stretch with signals held.
    struct sigaction ignore{};
    // Ignored signals stay ignored across exec, unlike handlers, which fall back to the default,
    // and the blocked set is inherited too. A command would get all of this unless the runner
    // resets it.
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old_pipe{};
    struct sigaction old_hup{};
    struct sigaction old_file_size{};
    sigaction(SIGPIPE, &ignore, &old_pipe);
    sigaction(SIGHUP, &ignore, &old_hup);
    sigaction(SIGXFSZ, &ignore, &old_file_size);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGTSTP);
    sigset_t old_mask;
    sigprocmask(SIG_BLOCK, &held, &old_mask);

    RecordingDisplay display;
    Console console;
    console.display = &display;
    StartConsole(console, 1, 1);
    const std::string out = dir.File("status");
    // The path means the process that reads it, so grep reports its own signal state, as any
    // program started by the command would have it.
    RunSystemCommand(console, "grep -E '^Sig(Blk|Ign):' /proc/self/status > " + out);
    struct sigaction pipe_after{};
    sigaction(SIGPIPE, nullptr, &pipe_after);

    // Everything is read into variables and put back before the checks, because an ASSERT leaves
    // the test at once.
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGPIPE, &old_pipe, nullptr);
    sigaction(SIGHUP, &old_hup, nullptr);
    sigaction(SIGXFSZ, &old_file_size, nullptr);
    EXPECT_EQ(pipe_after.sa_handler, SIG_IGN) << "the program's own setting was changed";

    const std::string status = ReadFile(out);
    // SigBlk comes before SigIgn in the status file, so the output has to start with it; sixteen
    // zeros mean that no signal is blocked.
    ASSERT_EQ(status.rfind("SigBlk:\t", 0), 0u) << status;
    EXPECT_EQ(status.substr(0, status.find('\n')), "SigBlk:\t0000000000000000");
    const size_t ignored_at = status.find("SigIgn:\t");
    ASSERT_NE(ignored_at, std::string::npos) << status;
    // Skips the 8 characters of the label and its tab and reads the 16 hexadecimal digits of the
    // mask.
    const unsigned long long ignored = std::stoull(status.substr(ignored_at + 8, 16), nullptr, 16);
    // Signal n is bit n - 1 of the mask: SIGPIPE, 13, is bit 12, so a mask of 1000 would mean it
    // is still ignored. Only these signals are looked at, so others inherited from the test's
    // surroundings do not matter.
    for (const int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
        EXPECT_EQ(ignored >> (sig - 1) & 1, 0u) << "signal " << sig << " ignored in the command";
}

}  // namespace
}  // namespace talvorin::testing
