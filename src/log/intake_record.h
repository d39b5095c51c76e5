// The intake record: the one definition of its bytes. The program's append
// writes it; the log tool, the back office and the fuzzers read it by this
// definition (the tool's fast reading is held to it by tests).
//
// A record is one line: `"` date `","` customer `","` item `","` amount `"`
// and CR LF. Answers go in as typed, neither quoted nor escaped; that holds
// because of the answer invariant below.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/text.h"

namespace talvorin {

struct IntakeRecord {
    Text date;
    Text customer;
    Text item;
    Text amount;
};

inline constexpr char kRecordLineEnd[] = "\r\n";

// The longest answer the entry form takes, and so the longest record the
// program writes: four answers, eight quotes, three commas and CR LF.
inline constexpr size_t kLongestAnswer = 255;
inline constexpr size_t kLongestRecord = 4 * kLongestAnswer + 8 + 3 + 2;  // 1033 bytes

// The record's bytes as they go into the log, CR LF included. An end-of-text
// mark inside an answer is left out: it would cut the log at the next append.
std::string FormatIntakeRecord(const IntakeRecord& record);

// The answer invariant: an answer the answer rules accept from what the answer
// editor holds is at most kLongestAnswer bytes, none of them code 0, CR or LF,
// and never holds both a double quote and a comma (a quoted answer ends at its
// closing quote, an unquoted one at a comma). So no answer holds `","`, and
// the first `","` of a line ends each answer: such answers, written and split,
// come back as they were (less any end mark).
bool IsRecordAnswer(std::string_view answer);

// date, customer, item, amount: the raw bytes between the quotes.
using RecordAnswers = std::array<std::string_view, 4>;

// Why a line of the log is not a record (what a damaged line is).
enum class LineFault {
    None,            // a whole record
    Empty,           // nothing before its CR LF
    NoOpeningQuote,  // does not begin with a double quote
    NoClosingQuote,  // does not end with a double quote
    FieldCount,      // more or fewer than four answers
    LfAlone,         // four answers ended by LF without CR
    CutShort,        // the text ends before the line's CR LF
    TooLong,         // longer than the reader holds (a reader's limit, far beyond kLongestRecord)
    NulByte,         // holds the code 0, which the program never writes
};

// The words a report uses for the fault; `fields` is the number of answers found.
std::string DescribeLineFault(LineFault fault, size_t fields);

// A line's body (the line without its line end) read as a record: the first
// `","` after the opening quote ends the first answer, and so on; the closing
// quote ends the last. Gives None with the answers, else the fault; `fields`
// is the number of answers found (0 without both quotes).
LineFault SplitRecordBody(std::string_view body, RecordAnswers& answers, size_t& fields);

// The first line of `text` (the rest of a log's text, which ends where `text`
// ends), read by the definition. A line ends at CR LF. A LF without CR ends it
// only where the bytes before it read as a whole record (LfAlone); elsewhere
// it is a byte of an answer. A line that the text ends inside is CutShort; a
// body holding a code 0 is NulByte unless it is CutShort or LfAlone.
struct IntakeLine {
    size_t length = 0;       // of the line with its line end
    std::string_view body;   // without its line end
    LineFault fault = LineFault::None;
    RecordAnswers answers;   // of a record (None)
    size_t fields = 0;
};
IntakeLine ReadIntakeLine(std::string_view text);

}  // namespace talvorin
