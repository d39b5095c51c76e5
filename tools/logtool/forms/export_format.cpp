// CSV and JSON Lines records.
#include "forms/export_format.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace talvorin {

namespace {

constexpr std::string_view kCsvHeader = "date,customer,item,amount\r\n";
constexpr std::string_view kJsonKeys[] = {"{\"date\":\"", "\",\"customer\":\"", "\",\"item\":\"", "\",\"amount\":\""};
constexpr std::string_view kJsonEnd = "\"}\n";

constexpr size_t kMostBytesPerCode = 6;  // a JSON \u escape; a glyph takes at most 3
constexpr unsigned kHoldsQuote = 1;
constexpr unsigned kHoldsComma = 2;

void SetEntry(Utf8Code& entry, std::string_view bytes)
{
    std::memcpy(entry.bytes, bytes.data(), bytes.size());
    entry.length = static_cast<uint8_t>(bytes.size());
}

char* PutText(std::string_view text, char* out)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

}  // namespace

RecordFormatter::RecordFormatter(ExportFormat format) : format_(format), glyphs_(PcUtf8Table()), escaped_(glyphs_)
{
    for (int code = 0; code < 256; ++code) {
        Utf8Code& entry = escaped_[static_cast<size_t>(code)];
        const std::string_view utf8(entry.bytes, entry.length);
        if (format_ == ExportFormat::Csv) {
            if (utf8 == "\"") SetEntry(entry, "\"\"");
        } else if (utf8 == "\"" || utf8 == "\\") {
            SetEntry(entry, std::string("\\") + utf8.front());
        } else if (utf8.size() == 1 && static_cast<unsigned char>(utf8.front()) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(utf8.front()));
            SetEntry(entry, escape);
        }
    }
    // Printable ASCII copied as it stands: all of it but the quote (a CSV answer
    // with one goes through the table), and inside PutCodes all but the two it stops at.
    fast_ = AsciiStandsForItself(glyphs_, '"', '"') && AsciiStandsForItself(escaped_, '"', '\\');
}

std::string_view RecordFormatter::Header() const
{
    return format_ == ExportFormat::Csv ? kCsvHeader : std::string_view();
}

size_t RecordFormatter::MostBytes(const RecordSplit& record)
{
    size_t most = 64 + kPutSlack;  // punctuation, keys and line end
    for (const std::string_view answer : record.answers) most += answer.size() * kMostBytesPerCode;
    return most;
}

char* RecordFormatter::PutAnswer(std::string_view answer, const Utf8Table& table, char* out) const
{
    // The quote and the backslash always go through the table: one of them is escaped in every form.
    if (!fast_) return PutCodesBytewise(answer, table, out);
    return PutCodes(answer, table, PlainAscii{'"', '\\'}, out);
}

char* RecordFormatter::PutCsvField(std::string_view answer, unsigned holds, char* out) const
{
    if (holds == 0) return PutAnswer(answer, glyphs_, out);
    *out++ = '"';
    out = PutAnswer(answer, (holds & kHoldsQuote) != 0 ? escaped_ : glyphs_, out);
    *out++ = '"';
    return out;
}

char* RecordFormatter::Put(const RecordSplit& record, char* out) const
{
    const RecordAnswers& answers = record.answers;
    if (format_ == ExportFormat::JsonLines) {
        for (size_t i = 0; i < answers.size(); ++i) {
            out = PutText(kJsonKeys[i], out);
            out = PutAnswer(answers[i], escaped_, out);
        }
        return PutText(kJsonEnd, out);
    }
    // A field needs quotes when its answer holds a comma or a double quote; no
    // other code's glyph holds one of them, or a line end. An answer of
    // printable ASCII without a quote is copied as it stands, its quotes
    // stored always and kept when needed: no branch on the data there.
    for (size_t i = 0; i < answers.size(); ++i) {
        *out = ',';
        out += i > 0;
        const auto comma = static_cast<size_t>(record.answers_with_commas >> i & 1);
        const bool quote = (record.answers_with_quotes >> i & 1) != 0;
        if (!fast_ || quote || (record.answers_not_plain >> i & 1) != 0) {
            out = PutCsvField(answers[i], (quote ? kHoldsQuote : 0) | (comma != 0 ? kHoldsComma : 0), out);
            continue;
        }
        *out = '"';
        out += comma;
        out = PutRaw(answers[i], out);
        *out = '"';
        out += comma;
    }
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

}  // namespace talvorin
