// The binary COPY rows of intake_record.
#include "central/copy_row_writer.h"

#include <cstring>

#include "reading/form_date.h"

namespace talvorin {

namespace {

// Must equal the number of fields Put writes: log id, offset, line number, branch, four answers,
// date and record bytes.
constexpr int16_t kColumns = 10;
constexpr size_t kFieldHead = 4;  // a field's length, -1 for NULL
// The signature, no flags, no header extension; a field count of -1 ends the rows.
constexpr char kHeader[] = "PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0";
constexpr char kTrailer[] = "\377\377";

// Writes the highest byte first, the order binary COPY expects: the value 10 in 2 bytes becomes 00
// 0A.
char* PutUint(uint64_t value, int bytes, char* out)
{
    for (int i = bytes - 1; i >= 0; --i) *out++ = static_cast<char>(value >> (8 * i) & 0xFF);
    return out;
}

char* PutBytesField(std::string_view bytes, char* out)
{
    out = PutUint(bytes.size(), 4, out);
    std::memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
}

std::string BytesField(std::string_view bytes)
{
    std::string field(kFieldHead + bytes.size(), '\0');
    PutBytesField(bytes, field.data());
    return field;
}

}  // namespace

// The difference of two day counts, so their common starting point cancels out. For 2000-03-01 the
// counts are 730485 and 730425, which gives 60; dates before 2000 give negative numbers.
int32_t DaysSince2000(int year, int month, int day)
{
    // Days from the civil calendar's 0000-03-01, counted in eras of 400 years.
    const auto days_from_civil = [](int y, int m, int d) {
        // January and February count to the year before, which puts a leap day at the very end of
        // a year.
        y -= m <= 2;
        // Division truncates toward zero, so negative years are shifted by 399 to round down: year
        // -1 falls in era -1 as its year 399.
        const int era = (y >= 0 ? y : y - 399) / 400;
        const int year_of_era = y - era * 400;
        // Months count from March as 0; the formula gives their first days as 0, 31, 61 and so on.
        const int day_of_year = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
        return era * 146097 + day_of_era;
    };
    return days_from_civil(year, month, day) - days_from_civil(2000, 1, 1);
}

CopyRowWriter::CopyRowWriter(int64_t log_id, std::string_view branch)
    : start_(2 + kFieldHead + 8, '\0'), branch_(BytesField(branch)), glyphs_(PcUtf8Table())
{
    // The field count and log id are the same in each row, so they are encoded once here and only
    // copied by Put.
    char* out = PutUint(static_cast<uint16_t>(kColumns), 2, start_.data());
    out = PutUint(8, 4, out);
    PutUint(static_cast<uint64_t>(log_id), 8, out);
}

// The size comes from the array, less its closing NUL, since the header itself holds zero bytes.
std::string_view CopyRowWriter::Header() { return {kHeader, sizeof kHeader - 1}; }

std::string_view CopyRowWriter::Trailer() { return {kTrailer, sizeof kTrailer - 1}; }

size_t CopyRowWriter::MostBytes(const LogLine& line) const
{
    // Each code of an answer takes up to three bytes of UTF-8.
    size_t most = start_.size() + branch_.size() + kColumns * kFieldHead + 8 + 8 + 4 + line.bytes.size() + kPutSlack;
    for (const std::string_view answer : line.record.answers) most += 3 * answer.size();
    return most;
}

char* CopyRowWriter::Put(const LogLine& line, char* out) const
{
    std::memcpy(out, start_.data(), start_.size());
    out += start_.size();
    out = PutUint(8, 4, out);
    out = PutUint(static_cast<uint64_t>(line.offset), 8, out);
    out = PutUint(8, 4, out);
    out = PutUint(line.number, 8, out);
    std::memcpy(out, branch_.data(), branch_.size());
    out += branch_.size();
    const PlainAscii plain{'"', '"'};
    for (const std::string_view answer : line.record.answers) {
        // The UTF-8 length is known only after the conversion, so the four bytes of the length are
        // skipped and filled in afterwards.
        char* const head = out;
        out = PutCodes(answer, glyphs_, plain, head + kFieldHead);
        PutUint(static_cast<uint64_t>(out - head - kFieldHead), 4, head);
    }
    if (const std::optional<FormDate> date = ReadFormDate(line.record.answers[0])) {
        out = PutUint(4, 4, out);
        out = PutUint(static_cast<uint32_t>(DaysSince2000(date->year, date->month, date->day)), 4, out);
    } else {
        // A length of -1 stands for NULL, and no value bytes may follow it.
        out = PutUint(0xFFFFFFFF, 4, out);
    }
    return PutBytesField(line.bytes, out);
}

}  // namespace talvorin
