// The program entry: takes the terminal, runs the intake screens, and gives the
// terminal back at every end of a run. Every end exits with status 0 (a
// terminal that cannot show the screen is refused with status 1); an end
// by a signal gives the terminal back and dies of that signal. `--help` and
// `--version` are answered before anything else; other arguments are ignored.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/failure.h"
#include "console/console.h"
#include "flow/run_end.h"
#include "flow/screens.h"
#include "flow/terminal_console.h"
#include "platform/signals.h"
#include "platform/startup.h"
#include "terminal/session.h"
#include "version.h"

namespace talvorin {
namespace {

// What a whole run allocates after the start, with room to spare: a run with
// entries, a resize and the print command grows the data by about 130 KiB.
constexpr size_t kStartMemoryBytes = 256 * 1024;

// Runs the screens and, for a fatal end or a break, writes what that end shows.
void RunToAnEnd(Console& console)
{
    try {
        try {
            RunIntake(console);
        } catch (const std::bad_alloc&) {
            FailRun(Message::OutOfMemory);
        }
    } catch (const RunFailure& failure) {
        ReportFailure(console, failure);
    } catch (const RunBreak&) {
        ReportBreak(console);
    }
}

// The console back as found: cursor shown at the console's position in its
// start shape, the screen as the run left it, the terminal's modes restored.
void EndRun(Console& console, TerminalSession& session)
{
    Present(console);
    session.Finish(console.screen.row, console.screen.column);
}

constexpr char kHelpLine[] =
    "Usage: talvorin, at a terminal in the folder that holds BEGIN.BSV and TALVORIN.BSV (it takes no "
    "arguments); talvorin --help shows this line, talvorin --version the version\n";

// Answers a first argument of --help or --version with one line on standard
// output: true when it did, and the run ends there.
bool AnswerCommandLine(int argc, char** argv)
{
    if (argc < 2) return false;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kHelpLine, stdout);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("talvorin %s\n", kVersion);
    } else {
        return false;
    }
    std::fflush(stdout);
    return true;
}

int RunProgram()
{
    TerminalSession session;
    // A terminal that cannot show the screen has been told so on standard error.
    if (session.Start() == SessionStart::Refused) return 1;

    Console console;
    AttachTerminal(console, session);

    RunToAnEnd(console);
    EndRun(console, session);
    return 0;
}

}  // namespace
}  // namespace talvorin

int main(int argc, char** argv)
{
    // Before anything is drawn or read: the folder need not hold the images.
    if (talvorin::AnswerCommandLine(argc, argv)) return 0;
    // Before anything is opened: a closed 0, 1 or 2 would be taken by the first
    // file the program opens (the signal pipe), read as keys or written as the screen.
    talvorin::OpenClosedStandardStreams();
    // The terminal library and the C++ runtime do not all survive running out of
    // memory, so a start with too little of it ends here, before either is used.
    if (!talvorin::CanReserveMemory(talvorin::kStartMemoryBytes)) {
        talvorin::ReportEarlyFailure(talvorin::Message::OutOfMemory);
        return 0;
    }
    std::setlocale(LC_ALL, "");
    talvorin::InstallSignalHandlers();
    try {
        return talvorin::RunProgram();
    } catch (const std::bad_alloc&) {
        // Not even the console could be set up: the short form of the report.
        talvorin::ReportEarlyFailure(talvorin::Message::OutOfMemory);
        return 0;
    }
}
