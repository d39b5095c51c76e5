// The record format's round trip, one function for the test and the fuzzer
// that check it: answers the answer rules accept, written as a record and
// read back by the definition, give back the same answers.
#pragma once

#include <string_view>

#include "log/intake_record.h"

namespace talvorin::testing {

// Whether the answer editor can hold `line`: at most 255 characters, none of
// them code 0, CR or LF (Enter ends the line, the others are no characters).
bool IsEditorLine(std::string_view line);

// Whether `record`, written and read back as the first line of a text, is one
// whole record line that gives its answers back, less any end-of-text marks.
bool ReadsBackAsWritten(const IntakeRecord& record);

}  // namespace talvorin::testing
