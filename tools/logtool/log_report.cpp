// Reports about a log's lines and its end.
#include "log_report.h"

#include <cstdio>

#include "log/end_of_text.h"

namespace talvorin {

// Words counts, line faults and the end of a log for messages, of which only ReportProblem prints
// any itself; TallyLines fills the LogTally that DescribeTally puts into words.
std::string CountOf(uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void ReportProblem(const std::string& file, const std::string& what)
{
    std::fprintf(stderr, "talvorin-log: %s: %s\n", file.c_str(), what.c_str());
}

std::string DescribeLine(const LogLine& line, const std::string& what)
{
    return "line " + std::to_string(line.number) + " (offset " + std::to_string(line.offset) + "): " + what;
}

std::string DescribeBadLine(const LogLine& line)
{
    return DescribeLine(line, DescribeLineFault(line.fault, line.record.fields));
}

bool TallyLines(LogReader& reader, LogTally& tally, const std::function<void(const LogLine&)>& on_bad)
{
    LogLine line;
    while (reader.NextBadLine(line, tally.records)) {
        ++tally.bad_lines;
        on_bad(line);
    }
    // The loop ends both at the end of the text and on a failed read; only the reader's error
    // tells them apart.
    return reader.error().empty();
}

uint64_t HiddenBytesAfterMark(const LogShape& shape)
{
    uint64_t hidden = 0;
    for (const char c : shape.after_text) hidden += c != kEndOfTextMark;
    return hidden;
}

std::string DescribeTally(const LogTally& tally, const LogShape& shape)
{
    std::string text = CountOf(tally.records, "record", "records") + ", " +
                       CountOf(tally.bad_lines, "bad line", "bad lines") + ", ";
    if (!shape.has_mark) return text + "no end-of-text mark";
    // The minus 1 leaves out the mark itself, which stands first in after_text: a mark, a second
    // mark and two letters make 3 bytes here, but 2 in HiddenBytesAfterMark.
    return text + CountOf(shape.after_text.size() - 1, "byte", "bytes") + " after the mark at offset " +
           std::to_string(shape.text_end);
}

}  // namespace talvorin
