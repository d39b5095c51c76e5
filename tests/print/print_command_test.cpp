// The PRINT command against a private print scheduler: what reaches the
// printer, and the one line it gives for each thing that can be missing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/cups_server.h"
#include "testbed/temp_dir.h"

namespace talvorin::testing {
namespace {

const std::string kPrint = std::string(TALVORIN_BUILD_DIR) + "/PRINT";

struct PrintRun {
    int exit_code = -1;  // -1: did not start or did not exit
    std::string out;
    std::string err;
};

// Runs PRINT with `args` in `folder` (the current directory) and `environment`.
PrintRun RunPrint(const TempDir& folder, const std::vector<std::string>& args,
                  const std::vector<std::string>& environment)
{
    const std::string out_path = folder.File("print.out");
    const std::string err_path = folder.File("print.err");
    const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ProcessStart start;
    start.program = kPrint;
    start.args = {"PRINT"};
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

TEST(PrintCommand, UsageWithoutAFileOrOnHelp)
{
    TempDir folder;
    const PrintRun bare = RunPrint(folder, {}, EnvironmentWith({}));
    EXPECT_NE(bare.exit_code, 0);
    EXPECT_TRUE(bare.err.starts_with("Usage: PRINT FILE\n")) << bare.err;

    const PrintRun help = RunPrint(folder, {"--help"}, EnvironmentWith({}));
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: PRINT FILE\n")) << help.out;
}

}  // namespace
}  // namespace talvorin::testing
