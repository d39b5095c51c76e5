// The table from a refused step of running a command and its errno to the message it reports.
#include "system/command_errors.h"

#include <cerrno>

#include "common/error_rules.h"

namespace talvorin {

namespace {

using enum CommandStep;
using enum Message;

constexpr ErrorRule<CommandStep> kRules[] = {
    // No memory or no process left for the interpreter.
    Only(Start, ENOMEM, OutOfMemory),
    Only(Start, EAGAIN, OutOfMemory),

    // Anything else: no such interpreter, no right to run it, not a program.
    Any(kAnyError, IllegalFunctionCall),
};
static_assert(EndsWithCatchAll(kRules));

}  // namespace

Message CommandErrorMessage(CommandStep step, int error) { return FirstFittingMessage(kRules, step, error); }

}  // namespace talvorin
