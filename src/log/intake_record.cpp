// The intake record's bytes: writing one, and reading a line as one, a byte at a time.
#include "log/intake_record.h"

#include "log/end_of_text.h"

namespace talvorin {

namespace {

// Turns a record into its line of bytes, and a stretch of log text back into a record or a named
// fault. ReadIntakeLine finds where the first line ends and hands the body to SplitRecordBody,
// which cuts it at the separators into views. Those views point into the caller's text, so that
// text must outlive the answers.
constexpr std::string_view kSeparator = "\",\"";

}  // namespace

std::string FormatIntakeRecord(const IntakeRecord& record)
{
    std::string line;
    // kLongestRecord less its four longest answers leaves 13 bytes: eight quotes, three commas, CR
    // and LF. Leaving out end marks only makes the line shorter, so this room is enough.
    line.reserve(kLongestRecord - 4 * kLongestAnswer + record.date.size() + record.customer.size() +
                 record.item.size() + record.amount.size());
    const Text* fields[] = {&record.date, &record.customer, &record.item, &record.amount};
    for (const Text* field : fields) {
        if (field != fields[0]) line += ',';
        line += '"';
        for (const char byte : *field) {
            if (byte != kEndOfTextMark) line += byte;
        }
        line += '"';
    }
    line += kRecordLineEnd;
    return line;
}

bool IsRecordAnswer(std::string_view answer)
{
    if (answer.size() > kLongestAnswer) return false;
    // The length 3 is given because the literal holds a NUL, at which a view made from the bare
    // pointer would end.
    if (answer.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return false;
    return answer.find('"') == std::string_view::npos || answer.find(',') == std::string_view::npos;
}

std::string DescribeLineFault(LineFault fault, size_t fields)
{
    switch (fault) {
    case LineFault::None: return "a whole record";
    case LineFault::Empty: return "an empty line";
    case LineFault::NoOpeningQuote: return "not a record: it does not begin with a double quote";
    case LineFault::NoClosingQuote: return "not a record: it does not end with a double quote";
    case LineFault::FieldCount:
        return "not a record: " + std::to_string(fields) + (fields == 1 ? " answer" : " answers") +
               " where a record has 4";
    case LineFault::LfAlone: return "ended by LF alone, without CR";
    case LineFault::CutShort: return "cut short: the text ends before the line's CR LF";
    case LineFault::TooLong: return "too long to be a record";
    case LineFault::NulByte: return "damaged: it holds a NUL byte (code 0), which the program never writes";
    }
    return "not a record";
}

LineFault SplitRecordBody(std::string_view body, RecordAnswers& answers, size_t& fields)
{
    fields = 0;
    answers = {};
    if (body.empty()) return LineFault::Empty;
    if (body.front() != '"') return LineFault::NoOpeningQuote;
    // A lone double quote is both front and back of the body; without the size check, size() - 2
    // below would wrap round.
    if (body.size() < 2 || body.back() != '"') return LineFault::NoClosingQuote;
    const std::string_view inner = body.substr(1, body.size() - 2);
    size_t start = 0;
    // Each search starts after the separator before it, so quotes are not used twice. Four empty
    // answers, `"","","",""`, leave an inner part of 9 bytes with separators at 0, 3 and 6, and
    // the last answer starts at 9, the very end.
    for (size_t at = inner.find(kSeparator); at != std::string_view::npos; at = inner.find(kSeparator, start)) {
        // Answers past the fourth are counted but not kept, so that a FieldCount report can give
        // the real number.
        if (fields < answers.size()) answers[fields] = inner.substr(start, at - start);
        ++fields;
        start = at + kSeparator.size();
    }
    if (fields < answers.size()) answers[fields] = inner.substr(start);
    ++fields;
    if (fields != answers.size()) {
        answers = {};
        return LineFault::FieldCount;
    }
    return LineFault::None;
}

IntakeLine ReadIntakeLine(std::string_view text)
{
    IntakeLine line;
    // A LF inside an answer does not end the line: in `"1","x` LF `y","3","4"` CR LF, the bytes
    // before the LF lack a closing quote, so the search goes on to the CR LF.
    for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        if (at > 0 && text[at - 1] == '\r') {
            line.length = at + 1;
            line.body = text.substr(0, at - 1);
            break;
        }
        if (SplitRecordBody(text.substr(0, at), line.answers, line.fields) == LineFault::None) {
            line.length = at + 1;
            line.body = text.substr(0, at);
            line.fault = LineFault::LfAlone;
            return line;
        }
    }
    // A line end that was found makes the length at least 1, so 0 means that the loop ran out of
    // text.
    if (line.length == 0) {
        line.length = text.size();
        line.body = text;
        // The fault this gives is dropped, as CutShort stands whatever the body holds; the call is
        // made for the answers and their count.
        SplitRecordBody(line.body, line.answers, line.fields);
        line.fault = LineFault::CutShort;
        return line;
    }
    line.fault = SplitRecordBody(line.body, line.answers, line.fields);
    // Checked after the split so that it overrides its result: even a body with four good answers
    // is refused when it holds a NUL.
    if (line.body.find('\0') != std::string_view::npos) line.fault = LineFault::NulByte;
    return line;
}

}  // namespace talvorin
