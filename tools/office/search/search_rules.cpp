// The search rules: the query's terms, the fold table and its SQL forms, and
// the likeness of names.
#include "search/search_rules.h"

#include <algorithm>
#include <iterator>

#include "common/charset.h"
#include "forms/pc_utf8.h"

namespace talvorin {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void AppendGlyph(std::string& out, uint8_t code) { AppendUtf8(out, PcGlyph(code)); }

}  // namespace

QueryTerms ParseQuery(std::string_view query)
{
    QueryTerms terms;
    size_t i = 0;
    while (i < query.size()) {
        if (IsBlank(query[i])) {
            ++i;
        } else if (query[i] == '"') {
            // A quote also ends a word, so ab"cd" gives the word ab and the quoted text cd with no
            // blank between them.
            const size_t close = query.find('"', i + 1);
            // Without a closing quote the text runs to the end of the query: "ab alone still gives
            // the term ab. Two quotes side by side give an empty term, which is kept.
            const size_t end = close == std::string_view::npos ? query.size() : close;
            terms.quoted.emplace_back(query.substr(i + 1, end - i - 1));
            i = close == std::string_view::npos ? query.size() : close + 1;
        } else {
            size_t end = i;
            while (end < query.size() && !IsBlank(query[end]) && query[end] != '"') ++end;
            terms.words.emplace_back(query.substr(i, end - i));
            i = end;
        }
    }
    return terms;
}

bool IsWordCode(uint8_t folded_code)
{
    // Expects a code already folded: a capital letter falls outside these ranges and would count
    // as a word boundary.
    return (folded_code >= 'a' && folded_code <= 'z') || (folded_code >= '0' && folded_code <= '9') ||
           folded_code == kSmallAe || folded_code == kSharpS;
}

