// Steps and fixtures shared by the tests of the closing questions, printing
// and the ends of a run: the way from a new run to the print question, and a
// stand-in for a system command put first on PATH.
#pragma once

#include <string>

#include "support/intake_session.h"
#include "testbed/temp_dir.h"

namespace talvorin::testing {

// One plain entry of ASCII answers, as typed and as stored.
inline const Answers kPlainEntry{"12-15-92", "Ann Lee", "Gold ring", "75"};

// From a started run: passes the title, fills in `answers`, answers X to the
// "another entry" question, and waits until the print question waits for its
// answer.
bool ReachPrintQuestion(IntakeSession& session, const Answers& answers = kPlainEntry);

// A folder holding one executable shell script named `name`: first on PATH it
// stands in for the system's command of that name.
class StandInCommand {
public:
    StandInCommand(const std::string& name, const std::string& script_body);
    const std::string& folder() const { return dir_.path(); }
    std::string File(const std::string& name) const { return dir_.File(name); }
    // PATH with this folder first, then the build folder and the usual PATH.
    std::string PathValue() const;

private:
    TempDir dir_;
};

}  // namespace talvorin::testing
