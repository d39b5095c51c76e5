// Every way a run of the program can end, as one table: the tests of what
// the terminal is given back cross it with the settings a run starts in.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/closing_helpers.h"
#include "support/intake_session.h"

namespace talvorin::testing {

// Text the last screen shows at (row, column) after the end.
struct ShownText {
    int row;
    int column;
    std::string text;
};

struct RunEnd {
    const char* what;
    bool without_form_image;  // the form's image is gone before the start: the fatal end
    // From a started run until it has ended or waits at its closing key prompt.
    std::function<bool(IntakeSession&)> to_the_end;
    ExitStatus status;
    std::vector<ShownText> left;
};

// Without printing, after printing, the fatal end, the break, and a signal.
const std::vector<RunEnd>& RunEnds();

// A setting the terminal or the program starts in.
struct StartSetting {
    const char* what;
    std::function<void(PtyOptions&)> apply;
};

// One run in a fresh folder, started in `setting` (with a stand-in PRINT first
// on PATH) and ended as `end` says; a closing key prompt is answered.
class EndedRun {
public:
    EndedRun(const RunEnd& end, const StartSetting& setting);
    // Whether the run got to its end; the exit status then.
    bool reached() const { return reached_; }
    const ExitStatus& status() const { return status_; }

    IntakeFolder folder;
    StandInCommand print{"PRINT", "echo 'printed it'"};
    IntakeSession session{folder};

private:
    bool reached_ = false;
    ExitStatus status_;
};

// Passes the title and types `typed` into the date answer.
bool TypeIntoTheDate(IntakeSession& session, const std::string& typed);

// The date question's row with `typed` in its answer.
std::string DateRowWith(const std::string& typed);

}  // namespace talvorin::testing
