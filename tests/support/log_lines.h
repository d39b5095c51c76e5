// The intake log's lines as the tests and fuzzers of its reader see them, and
// the reader's properties checked in one function that both drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log/intake_record.h"

namespace talvorin::testing {

// The lines of `log` as cut at each CR LF, each with its CR LF (the last as
// far as the log goes).
std::vector<std::string> LogLinesOf(const std::string& log);

// A line of a log and where it begins.
using PlacedLine = std::pair<int64_t, std::string>;

// The same lines with their offsets, counted from `first_offset`.
std::vector<PlacedLine> PlacedLinesOf(const std::string& log, int64_t first_offset = 0);

// One line, copied out of the reader's buffer.
struct SeenLine {
    uint64_t number = 0;
    int64_t offset = 0;
    LineFault fault = LineFault::None;
    size_t fields = 0;
    std::vector<std::string> answers;  // of a record
    std::string bytes;                 // with the line end; empty for TooLong
    friend bool operator==(const SeenLine&, const SeenLine&) = default;
};
void PrintTo(const SeenLine& line, std::ostream* out);

struct SeenLog {
    std::vector<SeenLine> lines;
    std::string text;   // as the reads handed it over
    std::string error;  // the reader's, when it failed
};

// Bytes held as the reader holds a line: in a buffer of their own with
// kReadableSlack readable bytes after them and not one more, so that a read
// past the slack is a sanitizer's error.
class HeldWithSlack {
public:
    explicit HeldWithSlack(std::string_view bytes);
    std::string_view view() const { return {buffer_.data(), size_}; }

private:
    std::vector<char> buffer_;
    size_t size_;
};

// The log at `path` read by a LogReader of `chunk`-byte reads holding lines up
// to `longest`, from `start` on, where line `lines_before` + 1 begins.
SeenLog ReadLogLines(const std::string& path, size_t chunk, size_t longest, int64_t start = 0,
                     uint64_t lines_before = 0);

// The same log read with NextBadLine: the lines that are not records, and
// the records passed over.
struct BadLines {
    std::vector<SeenLine> lines;
    uint64_t records = 0;
    std::string error;
};
BadLines ReadBadLines(const std::string& path, size_t chunk, size_t longest);

// The lines of a log's text as the record's definition reads them.
std::vector<SeenLine> DefinedLines(std::string_view text);

// The reader's properties for the log at `path`, whose bytes are `log`: read in
// pieces of `chunk` bytes it gives the lines it gives read at once; held whole,
// the lines are the definition's, each the log's bytes there; holding lines up
// to `longest`, a line too long to hold ends where it ends held whole; read on
// from the start of a line, it gives the lines after it; passing over records
// (NextBadLine), it gives the same lines that are not records and counts the rest. "" when all hold,
// else the first that does not.
std::string FindReadingFault(const std::string& path, const std::string& log, size_t chunk, size_t longest);

}  // namespace talvorin::testing
