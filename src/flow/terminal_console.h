// The console on the real terminal: the session shows it and takes it back
// around a command, the keyboard feeds it.
#pragma once

#include "console/screen.h"
#include "platform/keyboard.h"
#include "platform/keyboard_tty.h"
#include "platform/terminal.h"

namespace talvorin {

// The keyboard of a started session: its input, the terminal a pause watches,
// the keys typed before the start, and a repaint whenever a signal wakes it.
TerminalKeyboard KeyboardFor(TerminalSession& session);

// Connects `console` to a started session and its keyboard and takes the
// display as the session found it.
void AttachTerminal(Console& console, TerminalSession& session, Keyboard& keyboard);

}  // namespace talvorin
