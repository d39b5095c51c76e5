// Asking a question: the prompt, the answer editor, the answer rules, and the
// two text operations the closing questions use.
#pragma once

#include <string_view>

#include "console/console.h"

namespace talvorin {

// Prompt, "? ", the edited answer and the answer rules, asking again with
// "Redo from start" until an answer is accepted.
Text AskQuestion(Console& console, std::string_view prompt,
                 SourceSite site = SourceSite::current());

struct ParsedAnswer {
    bool accepted = false;
    Text text;
};

ParsedAnswer ParseTextAnswer(std::string_view line);
Text UpperCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);

}  // namespace talvorin
