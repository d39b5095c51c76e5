// Line ends and record fields of the intake log.
#include "reading/record_line.h"

#include "reading/byte_masks.h"

#include <bit>
#include <cstring>

namespace talvorin {

namespace {

// SplitRecord, with the masks of the body's line given for a body short enough
// to lie within one window (`line_masks`), else made here.
LineFault Split(std::string_view body, const LineMasks* line_masks, RecordSplit& split)
{
    split.fields = 0;
    split.answers_with_quotes = 0;
    split.answers_with_commas = 0;
    split.answers_not_plain = 0;
    if (body.empty()) return LineFault::Empty;
    if (body.front() != '"') return LineFault::NoOpeningQuote;
    if (body.size() < 2 || body.back() != '"') return LineFault::NoClosingQuote;
    // Between the opening and the closing quote, in windows of 64 bytes that
    // overlap by two: a separator starts at byte i when the bytes at i, i+1
    // and i+2 are a quote, a comma and a quote.
    const std::string_view inner = body.substr(1, body.size() - 2);
    constexpr size_t kStride = 62;
    size_t start = 0;  // of the answer under way
    size_t count = 0;
    unsigned with_quotes = 0;
    unsigned with_commas = 0;
    unsigned not_plain = 0;
    for (size_t base = 0; base < inner.size(); base += kStride) {
        const size_t length = inner.size() - base < 64 ? inner.size() - base : 64;
        LineMasks masks;
        if (line_masks != nullptr) {
            // The inner bytes begin one after the line's first.
            const uint64_t kept = (uint64_t{1} << length) - 1;
            masks.quotes = line_masks->quotes >> 1 & kept;
            masks.commas = line_masks->commas >> 1 & kept;
            masks.not_plain = line_masks->not_plain >> 1 & kept;
        } else {
            masks = FindLineMasks(inner.data() + base, length);
        }
        const uint64_t own = length > kStride ? (uint64_t{1} << kStride) - 1 : ~uint64_t{0};
        uint64_t quotes = masks.quotes & own;
        uint64_t commas = masks.commas & own;
        if (start > base) {
            // The last bytes of a separator taken in the window before.
            const uint64_t taken = (uint64_t{1} << (start - base)) - 1;
            quotes &= ~taken;
            commas &= ~taken;
        }
        // Quotes and commas that are not a separator's belong to the answer under way.
        uint64_t other_quotes = quotes;
        uint64_t other_commas = commas;
        uint64_t odd = masks.not_plain & own;  // never a separator's
        const auto mark_answer = [&](uint64_t within) {
            const unsigned answer = 1u << (count < 4 ? count : 3);
            if ((other_quotes & within) != 0) with_quotes |= answer;
            if ((other_commas & within) != 0) with_commas |= answer;
            if ((odd & within) != 0) not_plain |= answer;
        };
        // A separator that starts in this window may end in the next one's first bytes, which this one sees.
        for (uint64_t starts = quotes & (masks.commas >> 1) & (masks.quotes >> 2); starts != 0; starts &= starts - 1) {
            const auto bit = static_cast<unsigned>(std::countr_zero(starts));
            const size_t at = base + bit;
            if (at < start) continue;  // its quote closes the separator just taken
            const uint64_t before = (uint64_t{1} << bit) - 1;
            mark_answer(before);
            other_quotes &= ~before & ~(uint64_t{5} << bit);
            other_commas &= ~before & ~(uint64_t{2} << bit);
            odd &= ~before;
            if (count < split.answers.size()) split.answers[count] = inner.substr(start, at - start);
            ++count;
            start = at + 3;
        }
        mark_answer(~uint64_t{0});
    }
    if (count < split.answers.size()) split.answers[count] = inner.substr(start);
    split.fields = count + 1;
    if (split.fields != split.answers.size()) return LineFault::FieldCount;
    split.answers_with_quotes = with_quotes;
    split.answers_with_commas = with_commas;
    split.answers_not_plain = not_plain;
    return LineFault::None;
}

}  // namespace

LineFault SplitRecord(std::string_view body, RecordSplit& split) { return Split(body, nullptr, split); }

LineFault SplitShortRecord(std::string_view body, const LineMasks& line_masks, RecordSplit& split)
{
    return Split(body, body.size() <= 62 ? &line_masks : nullptr, split);
}

void RecordShape::Add(std::string_view bytes)
{
    for (const char c : bytes) {
        if (size_ == 0) first_ = c;
        if (c == '"' && last_ == ',' && before_last_ == '"' && size_ >= next_separator_ + 2) {
            ++separators_;
            next_separator_ = size_ + 1;
            last_separator_end_ = size_;
        }
        before_last_ = last_;
        last_ = c;
        ++size_;
    }
}

bool RecordShape::IsWholeRecord() const
{
    if (size_ < 2 || first_ != '"' || last_ != '"') return false;
    // A separator whose last quote is the line's closing one lies outside the answers.
    const uint64_t inside = separators_ - (separators_ > 0 && last_separator_end_ == size_ - 1 ? 1 : 0);
    return inside == 3;
}

LineFault FindNulByte(std::string_view body, LineFault split_fault, const RecordSplit& split)
{
    // A record's answers of printable ASCII hold none: only the others are looked at.
    if (split_fault == LineFault::None && split.answers_not_plain == 0) return split_fault;
    return std::memchr(body.data(), '\0', body.size()) != nullptr ? LineFault::NulByte : split_fault;
}

ScanResult ScanLine(std::string_view window, bool final, size_t longest, ScannedLine& line, size_t& taken)
{
    // A body of `longest` bytes and its CR LF: nothing further on decides this line.
    const size_t looked = window.size() < longest + 2 ? window.size() : longest + 2;
    const char* const data = window.data();
    size_t search = 0;
    while (search < looked) {
        const auto* found = static_cast<const char*>(std::memchr(data + search, '\n', looked - search));
        if (found == nullptr) break;
        const auto at = static_cast<size_t>(found - data);
        if (at > 0 && data[at - 1] == '\r') {
            line = {window.substr(0, at - 1), LineEnd::CrLf};
            taken = at + 1;
            return ScanResult::Line;
        }
        RecordSplit split;
        if (at <= longest && SplitRecord(window.substr(0, at), split) == LineFault::None) {
            line = {window.substr(0, at), LineEnd::LfAlone};
            taken = at + 1;
            return ScanResult::Line;
        }
        search = at + 1;
    }
    if (looked == longest + 2) return ScanResult::TooLong;
    if (!final) return ScanResult::NeedMore;
    line = {window, LineEnd::None};
    taken = window.size();
    return ScanResult::Line;
}

}  // namespace talvorin
