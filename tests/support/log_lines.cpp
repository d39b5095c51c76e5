// The intake log's lines as the tests see them, and the reader's properties.
#include "support/log_lines.h"

#include <algorithm>

#include "log/end_of_text.h"
#include "reading/log_reader.h"

namespace talvorin::testing {

namespace {

// Answers are copied for a line without fault alone, so two faulty lines are equal when number,
// offset, fault, fields and bytes are. DefinedLines fills its lines by the same rule, or Compare
// would find differences that are none.
SeenLine SeenOf(const LogLine& line)
{
    // The values go in by position, in the order SeenLine declares its members; a member added
    // there needs its place here and in DefinedLines.
    SeenLine seen{line.number, line.offset, line.fault, line.record.fields, {}, std::string(line.bytes)};
    if (line.fault == LineFault::None)
        for (const std::string_view answer : line.record.answers) seen.answers.emplace_back(answer);
    return seen;
}

std::string Where(const std::string& what, size_t index, const std::vector<SeenLine>& lines)
{
    return what + " at line " + std::to_string(index + 1) + " of " + std::to_string(lines.size());
}

// "" when `got` is `want`, else the first line they differ at.
std::string Compare(const std::string& what, const std::vector<SeenLine>& got, const std::vector<SeenLine>& want)
{
    // The lines both sides have are compared first, so a wrong line is named even when the counts
    // differ too. With 3 lines against 5 and the first 3 equal, the loop finds nothing and the
    // counts are reported.
    for (size_t i = 0; i < got.size() && i < want.size(); ++i)
        if (!(got[i] == want[i])) return Where(what, i, want);
    if (got.size() != want.size())
        return what + ": " + std::to_string(got.size()) + " lines, not " + std::to_string(want.size());
    return {};
}

}  // namespace

// Joined again, the pieces give the log byte for byte. A lone CR or LF cuts nothing, and an empty
// log has no lines.
std::vector<std::string> LogLinesOf(const std::string& log)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < log.size();) {
        const size_t end = log.find("\r\n", start);
        // For "ab\r\ncd" the first end is 2 and next is 4; the second search finds nothing, next
        // becomes the size, 6, and the loop ends after "cd".
        const size_t next = end == std::string::npos ? log.size() : end + 2;
        lines.push_back(log.substr(start, next - start));
        start = next;
    }
    return lines;
}

std::vector<PlacedLine> PlacedLinesOf(const std::string& log, int64_t first_offset)
{
    std::vector<PlacedLine> lines;
    for (std::string& line : LogLinesOf(log)) {
        // Taken before the move below, after which the string's length can no longer be relied on.
        const auto size = static_cast<int64_t>(line.size());
        lines.emplace_back(first_offset, std::move(line));
        // The parameter itself is the running position: "a\r\n" and "b" from 10 on are placed at
        // 10 and 13.
        first_offset += size;
    }
    return lines;
}

// The size is kept apart because the buffer's own size counts the slack too, and view() must end
// where the bytes end.
HeldWithSlack::HeldWithSlack(std::string_view bytes) : buffer_(bytes.size() + kReadableSlack, '\0'), size_(bytes.size())
{
    std::copy(bytes.begin(), bytes.end(), buffer_.begin());
}

// GoogleTest finds this by its name and argument type when a comparison fails. The bytes are given
// as a count, so a long line does not flood the message.
void PrintTo(const SeenLine& line, std::ostream* out)
{
    *out << "line " << line.number << " at " << line.offset << " fault " << static_cast<int>(line.fault)
         << " fields " << line.fields << " of " << line.bytes.size() << " bytes";
}

// After a failure in the middle, the lines and text seen up to then are returned along with the
// error, so callers look at the error first.
SeenLog ReadLogLines(const std::string& path, size_t chunk, size_t longest, int64_t start, uint64_t lines_before)
{
    SeenLog seen;
    LogReader reader(chunk, longest);
    if (!reader.Open(path)) {
        seen.error = reader.error();
        return seen;
    }
    // From 0 the reader stays where Open left it, and lines_before goes unused.
    if (start > 0) reader.StartAt(start, lines_before);
    int64_t next = start;
    // Set before the first Next, so that the first read is checked and collected as well. Each
    // read has to begin where the one before ended: after 100 bytes at 0 the next must come at
    // 100. Both locals are held by reference and outlive the reader's use of them.
    reader.CheckChunks([&](int64_t offset, std::string_view bytes) -> std::string {
        if (offset != next) return "a read at " + std::to_string(offset) + " after the text up to " + std::to_string(next);
        next += static_cast<int64_t>(bytes.size());
        seen.text += bytes;
        return {};
    });
    LogLine line;
    while (reader.Next(line)) seen.lines.push_back(SeenOf(line));
    seen.error = reader.error();
    return seen;
}

