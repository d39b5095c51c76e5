// talvorin-log's helper programs: the commands that need a large library (the
// database's client for push and setup, the workbook writer for export
// --format xlsx) run as programs of their own, so that the others start
// without loading them. talvorin-log runs a helper in its own place with its own arguments;
// the helpers sit beside it in a build, in the libexec folder once installed.
#pragma once

#include "command_line.h"

namespace talvorin {

enum class Helper { None, Push, Workbook };

// The helper that runs `request`; None for the commands of talvorin-log itself.
Helper HelperFor(const Request& request);

// "talvorin-log-push", "talvorin-log-workbook".
const char* HelperName(Helper helper);

// Runs the helper in place of this process, with `argv` (argc entries and a
// null pointer). Returns only when it cannot: the exit status, after saying why.
int RunInHelper(Helper helper, char** argv);

// The main of the helper program `helper`: reads the command line as
// talvorin-log does and runs `run` with it when it is the helper's command.
int RunAsHelper(Helper helper, int argc, char** argv, int (*run)(const Request&));

}  // namespace talvorin
