// The answer rules (blanks, quotes, the end of a text answer) and the two text
// operations the closing questions use.
#pragma once

#include <string_view>

#include "common/text.h"

namespace talvorin {

struct ParsedAnswer {
    bool accepted = false;
    Text text;
};

// A typed line read as a text answer: blanks before it skipped; a quoted
// answer ends at its closing quote, an unquoted one at a comma (trailing
// spaces dropped); anything but blanks after that refuses the line. So an
// accepted answer never holds both a double quote and a comma: the record's
// answer invariant (log/intake_record.h), which the log's format rests on.
ParsedAnswer ParseTextAnswer(std::string_view line);
Text UpperCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);

}  // namespace talvorin
