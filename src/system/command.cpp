// Running one command line through the command interpreter, with the console handed over and taken back.
#include "system/command.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/failure.h"
#include "platform/process.h"
#include "system/command_errors.h"
#include "system/command_runner.h"

namespace talvorin {

namespace {

// "sh -c TEXT" runs one command line; a bare "sh" reads commands from the
// keyboard until the operator leaves it.
std::vector<std::string> InterpreterArguments(std::string_view text)
{
    if (text.empty()) return {"sh"};
    return {"sh", "-c", std::string(text)};
}

}  // namespace

void RunCommandThrough(Console& console, const char* interpreter, std::string_view text,
                       SourceSite site)
{
    // An argument vector ends at a NUL byte: such a text cannot reach the
    // interpreter as given, and a shortened one would run something else.
    if (text.size() > kCommandTextLimit || text.find('\0') != std::string_view::npos)
        FailRun(Message::IllegalFunctionCall, site);

    ProcessStart start;
    start.program = interpreter;
    start.args = InterpreterArguments(text);

    // Everything written so far is on the screen before the command writes to it.
    Present(console);

    int error = 0;
    if (!console.handover) {
        error = RunProcessInForeground(start);
    } else {
        const ScreenState& screen = console.screen;
        console.handover->HandOver(screen.row, std::min(screen.column, kScreenColumns));
        error = RunProcessInForeground(start);

        int row = screen.row;
        int column = screen.column;
        if (!console.handover->TakeBack(row, column)) {
            row = screen.row;
            column = screen.column;
        }
        // The display keeps what the command wrote; the program goes on from
        // where the command left the cursor.
        AdoptDisplayCursor(console, row, column);
        if (row == kScreenRows) LineEnd(console);
        Present(console);
    }

    if (error != 0) FailRun(CommandErrorMessage(CommandStep::Start, error), site);
}

void RunSystemCommand(Console& console, std::string_view text, SourceSite site)
{
    RunCommandThrough(console, kCommandInterpreter, text, site);
}

}  // namespace talvorin
