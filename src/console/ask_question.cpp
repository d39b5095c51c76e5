// Asking a question: the prompt, the edited answer with echo on, and the answer rules.
#include "console/ask_question.h"

#include "console/answer_editor.h"
#include "console/answer_rules.h"
#include "console/screen_steps.h"

namespace talvorin {

namespace {

// Echo mode on while an answer is typed; what it was before afterwards.
void EditEchoed(Console& console, AnswerLine& answer, SourceSite site)
{
    const bool echo = console.screen.echo;
    SetEcho(console, true);
    EditAnswer(console, answer, site);
    SetEcho(console, echo);
}

}  // namespace

Text AskQuestion(Console& console, std::string_view prompt, SourceSite site)
{
    for (;;) {
        BeginOperation(console);
        EmitText(console, prompt);
        EmitText(console, "? ");

        AnswerLine answer;
        EditEchoed(console, answer, site);
        // The line end goes from the row the cursor stood on at Enter.
        console.screen.row = answer.enter_row;
        LineEnd(console);
        // A redirected standard output gets the line end too, so that a
        // transcript there has one question to a line.
        if (!console.screen.output_to_display) EmitChar(console, 13);

        ParsedAnswer parsed = ParseTextAnswer(answer.line);
        if (parsed.accepted) {
            Present(console);
            return std::move(parsed.text);
        }
        EmitChar(console, 13);
        EmitText(console, "Redo from start");
        EmitChar(console, 13);
    }
}

}  // namespace talvorin
