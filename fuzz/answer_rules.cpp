// The answer rules on any line: no crash, an accepted text is a piece of the
// line as typed and never holds both a double quote and a comma; from a line
// the answer editor can hold, it keeps the record's answer invariant and reads
// back as written in every place of a record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/answer_rules.h"
#include "log/intake_record.h"
#include "support/record_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const talvorin::ParsedAnswer parsed = talvorin::ParseTextAnswer(line);
    if (parsed.accepted && line.find(parsed.text) == std::string_view::npos) std::abort();
    if (!parsed.accepted && !parsed.text.empty()) std::abort();
    if (parsed.text.find('"') != talvorin::Text::npos && parsed.text.find(',') != talvorin::Text::npos) std::abort();
    if (parsed.accepted && talvorin::testing::IsEditorLine(line)) {
        if (!talvorin::IsRecordAnswer(parsed.text)) std::abort();
        const talvorin::Text& t = parsed.text;
        for (const talvorin::IntakeRecord& record : {talvorin::IntakeRecord{t, "b", "c", "d"},
                                                     talvorin::IntakeRecord{"\"", t, ",", t},
                                                     talvorin::IntakeRecord{t, t, t, t}})
            if (!talvorin::testing::ReadsBackAsWritten(record)) std::abort();
    }
    const talvorin::Text upper = talvorin::UpperCase(line);
    if (upper.size() != line.size() || !talvorin::SameText(upper, talvorin::UpperCase(upper))) std::abort();
    return 0;
}
