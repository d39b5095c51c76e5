// Handing one command line to the system's command interpreter.
#pragma once

#include <string_view>

#include "console/console.h"

namespace talvorin {

// Runs `text` (0..124 bytes) through the command interpreter, waits for it and
// takes the console back where the command left the cursor.
void RunSystemCommand(Console& console, std::string_view text,
                      SourceSite site = SourceSite::current());

}  // namespace talvorin
