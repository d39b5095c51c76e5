// The PRINT command against a private print scheduler: what reaches the
// printer, and the one line it gives for each thing that can be missing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/cups_server.h"
#include "support/lock_holder.h"
#include "support/process_state.h"
#include "support/under_asan.h"
#include "testbed/temp_dir.h"

namespace talvorin::testing {
namespace {

const std::string kPrint = std::string(TALVORIN_BUILD_DIR) + "/PRINT";

struct PrintRun {
    int exit_code = -1;  // -1: did not start or did not exit
    std::string out;
    std::string err;
};

// Runs PRINT with `args` in `folder` (the current directory) and `environment`;
// `meanwhile`, when given, is called with its pid while it runs. `through`:
// a command that starts PRINT (prlimit and its options), or none.
PrintRun RunPrint(const TempDir& folder, const std::vector<std::string>& args,
                  const std::vector<std::string>& environment,
                  const std::function<void(pid_t)>& meanwhile = {}, const std::vector<std::string>& through = {})
{
    const std::string out_path = folder.File("print.out");
    const std::string err_path = folder.File("print.err");
    const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ProcessStart start;
    start.program = through.empty() ? kPrint : through.front();
    start.search_path = !through.empty();
    start.args = through;
    start.args.push_back(through.empty() ? "PRINT" : kPrint);
    start.args.insert(start.args.end(), args.begin(), args.end());
    start.environment = environment;
    start.stdout_fd = out_fd;
    start.stderr_fd = err_fd;
    PrintRun run;
    pid_t pid = -1;
    int error = 0;
    {
        ScopedChdir here(folder.path());
        error = StartProcess(start, pid);
    }
    close(out_fd);
    close(err_fd);
    if (error != 0) {
        ADD_FAILURE() << "cannot start " << kPrint << ": " << error;
        return run;
    }
    if (meanwhile) meanwhile(pid);
    const int status = WaitForProcess(pid);
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    run.out = ReadFile(out_path);
    run.err = ReadFile(err_path);
    return run;
}

// The environment of a client of `scheduler`, with no printer chosen by name.
std::vector<std::string> ClientEnvironment(const CupsScheduler& scheduler,
                                           std::vector<std::string> extra = {})
{
    std::vector<std::string> settings = scheduler.ClientSettings();
    settings.insert(settings.end(), extra.begin(), extra.end());
    return EnvironmentWith(settings, {"PRINTER", "LPDEST"});
}

// The job control files of the spool hold each job's attributes, its title among them.
bool SpoolHoldsTitle(const CupsScheduler& scheduler, const std::string& title)
{
    for (const auto& entry : std::filesystem::directory_iterator(scheduler.folder + "/spool")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("c") && ReadFile(entry.path().string()).find(title) != std::string::npos)
            return true;
    }
    return false;
}

struct PrintoutCase {
    const char* what;
    std::string log;        // bytes of TALVORIN.DAT, in the screen's character set
    std::string printed;    // what the printer must receive, UTF-8
};

TEST(PrintCommand, PrinterReceivesTheLogAsTheScreenShowsIt)
{
    const std::string long_tail(129, 'b');
    const PrintoutCase cases[] = {
        {"accents, line drawing and CR LF",
         "\"01-02-94\",\"Caf\x82 \xC9\xCD\xBB\",\"ring \x9C\",\"25\"\r\n\"\xB3\xC4\xDA\",\"\",\"\",\"\"\r\n",
         "\"01-02-94\",\"Café ╔═╗\",\"ring £\",\"25\"\r\n\"│─┌\",\"\",\"\",\"\"\r\n"},
        {"text ends at the end-of-text mark",
         "\"a\",\"b\",\"c\",\"d\"\r\n\x1A\"left over\"\r\n",
         "\"a\",\"b\",\"c\",\"d\"\r\n"},
        {"a mark before the last 128 bytes is a character like any other",
         "x\x1A" + long_tail,
         "x→" + long_tail},
        {"tab and form feed stay controls, other low codes are glyphs",
         "a\tb\fc\x01\x03\x7F\r\n",
         "a\tb\fc☺♥⌂\r\n"},
    };
    const CupsScheduler& scheduler = CupsWithDefaultQueue();
    for (const PrintoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        WriteFile(folder.File("TALVORIN.DAT"), c.log);
        ClearPrintout(scheduler);
        const PrintRun run = RunPrint(folder, {"TALVORIN.DAT"}, ClientEnvironment(scheduler));
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(run.out.starts_with("request id is " + scheduler.queue + "-")) << run.out;
        EXPECT_EQ(WaitForPrintout(scheduler), c.printed);
    }
    EXPECT_TRUE(SpoolHoldsTitle(scheduler, "TALVORIN.DAT"));
}

TEST(PrintCommand, PrinterNamedInPrinterVariableIsUsed)
{
    const CupsScheduler& scheduler = CupsWithoutDefaultQueue();
    TempDir folder;
    WriteFile(folder.File("TALVORIN.DAT"), "\"x\"\r\n");
    ClearPrintout(scheduler);
    const PrintRun run = RunPrint(folder, {"TALVORIN.DAT"},
                                  ClientEnvironment(scheduler, {"PRINTER=" + scheduler.queue}));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(WaitForPrintout(scheduler), "\"x\"\r\n");
}

struct RefusalCase {
    const char* what;
    const CupsScheduler* scheduler;
    std::vector<std::string> settings;  // on top of the scheduler's
    const char* log;                    // nullptr: no TALVORIN.DAT
    std::string line;                   // the one line on standard error
};

TEST(PrintCommand, EachMissingPieceIsNamedInOneLine)
{
    const CupsScheduler& with_default = CupsWithDefaultQueue();
    const CupsScheduler& without_default = CupsWithoutDefaultQueue();
    TempDir empty_bin;
    const RefusalCase cases[] = {
        {"no default printer", &without_default, {}, "\"x\"\r\n",
         "PRINT: no default printer is set - choose one with: lpadmin -d QUEUE\n"},
        {"no scheduler", &with_default, {"CUPS_SERVER=" + empty_bin.File("no-such.sock")}, "\"x\"\r\n",
         "PRINT: the print service is not running - start it with: service cups start\n"},
        {"no lp on the search path", &with_default, {"PATH=" + empty_bin.path()}, "\"x\"\r\n",
         "PRINT: the lp command is missing - install the cups-client package\n"},
        {"no log", &with_default, {}, nullptr,
         "PRINT: cannot read TALVORIN.DAT: No such file or directory\n"},
        {"a log with no text before its mark", &with_default, {}, "\x1A\"x\"\r\n",
         "PRINT: TALVORIN.DAT holds no text - there is nothing to print\n"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        if (c.log) WriteFile(folder.File("TALVORIN.DAT"), c.log);
        ClearPrintout(*c.scheduler);
        const PrintRun run = RunPrint(folder, {"TALVORIN.DAT"}, ClientEnvironment(*c.scheduler, c.settings));
        EXPECT_NE(run.exit_code, 0);
        EXPECT_GT(run.exit_code, -1) << "PRINT did not exit by itself";
        EXPECT_EQ(run.err, c.line);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(WaitForPrintout(*c.scheduler), "");
    }
}

// A FIFO with no writer once held PRINT for ever, and /dev/zero made it read
// until memory ran out: anything but an ordinary file is refused at once.
TEST(PrintCommand, WhatIsNoOrdinaryFileIsRefusedAtOnce)
{
    const CupsScheduler& scheduler = CupsWithDefaultQueue();
    TempDir folder;
    ASSERT_EQ(mkfifo(folder.File("TALVORIN.DAT").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", folder.File("ZERO.DAT").c_str()), 0);
    ASSERT_EQ(mkdir(folder.File("FOLDER").c_str(), 0700), 0);
    const std::pair<std::string, std::string> cases[] = {
        {"TALVORIN.DAT", "PRINT: cannot read TALVORIN.DAT: not an ordinary file\n"},
        {"/dev/zero", "PRINT: cannot read /dev/zero: not an ordinary file\n"},
        {"ZERO.DAT", "PRINT: cannot read ZERO.DAT: not an ordinary file\n"},
        {"FOLDER", "PRINT: cannot read FOLDER: Is a directory\n"},
    };
    for (const auto& [name, line] : cases) {
        SCOPED_TRACE(name);
        ClearPrintout(scheduler);
        const PrintRun run = RunPrint(folder, {name}, ClientEnvironment(scheduler));
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, line);
        EXPECT_EQ(WaitForPrintout(scheduler), "");
    }
}

// An append under way holds the log's lock and has written half its record:
// PRINT waits for it and prints the record whole, never half of it.
TEST(PrintCommand, AnAppendUnderWayIsWaitedFor)
{
    const CupsScheduler& scheduler = CupsWithDefaultQueue();
    TempDir folder;
    const std::string path = folder.File("TALVORIN.DAT");
    const std::string one = "\"12-15-92\",\"Ann\",\"Ring\",\"75\"\r\n";
    const std::string two = "\"12-16-92\",\"Bo\",\"Watch\",\"40\"\r\n";
    WriteFile(path, one);
    LockHolder append(path, {.command = F_OFD_SETLK});
    ASSERT_TRUE(append.held());
    const int writes = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writes, 0);
    ASSERT_EQ(pwrite(writes, two.data(), 10, static_cast<off_t>(one.size())), 10);

    ClearPrintout(scheduler);
    bool waited = false;
    const PrintRun run = RunPrint(folder, {"TALVORIN.DAT"}, ClientEnvironment(scheduler), [&](pid_t pid) {
        waited = WaitUntil([&] { return WaitsForAFileLock(pid); });
        // The append finishes its record and lets go.
        EXPECT_EQ(pwrite(writes, two.data() + 10, two.size() - 10, static_cast<off_t>(one.size() + 10)),
                  static_cast<ssize_t>(two.size() - 10));
        append.Release();
    });
    close(writes);
    EXPECT_TRUE(waited) << "PRINT did not wait for the append's lock";
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(WaitForPrintout(scheduler), one + two);
}

// A log far larger than what PRINT may hold at a time (its data limited to
// less than the log's size) goes to the printer whole, in pieces.
TEST(PrintCommand, ALargeLogIsStreamedInBoundedMemory)
{
#ifdef TALVORIN_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer's own memory is not bounded by a data limit";
#else
    const CupsScheduler& scheduler = CupsWithDefaultQueue();
    TempDir folder;
    const std::string record = "\"12-15-92\",\"Customer\",\"Gold ring\",\"75\"\r\n";
    std::string log;
    while (log.size() < (size_t{32} << 20)) log += record;
    WriteFile(folder.File("TALVORIN.DAT"), log);
    ClearPrintout(scheduler);
    const PrintRun run = RunPrint(folder, {"TALVORIN.DAT"}, ClientEnvironment(scheduler), {},
                                  {"prlimit", "--data=" + std::to_string(16 << 20)});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(WaitForPrintout(scheduler) == log) << "the printout is not the log";
#endif
}

TEST(PrintCommand, PrintersThatDoNotExistArePassedOnInLpsWords)
{
    const CupsScheduler& scheduler = CupsWithDefaultQueue();
    TempDir folder;
    WriteFile(folder.File("TALVORIN.DAT"), "\"x\"\r\n");
    const PrintRun run = RunPrint(folder, {"TALVORIN.DAT"},
                                  ClientEnvironment(scheduler, {"PRINTER=nosuchqueue", "LC_ALL=C"}));
    EXPECT_NE(run.exit_code, 0);
    EXPECT_EQ(run.err.find("PRINT: lp: "), 0u) << run.err;
    EXPECT_NE(run.err.find("PRINTER"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line: " << run.err;
}

// -h and --help show the usage; a command line PRINT cannot take gets what is
// wrong with it and one usage line, with exit status 2, and prints nothing.
TEST(PrintCommand, HelpAndWrongCommandLines)
{
    TempDir folder;
    WriteFile(folder.File("TALVORIN.DAT"), "\"x\"\r\n");
    for (const char* help : {"-h", "--help"}) {
        SCOPED_TRACE(help);
        const PrintRun run = RunPrint(folder, {help}, EnvironmentWith({}));
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_TRUE(run.out.starts_with("Usage: PRINT FILE\n")) << run.out;
        EXPECT_EQ(run.err, "");
    }
    const std::string usage = "Usage: PRINT FILE (PRINT --help tells more)\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } wrong[] = {
        {{"--frob"}, "PRINT: unknown option --frob\n" + usage},
        {{"-x", "TALVORIN.DAT"}, "PRINT: unknown option -x\n" + usage},
        {{}, "PRINT: no FILE named\n" + usage},
        {{"TALVORIN.DAT", "OTHER.DAT"}, "PRINT: one FILE at a time, not OTHER.DAT\n" + usage},
    };
    for (const auto& c : wrong) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const PrintRun run = RunPrint(folder, c.args, EnvironmentWith({}));
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace talvorin::testing
