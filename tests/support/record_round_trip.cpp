// The record format's round trip.
#include "support/record_round_trip.h"

#include <algorithm>
#include <string>

#include "console/answer_editor.h"
#include "log/end_of_text.h"

namespace talvorin::testing {

// The editor's limit is the record's: the longest record is the longest the form writes.
static_assert(kAnswerLimit == kLongestAnswer);

namespace {

std::string WithoutEndMarks(std::string_view answer)
{
    std::string kept(answer);
    kept.erase(std::remove(kept.begin(), kept.end(), kEndOfTextMark), kept.end());
    return kept;
}

}  // namespace

bool IsEditorLine(std::string_view line)
{
    return line.size() <= kAnswerLimit && line.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

bool ReadsBackAsWritten(const IntakeRecord& record)
{
    const std::string bytes = FormatIntakeRecord(record);
    // Something after the record, as in a log: it must not change the reading.
    const std::string text = bytes + "\"next\n";
    const IntakeLine line = ReadIntakeLine(text);
    if (line.fault != LineFault::None || line.length != bytes.size() || bytes.size() > kLongestRecord) return false;
    const Text* answers[] = {&record.date, &record.customer, &record.item, &record.amount};
    for (size_t i = 0; i < 4; ++i) {
        if (line.answers[i] != WithoutEndMarks(*answers[i])) return false;
    }
    return true;
}

}  // namespace talvorin::testing
