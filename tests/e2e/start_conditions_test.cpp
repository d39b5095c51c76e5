// The program started the way a shell or a service may start it: with standard
// descriptors closed, under a file-size limit, with little memory.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/intake_session.h"
#include "support/under_asan.h"
#include "testbed/temp_dir.h"

namespace talvorin::testing {
namespace {

// The program through the shell, with `redirections` on its command line.
PtyOptions ProgramWith(const IntakeFolder& folder, const std::string& redirections)
{
    return PtyOptions::Shell("exec '" + ProgramPath() + "' " + redirections).In(folder.path());
}

struct RunEnd {
    ExitStatus status;
    std::string screen;
};

// A run whose answers cannot come (no input): the title pause ended from the
// terminal, then the run ends by itself.
RunEnd RunWithoutInput(const std::string& redirections)
{
    IntakeFolder folder;
    IntakeSession session{folder};
    // The title image stands whether or not the program's own lines go to the terminal.
    if (!session.Start(ProgramWith(folder, redirections)) || !session.pty.WaitForText(1, 1, "╔══")) return {};
    session.SendInPause(IntakeSession::kQuietKey);
    RunEnd end{session.pty.WaitForExit(), session.Screen()};
    EXPECT_TRUE(TerminalGivenBack(session.pty)) << redirections;
    EXPECT_FALSE(folder.HasLog());
    return end;
}

// A closed standard descriptor is taken as /dev/null: a closed input reads as
// its end, a closed output as a redirected one; nothing else is read or
// written there.
TEST(ClosedDescriptors, ActAsIfOpenOnDevNull)
{
    struct Case {
        const char* closed;
        const char* same_as;
        bool report_on_screen;  // standard output is the terminal
    };
    const Case cases[] = {
        {"<&-", "</dev/null", true},
        {"<&- 2>&-", "</dev/null 2>/dev/null", true},
        {"<&- >&-", "</dev/null >/dev/null", false},
        {"<&- >&- 2>&-", "</dev/null >/dev/null 2>/dev/null", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closed);
        const RunEnd closed = RunWithoutInput(c.closed);
        const RunEnd null = RunWithoutInput(c.same_as);
        EXPECT_EQ(closed.status, ExitStatus::Code(0));
        EXPECT_EQ(closed.status, null.status);
        EXPECT_EQ(closed.screen, null.screen);
        EXPECT_EQ(ReportAddress(closed.screen, "Input past end of file").has_value(), c.report_on_screen)
            << closed.screen;
    }
}

// A file-size limit (ulimit -f) that the log has reached already: the write is
// refused with the limit's signal, which the program ignores; it fails as on
// a full disk, the log stays as it was, and the terminal is given back. A
// limit reached inside the record (a short write, no signal) is the append's
// own test.
TEST(FileSizeLimit, FailedAppendIsReportedAndTheLogLeftAsItWas)
{
    IntakeFolder folder;
    const std::string old_log = std::string(4094, 'x') + "\r\n";  // 4096 bytes: the limit of 8 blocks
    folder.WriteLog(old_log);

    IntakeSession session{folder};
    const CursorLook start_shape = session.pty.Cursor().shape;
    ASSERT_TRUE(session.Start(PtyOptions::Shell("ulimit -f 8; exec '" + ProgramPath() + "'").In(folder.path())));
    ASSERT_TRUE(session.PassTitle());
    for (const Question& question : kFormQuestions) ASSERT_TRUE(session.AnswerQuestion(question, "12"));
    ASSERT_TRUE(session.WaitForKeyPrompt());
    EXPECT_TRUE(ReportAddress(session.Screen(), "Disk full").has_value()) << session.pty.Dump();
    ASSERT_EQ(session.PressKeyToEnd(), ExitStatus::Code(0)) << session.pty.Dump();
    EXPECT_TRUE(TerminalGivenBack(session.pty));
    EXPECT_EQ(session.pty.Cursor().shape, start_shape);
    EXPECT_EQ(folder.Log(), old_log);
}

#ifndef TALVORIN_UNDER_ASAN
struct LimitedRun {
    bool ok = false;
    int status = 0;
    std::string out;
    std::string err;
};

std::string ReadAllFrom(int fd)
{
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return bytes;
        bytes.append(chunk, static_cast<size_t>(n));
    }
}

// The program in `folder` with its data limited to `bytes`, without a terminal
// (a session of its own) and with no input.
LimitedRun RunWithDataLimit(const std::string& folder, rlim_t bytes)
{
    LimitedRun run;
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return run;
    const pid_t child = fork();
    if (child < 0) return run;
    if (child == 0) {
        setsid();
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (const int fd : {null_fd, out[0], out[1], err[0], err[1]}) close(fd);
        const rlimit limit{bytes, bytes};
        if (chdir(folder.c_str()) != 0 || setrlimit(RLIMIT_DATA, &limit) != 0) _exit(120);
        const std::string program = ProgramPath();
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(121);
    }
    close(out[1]);
    close(err[1]);
    // The outputs are a few lines: the pipes hold them until the program ends.
    while (waitpid(child, &run.status, 0) < 0 && errno == EINTR) {
    }
    run.out = ReadAllFrom(out[0]);
    run.err = ReadAllFrom(err[0]);
    close(out[0]);
    close(err[0]);
    run.ok = true;
    return run;
}

#endif

// Memory limits from too small to load the program to plenty, in a folder
// without the title image: each run is refused by the loader, or ends with the
// short form of "Out of memory", or runs (to "File not found"); never a signal
// or an abort. Below the first limit at which the loader can say that it
// cannot load a library, the kernel or the loader itself dies of SIGSEGV
// before any of the program's code runs; the sweep counts from there.
TEST(MemoryLimit, EveryLimitGivesTheLoadersRefusalTheShortFormOrARun)
{
#ifdef TALVORIN_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer's own memory is not bounded by a data limit";
#else
    TempDir folder;
    int refusals = 0;
    int short_forms = 0;
    int runs = 0;
    bool last_ran = false;
    for (rlim_t kib = 16; kib <= 2048; kib += 8) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        const LimitedRun run = RunWithDataLimit(folder.path(), kib * 1024);
        ASSERT_TRUE(run.ok);
        const bool loader_speaks = WIFEXITED(run.status) && WEXITSTATUS(run.status) == 127 && run.out.empty() &&
                                   run.err.find("error while loading shared libraries") != std::string::npos;
        if (refusals == 0 && !loader_speaks) continue;  // not even the loader got going
        last_ran = false;
        ASSERT_FALSE(WIFSIGNALED(run.status)) << "signal " << WTERMSIG(run.status) << "; " << run.err;
        ASSERT_TRUE(WIFEXITED(run.status));
        const int code = WEXITSTATUS(run.status);
        if (code == 127 && run.out.empty() && !run.err.empty()) {
            ++refusals;  // the loader's refusal, e.g. "cannot allocate TLS data structures"
            continue;
        }
        ASSERT_EQ(code, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        if (run.out == "\r\nOut of memory\r\n") {
            ++short_forms;
        } else {
            EXPECT_TRUE(ReportAddress(run.out, "File not found").has_value()) << Printable(run.out);
            ++runs;
            last_ran = true;
        }
    }
    EXPECT_GT(refusals, 0) << "no limit was refused by the loader";
    EXPECT_GT(short_forms, 0) << "no limit gave the short form";
    EXPECT_GT(runs, 0) << "no limit let the program run";
    EXPECT_TRUE(last_ran) << "the largest limit did not let the program run";
#endif
}

}  // namespace
}  // namespace talvorin::testing
