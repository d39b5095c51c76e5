// A request's terms tried on a record's folded answers.
#include "search/record_match.h"

#include <algorithm>
#include <optional>

#include "search/search_rules.h"

namespace talvorin {

// Decides whether a record fits a search, comparing text that is already folded on both sides. The
// constructor turns the request into terms once; Matches then requires every term to hold, and
// TermMatches tries one term on the chosen answers. HoldsWholeWord serves the short words, which
// would otherwise turn up inside longer ones.
bool HoldsWholeWord(std::string_view field, std::string_view word)
{
    if (word.empty()) return false;
    // A hit inside a longer word does not end the search: "AN" in "ANT AN" fails at 0 and holds at
    // 4.
    for (size_t at = field.find(word); at != std::string_view::npos; at = field.find(word, at + 1)) {
        const bool starts = at == 0 || !IsWordCode(static_cast<uint8_t>(field[at - 1]));
        const size_t end = at + word.size();
        const bool ends = end == field.size() || !IsWordCode(static_cast<uint8_t>(field[end]));
        if (starts && ends) return true;
    }
    return false;
}

RecordMatcher::RecordMatcher(const SearchRequest& request)
{
    // This must run before the terms are added, because LooksInCompactItem reads answers_.
    switch (request.field) {
        case SearchField::Any: answers_ = 0xF; break;
        case SearchField::Customer: answers_ = 1U << kCustomer; break;
        case SearchField::Item: answers_ = 1U << kItem; break;
    }
    const auto add = [&](const std::string& typed, bool quoted) {
        const std::optional<std::string> folded = FoldToPc(typed);
        if (!folded) {
            // The term is not stored, so terms_ may be empty although nothing matches; check
            // impossible() as well as empty().
            impossible_ = true;
            return;
        }
        MatchTerm term;
        term.text = *folded;
        term.quoted = quoted;
        if (!quoted) {
            term.short_word = folded->size() < kShortWord;
            if (HoldsDigit(*folded) && LooksInCompactItem()) {
                std::string compact = CompactPc(*folded);
                // A compacted form below kShortWord is dropped, as it would match too many items.
                if (compact.size() >= kShortWord) term.compact = std::move(compact);
            }
        }
        terms_.push_back(std::move(term));
    };
    for (const std::string& word : request.words)
        if (!word.empty()) add(word, false);
    // Empty quoted texts are kept, unlike empty words: they match an empty answer.
    for (const std::string& text : request.quoted) add(text, true);
}

bool RecordMatcher::TermMatches(const MatchTerm& term, const FoldedRecord& record) const
{
    for (size_t answer = 0; answer < record.answers.size(); ++answer) {
        if (!LooksIn(answer)) continue;
        const std::string_view field = record.answers[answer];
        if (term.quoted ? field == term.text
                        : term.short_word ? HoldsWholeWord(field, term.text)
                                          : field.find(term.text) != std::string_view::npos)
            return true;
    }
    return !term.compact.empty() && record.compact_item.find(term.compact) != std::string_view::npos;
}

bool RecordMatcher::Matches(const FoldedRecord& record) const
{
    if (impossible_) return false;
    return std::all_of(terms_.begin(), terms_.end(), [&](const MatchTerm& term) { return TermMatches(term, record); });
}

const MatchTerm& RecordMatcher::ScanTerm() const
{
    // Needs at least one term, since with none this would dereference end(). A quoted term counts
    // as two longer, so five quoted codes win over six plain ones.
    return *std::max_element(terms_.begin(), terms_.end(), [](const MatchTerm& a, const MatchTerm& b) {
        return a.text.size() + (a.quoted ? 2 : 0) < b.text.size() + (b.quoted ? 2 : 0);
    });
}

}  // namespace talvorin
