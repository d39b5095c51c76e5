// Connects the console to the real terminal session and its keyboard.
#include "flow/terminal_console.h"

namespace talvorin {

TerminalKeyboard KeyboardFor(TerminalSession& session)
{
    return TerminalKeyboard(session.input_fd(), session.input_is_terminal(), session.pause_watch_fd(),
                            session.TakeEarlyInput(), [&session] { session.Refresh(); }, session.terminfo());
}

void AttachTerminal(Console& console, TerminalSession& session, Keyboard& keyboard)
{
    console.display = &session;
    console.keyboard = &keyboard;
    console.handover = &session;
    console.input_is_console = session.input_is_terminal();
    console.output_is_console = session.output_is_terminal();
    console.screen.output_to_display = console.output_is_console;
    StartConsole(console, session.start_row(), session.start_column());
}

}  // namespace talvorin
