// One line of the intake log: where it ends, and its reading as the four quoted
// answers of a record. Nothing here guesses: a line is a record or it is not.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvorin {

// date, customer, item, amount: the raw bytes between the quotes.
using RecordAnswers = std::array<std::string_view, 4>;

// Why a line is not a record.
enum class LineFault {
    None,            // a whole record
    Empty,           // nothing before its CR LF
    NoOpeningQuote,  // does not begin with a double quote
    NoClosingQuote,  // does not end with a double quote
    FieldCount,      // more or fewer than four answers
    LfAlone,         // four answers ended by LF without CR
    CutShort,        // the text ends before the line's CR LF
    TooLong,         // longer than any record can be read
    NulByte,         // holds the code 0, which the program never writes
};

// The words a report uses for the fault; `fields` is the number of answers found.
std::string DescribeLineFault(LineFault fault, size_t fields);

struct RecordSplit {
    RecordAnswers answers;
    size_t fields = 0;           // answers found
    // Of a record: bit i for answer i holding a double quote, a comma, a code
    // outside printable ASCII.
    unsigned answers_with_quotes = 0;
    unsigned answers_with_commas = 0;
    unsigned answers_not_plain = 0;
};

// Reads `body` (a line without its line end) as `"` date `","` customer `","`
// item `","` amount `"`. Answers hold no `","` (the program's answer rules keep
// a quote and a comma from standing together in one answer), so the first
// `","` ends each one. Gives None with the answers, or the fault.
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
