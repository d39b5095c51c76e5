// Asking a question: the prompt, the answer editor and the answer rules,
// asked again until an answer is accepted.
#pragma once

#include <string_view>

#include "console/console.h"

namespace talvorin {

// Prompt, "? ", the edited answer and the answer rules, asking again with
// "Redo from start" until an answer is accepted.
Text AskQuestion(Console& console, std::string_view prompt,
                 SourceSite site = SourceSite::current());

}  // namespace talvorin
