// One line of the intake log, read fast: where it ends, and its reading as the
// four quoted answers of a record, a window of 64 bytes at a time. It reads as
// the record's definition (log/intake_record.h) reads, which tests hold it to.
// Nothing here guesses: a line is a record or it is not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "log/intake_record.h"

namespace talvorin {

// The bytes after each answer of a record that may be read: the forms copy
// answers sixteen bytes at a time, past their end. The reader's buffer holds
// this many readable bytes after every line; any other holder of answers that
// go to the forms must too.
constexpr size_t kReadableSlack = 32;

struct RecordSplit {
    RecordAnswers answers;
    size_t fields = 0;           // answers found
    // Of a record: bit i for answer i holding a double quote, a comma, a code
    // outside printable ASCII.
    unsigned answers_with_quotes = 0;
    unsigned answers_with_commas = 0;
    unsigned answers_not_plain = 0;
};

// SplitRecordBody, with what the answers hold besides: reads `body` (a line
// without its line end) as `"` date `","` customer `","` item `","` amount `"`,
// the first `","` ending each answer. Gives None with the answers, or the fault.
LineFault SplitRecord(std::string_view body, RecordSplit& split);

// The same for a body of at most 62 bytes whose masks, from its first byte on,
// are at hand (they were made to find its line end): `line_masks`.
struct LineMasks;
LineFault SplitShortRecord(std::string_view body, const LineMasks& line_masks, RecordSplit& split);

// The fault of a line whose body was split with the fault `split_fault`: NulByte
// where the body holds a code 0 (damage, such as blocks a crash left zeroed),
// else `split_fault`.
LineFault FindNulByte(std::string_view body, LineFault split_fault, const RecordSplit& split);

// The reading of a line as a record taken up as its bytes come, for a line
// too long to be held whole: whether the bytes so far read as SplitRecord
// would read them, as four quoted answers.
class RecordShape {
public:
    void Add(std::string_view bytes);
    bool IsWholeRecord() const;
    char last() const { return last_; }  // the last byte added, 0 before any

private:
    uint64_t size_ = 0;
    char first_ = 0;
    char last_ = 0;
    char before_last_ = 0;
    uint64_t separators_ = 0;       // `","` from the second byte on, none overlapping the one before
    uint64_t next_separator_ = 1;   // where the next one may begin
    uint64_t last_separator_end_ = 0;
};

enum class LineEnd { CrLf, LfAlone, None };

struct ScannedLine {
    std::string_view body;  // without its line end
    LineEnd end = LineEnd::None;
};

enum class ScanResult { Line, NeedMore, TooLong };

// Finds the line that starts `window`. A line ends at CR LF; a LF without CR
// ends it only where the bytes before it read as a whole record (elsewhere it
// is a byte of an answer). `final`: nothing follows the window (the end of the
// text), so a window without a line end is a line cut short. No line body is
// longer than `longest`: when none ends within that, the line is TooLong.
// Line: `taken` is the line with its end.
ScanResult ScanLine(std::string_view window, bool final, size_t longest, ScannedLine& line, size_t& taken);

}  // namespace talvorin
