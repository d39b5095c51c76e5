// The console on the real terminal: the session shows it and takes it back
// around a command, the keyboard feeds it.
#pragma once

#include "console/console.h"
#include "terminal/session.h"

namespace talvorin {

// Connects `console` to a started session and its keyboard and takes the
// display as the session found it.
void AttachTerminal(Console& console, TerminalSession& session);

}  // namespace talvorin
