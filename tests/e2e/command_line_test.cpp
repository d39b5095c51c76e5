// The program's command line: --help and --version each answer one line on
// standard output and end with status 0 before anything is drawn or read, in
// a folder without the screen images too; every other argument is ignored.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/intake_session.h"
#include "support/process_run.h"

namespace talvorin::testing {
namespace {

struct AnswerCase {
    const char* option;
    std::string line;  // what standard output gets, line end included
};

const AnswerCase kAnswers[] = {
    {"--version", std::string("talvorin ") + TALVORIN_VERSION + "\n"},
    {"--help",
     "Usage: talvorin, at a terminal in the folder that holds BEGIN.BSV and TALVORIN.BSV (it takes no "
     "arguments); talvorin --help shows this line, talvorin --version the version\n"},
};

TEST(CommandLine, HelpAndVersionAnswerOneLineIntoAPipe)
{
    for (const AnswerCase& c : kAnswers) {
        SCOPED_TRACE(c.option);
        TempDir empty;
        const ProcessRun run = RunProcess({ProgramPath(), c.option}, {"TERM=xterm-256color"}, empty.path());
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, c.line);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(std::filesystem::is_empty(empty.path())) << "no log made";
    }
}

// At a terminal: the line is all the terminal gets, with no query, no
// drawing and no mode changed.
TEST(CommandLine, HelpAndVersionDrawNothingAtATerminal)
{
    for (const AnswerCase& c : kAnswers) {
        SCOPED_TRACE(c.option);
        TempDir empty;
        PtyHarness pty;
        ASSERT_TRUE(pty.Start(PtyOptions::Run({ProgramPath(), c.option}).In(empty.path())));
        ASSERT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
        std::string shown = c.line;
        shown.insert(shown.size() - 1, "\r");  // the terminal's own line end
        EXPECT_EQ(Printable(pty.Output()), Printable(shown));
        EXPECT_EQ(pty.queries(), 0);
        EXPECT_TRUE(SameModes(pty.SlaveModes(), pty.StartModes()));
    }
}

// Any other argument changes nothing: the title comes as without one.
TEST(CommandLine, OtherArgumentsAreIgnored)
{
    for (const char* argument : {"-h", "--versions", "help", "TALVORIN.DAT"}) {
        SCOPED_TRACE(argument);
        IntakeFolder folder;
        IntakeSession run(folder);
        PtyOptions options = run.Options();
        options.argv.push_back(argument);
        ASSERT_TRUE(run.Start(options));
        EXPECT_TRUE(run.WaitForTitle());
    }
}

}  // namespace
}  // namespace talvorin::testing
