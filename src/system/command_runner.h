// The command runner with the interpreter named, for tests that need an
// interpreter other than the system's own (one that records its arguments,
// or one that cannot be started).
#pragma once

#include <string_view>

#include "common/failure.h"
#include "console/console.h"

namespace talvorin {

// The system's standard command interpreter.
inline constexpr const char* kCommandInterpreter = "/bin/sh";

// The longest command text the runner takes.
inline constexpr size_t kCommandTextLimit = 124;

// RunSystemCommand with `interpreter` started in place of the system's one.
void RunCommandThrough(Console& console, const char* interpreter, std::string_view text,
                       SourceSite site = SourceSite::current());

}  // namespace talvorin
