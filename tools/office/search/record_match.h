// The search rules (search_rules.h) applied to one record whose answers are
// held folded, in PC codes: the terms of a request made ready once, then
// tried on each record.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "search/record_source.h"

namespace talvorin {

// Answer numbers of a record: date, customer, item, amount.
enum Answer : size_t { kDate = 0, kCustomer = 1, kItem = 2, kAmount = 3 };

// A record's answers folded (PcFoldTable), and its item folded and compacted.
struct FoldedRecord {
    std::array<std::string_view, 4> answers;
    std::string_view compact_item;
};

struct MatchTerm {
    std::string text;     // folded PC codes
    bool quoted = false;  // the whole answer equals it
    bool short_word = false;
    std::string compact;  // a serial number's compacted form (a word with a digit), else empty
};

class RecordMatcher {
public:
    explicit RecordMatcher(const SearchRequest& request);

    // No terms: every record matches.
    bool empty() const { return terms_.empty(); }
    // A term holds a character outside the PC set: no record matches.
    bool impossible() const { return impossible_; }

    bool Matches(const FoldedRecord& record) const;

    // The term a scan over whole columns should look for: the longest.
    const MatchTerm& ScanTerm() const;
    // Whether the answer numbered `answer` is one the words look in.
    bool LooksIn(size_t answer) const { return (answers_ >> answer & 1U) != 0; }
    // Whether serial numbers are looked for in the item.
    bool LooksInCompactItem() const { return LooksIn(kItem); }

private:
    bool TermMatches(const MatchTerm& term, const FoldedRecord& record) const;

    std::vector<MatchTerm> terms_;
    unsigned answers_ = 0;  // bit i: answer i
    bool impossible_ = false;
};

// Whether folded `word` occurs in folded `field` with no word character just
// before or after it.
bool HoldsWholeWord(std::string_view field, std::string_view word);

}  // namespace talvorin
