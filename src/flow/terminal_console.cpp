// Connects the console to the real terminal session and its keyboard.
#include "flow/terminal_console.h"

namespace talvorin {

void AttachTerminal(Console& console, TerminalSession& session)
{
    console.display = &session;
    console.keyboard = &session.keyboard();
    console.handover = &session;
    console.input_is_console = session.input_is_terminal();
    console.output_is_console = session.output_is_terminal();
    StartConsole(console, session.start_row(), session.start_column());
}

}  // namespace talvorin
