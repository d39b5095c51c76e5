// What a search matches, in one place for every source: the query split into
// words and "quoted texts", the fold of case and accents over the PC character
// set, whole words, serial numbers, and the same rules as SQL pieces for the
// database (translate() strings and a regular expression for short words).
//
// The rules, for a folded field F and a folded word W:
// - a word of kShortWord characters or more matches where W occurs anywhere in F;
// - a shorter one only where W occurs with no word character just before or
//   just after it (IsWordCode), i.e. as a whole word;
// - a word holding a digit 0-9 also matches the item where Compact(W), of
//   kShortWord characters or more, occurs anywhere in Compact(item): blanks,
//   dashes, dots and slashes taken out of both ("SN 12-34/5" is found by 12345);
// - a quoted text matches a field that is equal to it, once both are folded;
// - the field Any: each word or quoted text in at least one of the date,
//   customer, item and amount answers;
// - every word and every quoted text must match (AND).
// Folding: A-Z to a-z; the accented Latin letters to their plain lowercase
// letter (É, é, è, ê, ë to e; Ç to c; Ñ to n; ...); Æ to æ; every other code
// stays itself. One code folds to one code, so a fold keeps a field's length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/pc_fold.h"

namespace talvorin {

// Words shorter than this match only as whole words.
constexpr size_t kShortWord = 3;

struct QueryTerms {
    std::vector<std::string> words;   // UTF-8, as typed
    std::vector<std::string> quoted;  // UTF-8, the text between the quotes (may be empty)
};

// Splits a query: words at blanks (space, tab, CR, LF); a double quote opens
// a quoted text up to the next one (or the end), which is one term however many
// blanks it holds. Nothing else is special.
QueryTerms ParseQuery(std::string_view query);


// Whether a folded code is a word character: a-z, 0-9, æ, ß.
bool IsWordCode(uint8_t folded_code);


// Whether `text` holds a digit 0-9.
bool HoldsDigit(std::string_view text);

// The characters of UTF-8 `text` (not its bytes).
size_t CharacterCount(std::string_view text);

// UTF-8 text in PC codes, folded; none when a character has no PC code (such
// a term can match no record).
std::optional<std::string> FoldToPc(std::string_view utf8);

// PC codes folded, and folded codes with the compact gaps taken out.
std::string FoldPc(std::string_view pc);
std::string CompactPc(std::string_view folded_pc);

// PC codes as the UTF-8 of their glyphs.
std::string PcToUtf8(std::string_view pc);

// UTF-8 text folded as UTF-8 (for a database's parameters): each character of
// the PC set as its fold's glyph, any other character left as it is.
std::string FoldUtf8(std::string_view utf8);
// The folded UTF-8 with the compact gaps taken out.
std::string CompactUtf8(std::string_view folded_utf8);

// The fold and its SQL forms (PcFoldTable, FoldTranslate, CompactTranslate) are forms/pc_fold.h's.

// A PostgreSQL regular expression (ARE) matching a folded UTF-8 short word as
// a whole word: the word escaped, with no word character before or after it.
std::string WholeWordPattern(std::string_view folded_word_utf8);

// The trigrams of a folded name (PC codes): of each run of word characters
// padded with two blanks before and one after, as pg_trgm makes them; each
// packed in three bytes, sorted, without repeats.
std::vector<uint32_t> NameTrigrams(std::string_view folded_pc);

// How alike two names are, from 0 to 1: their trigrams shared over all their
// distinct trigrams (pg_trgm's similarity()), the names folded first.
double NameLikeness(std::string_view a_utf8, std::string_view b_utf8);
// The same from trigram counts: `shared` of `a` and `b`.
inline double TrigramLikeness(size_t shared, size_t a, size_t b)
{
    return a == 0 || b == 0 ? 0.0 : static_cast<double>(shared) / static_cast<double>(a + b - shared);
}
// Names less alike than this are not offered as similar, and at most this many are.
constexpr double kLeastLikeness = 0.3;
constexpr size_t kMostSimilarNames = 10;

}  // namespace talvorin
