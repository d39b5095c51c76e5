// Steps to the print question and stand-in commands for the closing tests.
#include "support/closing_helpers.h"

#include <sys/stat.h>

#include <cstdlib>

namespace talvorin::testing {

// Drives a session to the print question and builds the script folder that overrides a system
// command. The && chain stops at the first failed step, so later answers are not sent to a wrong
// screen.
bool ReachPrintQuestion(IntakeSession& session, const Answers& answers)
{
    return session.PassTitle() && session.FillForm(answers) && session.PassConfirmation() &&
           session.AnswerQuestion(kAnotherQuestion, "X") && session.WaitForQuestion(kPrintQuestion);
}

StandInCommand::StandInCommand(const std::string& name, const std::string& script_body)
{
    const std::string path = dir_.File(name);
    WriteFile(path, "#!/bin/sh\n" + script_body + "\n");
    chmod(path.c_str(), 0755);
}

std::string StandInCommand::PathValue() const
{
    const char* path = std::getenv("PATH");
    // An unset or empty PATH falls back to the usual folders.
    return dir_.path() + ":" + TALVORIN_BUILD_DIR + ":" + (path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
}

}  // namespace talvorin::testing
