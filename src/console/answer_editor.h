// The answer editor's state while one answer is typed, and the editing itself.
// AskQuestion is built on it.
#pragma once

#include <array>
#include <cstddef>

#include "common/failure.h"
#include "console/console.h"

namespace talvorin {

constexpr size_t kAnswerLimit = 255;    // characters in one answer
constexpr size_t kTypeAheadLimit = 16;  // characters held before they are placed
constexpr int kAnswerRows = 5;          // rows 255 characters can reach

struct AnswerLine {
    Text line;                 // never holds code 0
    size_t cursor = 0;         // 0..line.size()
    bool insert = false;       // typing mode; overwrite at the start
    Text run;                  // typed ahead, not yet placed
    int start_column = 1;      // column of character 0
    // Screen row of each row the answer has reached, the first holding character
    // 0; they move up when the text area scrolls (row 25 never does).
    std::array<int, kAnswerRows> rows{};
    int rows_used = 0;
    int enter_row = 0;         // row the cursor stood on when Enter was pressed
};

// Edits one answer at the console's cursor until Enter, leaving the cursor
// hidden at the end of the answer. Break ends the run (RunBreak), the end of
// the key input fails it (RunFailure); `answer` stays readable either way.
// Echo mode is the caller's to set.
void EditAnswer(Console& console, AnswerLine& answer, SourceSite site);

}  // namespace talvorin