bool HoldsDigit(std::string_view text)
{
    // Comparing bytes is enough, since every byte of a multi-byte UTF-8 character is 0x80 or above
    // and cannot pass for a digit.
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

size_t CharacterCount(std::string_view text)
{
    // Every byte but the continuation bytes begins a character.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
}

std::optional<std::string> FoldToPc(std::string_view utf8)
{
    std::u32string characters;
    // Malformed UTF-8 gives none, just as a character without a PC code does, so a caller cannot
    // tell the two apart.
    if (!DecodeUtf8(utf8, characters)) return std::nullopt;
    const std::array<uint8_t, 256>& fold = PcFoldTable();
    std::string pc;
    pc.reserve(characters.size());
    for (const char32_t ch : characters) {
        const int code = PcCodeOf(ch);
        if (code <= 0) return std::nullopt;  // none, or the code 0 no record holds
        pc.push_back(static_cast<char>(fold[static_cast<size_t>(code)]));
    }
    return pc;
}

std::string FoldPc(std::string_view pc)
{
    const std::array<uint8_t, 256>& fold = PcFoldTable();
    std::string out(pc.size(), '\0');
    // The cast to uint8_t comes before the lookup because char may be signed, and a code above 127
    // would then index before the table.
    for (size_t i = 0; i < pc.size(); ++i) out[i] = static_cast<char>(fold[static_cast<uint8_t>(pc[i])]);
    return out;
}

std::string CompactPc(std::string_view folded_pc)
{
    std::string out;
    out.reserve(folded_pc.size());
    for (const char c : folded_pc)
        if (!IsCompactGap(static_cast<uint8_t>(c))) out.push_back(c);
    return out;
}

std::string PcToUtf8(std::string_view pc)
{
    // Sized for three bytes a code plus the slack, as the codes are written straight into the
    // buffer; the returned end pointer then gives the length to cut it to.
    std::string out(pc.size() * 3 + kPutSlack, '\0');
    out.resize(static_cast<size_t>(PutCodesBytewise(pc, PcUtf8Table(), out.data()) - out.data()));
    return out;
}

std::string FoldUtf8(std::string_view utf8)
{
    std::u32string characters;
    // Unlike FoldToPc, this has a result for every input: malformed text comes back whole and
    // unfolded, and a character outside the PC set is kept below.
    if (!DecodeUtf8(utf8, characters)) return std::string(utf8);
    const std::array<uint8_t, 256>& fold = PcFoldTable();
    std::string out;
    for (const char32_t ch : characters) {
        const int code = PcCodeOf(ch);
        if (code > 0)
            AppendGlyph(out, fold[static_cast<size_t>(code)]);
        else
            AppendUtf8(out, ch);
    }
    return out;
}

std::string CompactUtf8(std::string_view folded_utf8)
{
    std::string out;
    // Going byte by byte keeps characters whole only as long as every compact gap is an ASCII
    // code; a gap at 0x80 or above could cut a multi-byte character apart.
    for (const char c : folded_utf8)
        if (!IsCompactGap(static_cast<uint8_t>(c))) out.push_back(c);
    return out;
}

std::string WholeWordPattern(std::string_view folded_word_utf8)
{
    // This class must name the same characters as IsWordCode, or the database and the trigrams
    // would disagree on where a word ends.
    std::string word_class = "0-9a-z";
    AppendGlyph(word_class, kSmallAe);
    AppendGlyph(word_class, kSharpS);
    std::string escaped;
    for (const char c : folded_word_utf8) {
        // Outside the letters and digits, a backslash makes any ASCII character stand for itself.
        const auto byte = static_cast<uint8_t>(c);
        // Letters and digits stay bare because a backslash before one can start an escape such as
        // \d, and bytes from 0x80 up because it would land inside a character. The word a-1
        // becomes a\-1.
        if (byte < 0x80 && !(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') && c != ' ') escaped.push_back('\\');
        escaped.push_back(c);
    }
    return "(^|[^" + word_class + "])" + escaped + "($|[^" + word_class + "])";
}

std::vector<uint32_t> NameTrigrams(std::string_view folded_pc)
{
    std::vector<uint32_t> grams;
    // Three bytes fill 24 bits without overlap, so different trigrams never share a number.
    const auto pack = [](uint8_t a, uint8_t b, uint8_t c) { return uint32_t{a} << 16 | uint32_t{b} << 8 | c; };
    size_t i = 0;
    while (i < folded_pc.size()) {
        while (i < folded_pc.size() && !IsWordCode(static_cast<uint8_t>(folded_pc[i]))) ++i;
        size_t end = i;
        while (end < folded_pc.size() && IsWordCode(static_cast<uint8_t>(folded_pc[end]))) ++end;
        if (end > i) {
            // The padding makes a word's start and end count: "ab 1" gives "  a", " ab", "ab ",
            // then "  1" and " 1 ". Even a word of one character yields two trigrams.
            std::string padded = "  ";
            padded.append(folded_pc.substr(i, end - i));
            padded.push_back(' ');
            for (size_t g = 0; g + 3 <= padded.size(); ++g)
                grams.push_back(pack(static_cast<uint8_t>(padded[g]), static_cast<uint8_t>(padded[g + 1]),
                                     static_cast<uint8_t>(padded[g + 2])));
        }
        i = end;
    }
    // Sorting comes first because unique drops only neighbouring repeats; NameLikeness also needs
    // sorted lists for its intersection and distinct entries for its counts.
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    return grams;
}

double NameLikeness(std::string_view a_utf8, std::string_view b_utf8)
{
    const std::optional<std::string> a = FoldToPc(a_utf8);
    const std::optional<std::string> b = FoldToPc(b_utf8);
    // A name that cannot be put in PC codes is like nothing, not even itself.
    if (!a || !b) return 0;
    const std::vector<uint32_t> grams_a = NameTrigrams(*a);
    const std::vector<uint32_t> grams_b = NameTrigrams(*b);
    std::vector<uint32_t> shared;
    std::set_intersection(grams_a.begin(), grams_a.end(), grams_b.begin(), grams_b.end(), std::back_inserter(shared));
    // For "ab" and "abc" there are 3 and 4 trigrams with 2 shared, so the likeness is 2 / (3 + 4 -
    // 2) = 0.4.
    return TrigramLikeness(shared.size(), grams_a.size(), grams_b.size());
}

}  // namespace talvorin
