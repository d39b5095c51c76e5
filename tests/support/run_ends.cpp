// The table of the ways a run ends, and one run taken to one of them.
#include "support/run_ends.h"

#include <signal.h>
#include <unistd.h>

namespace talvorin::testing {

// Returns true only once the typed text stands in the answer on the screen. A caller that goes on
// to interrupt the run therefore knows the characters were taken in first and can expect them in
// the row that is left.
bool TypeIntoTheDate(IntakeSession& session, const std::string& typed)
{
    if (!session.PassTitle()) return false;
    session.pty.Send(typed);
    return session.pty.WaitForText(kDateQuestion.row, kDateQuestion.AnswerColumn(), typed);
}

std::string DateRowWith(const std::string& typed) { return std::string(kDateQuestion.prompt) + "? " + typed; }

const std::vector<RunEnd>& RunEnds()
{
    // Built once, on the first call, and never changed; callers can keep the reference and
    // pointers into the table for the rest of the process.
    static const std::vector<RunEnd> ends = [] {
        const std::string print_question = std::string(kPrintQuestion.prompt) + "? ";
        return std::vector<RunEnd>{
            {"without printing", false,
             [](IntakeSession& s) {
                 if (!ReachPrintQuestion(s)) return false;
                 s.Answer("N");
                 return true;
             },
             ExitStatus::Code(0), {}},
            {"after printing", false,
             [](IntakeSession& s) {
                 if (!ReachPrintQuestion(s)) return false;
                 s.Answer("Y");
                 return true;
             },
             ExitStatus::Code(0),
             {{kPrintQuestion.row, kPrintQuestion.column, print_question + "Y"},
              {kPrintQuestion.row + 1, 1, "printed it"}}},
            // The report on the cleared screen: a line end, the report line, an empty row, the prompt.
            {"the fatal end", true,
             [](IntakeSession& s) {
                 // Waits for the title without passing it: the key has to arrive in the pause that
                 // follows, and this end stops at the key prompt before any question is answered.
                 if (!s.WaitForTitle()) return false;
                 s.SendInPause(IntakeSession::kQuietKey);
                 return s.WaitForKeyPrompt();
             },
             ExitStatus::Code(0),
             {{2, 1, "File not found in module TALVORIN at address "}, {4, 1, std::string(kKeyPrompt)}}},
            {"the break", false,
             [](IntakeSession& s) {
                 // The 12 must be on the screen before the break goes out, because the row
                 // expected afterwards is the prompt, the 12 and then the break's text.
                 if (!TypeIntoTheDate(s, "12")) return false;
                 s.pty.Send("\x03");  // Ctrl+C
                 return s.WaitForKeyPrompt();
             },
             ExitStatus::Code(0), {{kDateQuestion.row, kDateQuestion.column, DateRowWith("12") + std::string(kBreak)}}},
            {"a signal", false,
             [](IntakeSession& s) {
                 if (!TypeIntoTheDate(s, "12")) return false;
                 s.pty.SendSignal(SIGTERM);
                 return true;
             },
             ExitStatus::Signal(SIGTERM), {{kDateQuestion.row, kDateQuestion.column, DateRowWith("12")}}},
        };
    }();
    return ends;
}

EndedRun::EndedRun(const RunEnd& end, const StartSetting& setting)
{
    // Done before the start, so the program never sees the image. For the other ends the first
    // condition is false and the file stays where it is.
    if (end.without_form_image && unlink(folder.File(kFormImage).c_str()) != 0) {
        ADD_FAILURE() << "the form's image could not be taken away";
        return;
    }
    PtyOptions options = session.Options().Env("PATH", print.PathValue());
    // Applied after PATH is set, on the same options; a setting without a function leaves them as
    // they are.
    if (setting.apply) setting.apply(options);
    // A run that does not start or misses its end leaves reached_ false and the status at its
    // default, so reached() has to be looked at before status().
    if (!session.Start(options) || !end.to_the_end(session)) return;
    // The screen decides how the run is closed, not the table: the fatal end and the break wait
    // for a key, while the ends that return right after an answer or a signal are waited for until
    // the process exits.
    const bool key_prompt = session.pty.terminal().Find(std::string(kKeyPrompt)).has_value();
    status_ = key_prompt ? session.PressKeyToEnd() : session.pty.WaitForExit();
    reached_ = true;
}

}  // namespace talvorin::testing