namespace {

// "" when reading `path` with NextBadLine gives the lines of `read` that are no record, and counts the others.
std::string ComparePassingOver(const std::string& path, size_t chunk, size_t longest, const SeenLog& read)
{
    // The chunk and the limit must be those `read` was made with, since the limit decides which
    // lines are TooLong.
    const BadLines bad = ReadBadLines(path, chunk, longest);
    if (!bad.error.empty()) return "the reader failed passing over records: " + bad.error;
    std::vector<SeenLine> want;
    uint64_t records = 0;
    for (const SeenLine& line : read.lines) {
        // The bad lines keep their number and offset, so the comparison also shows whether the
        // passed-over records were counted as lines. For record, bad line, record, one line
        // numbered 2 is wanted and 2 records.
        if (line.fault == LineFault::None)
            ++records;
        else
            want.push_back(line);
    }
    if (std::string fault = Compare("passing over records", bad.lines, want); !fault.empty()) return fault;
    if (bad.records != records)
        return "passing over records: " + std::to_string(bad.records) + " records, not " + std::to_string(records);
    return {};
}

}  // namespace

BadLines ReadBadLines(const std::string& path, size_t chunk, size_t longest)
{
    BadLines bad;
    LogReader reader(chunk, longest);
    if (!reader.Open(path)) {
        bad.error = reader.error();
        return bad;
    }
    // The count runs on over all calls, and the last call, which finds no bad line, still adds the
    // records at the end of the log.
    LogLine line;
    while (reader.NextBadLine(line, bad.records)) bad.lines.push_back(SeenOf(line));
    bad.error = reader.error();
    return bad;
}

std::vector<SeenLine> DefinedLines(std::string_view text)
{
    std::vector<SeenLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        // Each call gets the whole rest of the text, with no chunks or limit in play, which makes
        // this the measure for the reader.
        const IntakeLine line = ReadIntakeLine(text.substr(at));
        // The number is worked out before the line is added, so the first is 1. The reference
        // holds until the next emplace_back, and is used within this round alone.
        SeenLine& kept = lines.emplace_back(SeenLine{lines.size() + 1, static_cast<int64_t>(at), line.fault,
                                                     line.fields, {}, std::string(text.substr(at, line.length))});
        if (line.fault == LineFault::None)
            for (const std::string_view answer : line.answers) kept.answers.emplace_back(answer);
        // Nothing else moves the loop on, so ReadIntakeLine has to give a length above 0 for text
        // that is not empty.
        at += line.length;
    }
    return lines;
}

std::string FindReadingFault(const std::string& path, const std::string& log, size_t chunk, size_t longest)
{
    const SeenLog whole = ReadLogLines(path, size_t{1} << 20, longest);
    const SeenLog pieces = ReadLogLines(path, chunk, longest);
    // No line can be longer than the log, so with this limit none is too long to hold and each can
    // be compared with DefinedLines.
    const SeenLog held = ReadLogLines(path, size_t{1} << 20, log.size() + 1);
    for (const SeenLog* read : {&whole, &pieces, &held})
        if (!read->error.empty()) return "the reader failed: " + read->error;
    if (std::string fault = Compare("read in pieces", pieces.lines, whole.lines); !fault.empty()) return fault;
    if (pieces.text != whole.text) return "read in pieces, the text differs";
    // The log's text ends at its end mark.
    const std::string_view text(log.data(), TextLengthOf(log));
    if (whole.text != text) return "the text read is not the log's";
    if (std::string fault = Compare("held whole", held.lines, DefinedLines(text)); !fault.empty()) return fault;
    if (whole.lines.size() != held.lines.size()) return "holding lines up to " + std::to_string(longest) + ": other lines";
    for (size_t i = 0; i < whole.lines.size(); ++i) {
        // A line too long to hold has no bytes to compare. That it ended at the right place shows
        // in the offset of the line after it.
        if (whole.lines[i].offset != held.lines[i].offset) return Where("a line too long to hold moves", i, held.lines);
        if (whole.lines[i].fault != LineFault::TooLong && !(whole.lines[i] == held.lines[i]))
            return Where("holding lines up to " + std::to_string(longest), i, held.lines);
    }
    for (const auto& [reads, read] : {std::pair{size_t{1} << 20, &whole}, std::pair{chunk, &pieces}})
        if (std::string fault = ComparePassingOver(path, reads, longest, *read); !fault.empty()) return fault;
    if (std::string fault = ComparePassingOver(path, size_t{1} << 20, log.size() + 1, held); !fault.empty())
        return fault;
    // With a single line the middle would be the first, and reading on from there would be the
    // same as reading it all.
    if (whole.lines.size() > 1) {
        const size_t from = whole.lines.size() / 2;
        const SeenLog rest = ReadLogLines(path, chunk, longest, whole.lines[from].offset, whole.lines[from].number - 1);
        if (!rest.error.empty()) return "the reader failed: " + rest.error;
        const std::vector<SeenLine> after(whole.lines.begin() + static_cast<long>(from), whole.lines.end());
        if (std::string fault = Compare("read on from a line's start", rest.lines, after); !fault.empty()) return fault;
    }
    return {};
}

}  // namespace talvorin::testing
