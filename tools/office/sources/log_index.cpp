// The in-memory index of the shop's logs.
#include "sources/log_index.h"

#include <algorithm>

#include "reading/form_date.h"
#include "search/search_rules.h"
#include "search/text_scan.h"

namespace talvorin {

// Folds each record's answers into one long string, keeps a fixed-size entry pointing into it, and
// finds records by position. Add appends to the columns, the per-log lists and the name tables;
// Order then sorts the new entries into order_, and until it has run DateWindow and PositionAfter
// do not see them. Those two search order_ by halving, while MarkCandidates scans the columns and
// SimilarNames goes through the trigram lists. A record is known by its index in records_, which
// stays the same because entries are only appended. Nothing here locks, so callers must keep Add,
// Order and Reserve apart from readers.
static_assert(kLongestLine - 10 <= UINT16_MAX, "an answer's length fits in 16 bits");

namespace {

// Newest first: the later date, then the higher log, then the later offset. DateWindow and
// PositionAfter halve order_ by this same order, so a change here must be matched by ComesBefore.
bool KeyBefore(const IndexedRecord& a, const IndexedRecord& b)
{
    if (a.date != b.date) return a.date > b.date;  // 0, undated, comes last
    if (a.log != b.log) return a.log > b.log;
    return a.offset > b.offset;
}

}  // namespace

// Both columns start with a \0, so the first record's date also has one before it; MarkCandidates
// needs that to find an empty first answer as two \0 together. Real positions therefore start at
// 1.
LogIndex::LogIndex() : answers_(1, '\0'), compact_(1, '\0') {}

void LogIndex::Add(uint32_t log, const LogLine& line)
{
    IndexedRecord record;
    record.offset = line.offset;
    record.line = static_cast<uint32_t>(line.number);
    record.log = static_cast<uint16_t>(log);
    const std::array<uint8_t, 256>& fold = PcFoldTable();
    record.answers_at = answers_.size();
    // The four lengths and the single \0 after each answer are all that tells where an answer
    // begins, so Folded and MarkCandidates must step through the column in exactly this layout.
    for (size_t i = 0; i < 4; ++i) {
        const std::string_view answer = line.record.answers[i];
        record.lengths[i] = static_cast<uint16_t>(answer.size());
        const size_t at = answers_.size();
        answers_.resize(at + answer.size() + 1);
        char* out = answers_.data() + at;
        for (const char c : answer) *out++ = static_cast<char>(fold[static_cast<uint8_t>(c)]);
        *out = '\0';
    }
    // The item lies after the date, the customer and their two \0: with lengths 10 and 5 it begins
    // 17 bytes past answers_at. The view points into answers_ and is good only until that string
    // grows again.
    const std::string_view folded_item(answers_.data() + record.answers_at + record.lengths[0] + record.lengths[1] + 2,
                                       record.lengths[2]);
    record.compact_at = compact_.size();
    for (const char c : folded_item)
        if (!IsCompactGap(static_cast<uint8_t>(c))) compact_.push_back(c);
    record.compact_length = static_cast<uint16_t>(compact_.size() - record.compact_at);
    compact_.push_back('\0');
    // A date that does not read leaves record.date at 0, which sorts the record behind the dated
    // ones.
    if (const std::optional<FormDate> date = ReadFormDate(line.record.answers[kDate])) record.date = DateNumber(*date);

    folded_.assign(answers_.data() + record.answers_at + record.lengths[0] + 1, record.lengths[1]);
    // A new name gets the next free number, which is also its place in names_ and
    // name_gram_counts_; the three must grow together. names_ may point at the map's keys because
    // an unordered_map does not move its elements when it rehashes.
    const auto [name, added] = name_ids_.try_emplace(folded_, static_cast<uint32_t>(names_.size()));
    if (added) {
        names_.push_back(&name->first);
        const std::vector<uint32_t> grams = NameTrigrams(folded_);
        name_gram_counts_.push_back(static_cast<uint32_t>(grams.size()));
        for (const uint32_t gram : grams) names_by_gram_[gram].push_back(name->second);
    }

    // Records must be added in the order of their offsets within a log, since this list is later
    // searched by halving on the offset.
    if (by_log_.size() <= log) by_log_.resize(log + 1);
    by_log_[log].push_back(static_cast<uint32_t>(records_.size()));
    records_.push_back(record);
}

void LogIndex::Order()
{
    if (ordered_ == records_.size()) return;
    const auto before = [this](uint32_t a, uint32_t b) { return KeyBefore(records_[a], records_[b]); };
    const size_t old = order_.size();
    for (size_t i = ordered_; i < records_.size(); ++i) order_.push_back(static_cast<uint32_t>(i));
    // Only the new tail is sorted and then merged with the part already in order, so a small
    // refresh of a large index does not sort everything again.
    std::sort(order_.begin() + static_cast<std::ptrdiff_t>(old), order_.end(), before);
    std::inplace_merge(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(old), order_.end(), before);
    ordered_ = records_.size();
}

void LogIndex::Reserve(uint32_t log, int64_t text_bytes)
{
    // Each record's line holds its answers and 13 bytes more; its compacted item is shorter.
    constexpr int64_t kShortestLine = 13;
    const auto bytes = static_cast<size_t>(text_bytes);
    // The division gives an upper bound: 1,300 bytes of text can hold no more than 100 records.
    const size_t most_records = bytes / kShortestLine;
    answers_.reserve(answers_.size() + bytes);
    compact_.reserve(compact_.size() + bytes);
    records_.reserve(records_.size() + most_records);
    order_.reserve(order_.size() + most_records);
    if (by_log_.size() <= log) by_log_.resize(log + 1);
    by_log_[log].reserve(by_log_[log].size() + most_records);
}

// The views point into the columns, so they must not be kept past the next Add or Reserve, which
// may move the strings.
FoldedRecord LogIndex::Folded(uint32_t index) const
{
    const IndexedRecord& record = records_[index];
    FoldedRecord folded;
    const char* at = answers_.data() + record.answers_at;
    for (size_t i = 0; i < 4; ++i) {
        folded.answers[i] = std::string_view(at, record.lengths[i]);
        at += record.lengths[i] + 1;
    }
    folded.compact_item = std::string_view(compact_.data() + record.compact_at, record.compact_length);
    return folded;
}

RecordKey LogIndex::Key(uint32_t index) const
{
    const IndexedRecord& record = records_[index];
    // Logs count from 0 in the index but from 1 in keys and references, and a date of 0 becomes no
    // date.
    return RecordKey{NumberDate(record.date), static_cast<int64_t>(record.log) + 1, record.offset};
}

const std::vector<uint32_t>& LogIndex::OfLog(uint32_t log) const
{
    static const std::vector<uint32_t> none;
    // by_log_ reaches only as far as the highest log reserved or added to, so a log beyond it gets
    // the shared empty list.
    return log < by_log_.size() ? by_log_[log] : none;
}

std::pair<size_t, size_t> LogIndex::DateWindow(int32_t from, int32_t to) const
{
    // Dates fall along order_, so the records later than `to` form its head and the window starts
    // right behind them.
    const auto first = std::partition_point(order_.begin(), order_.end(),
                                            [&](uint32_t r) { return records_[r].date > to; });
    if (from == 0 && to == 99999999) return {static_cast<size_t>(first - order_.begin()), order_.size()};
    // With only `from` open the least date is 1, which shuts out the undated records at 0. A given
    // `from` shuts them out by itself.
    const int32_t least = from == 0 ? 1 : from;
    const auto end = std::partition_point(first, order_.end(), [&](uint32_t r) { return records_[r].date >= least; });
    return {static_cast<size_t>(first - order_.begin()), static_cast<size_t>(end - order_.begin())};
}

size_t LogIndex::PositionAfter(const RecordKey& key) const
{
    // The key need not belong to a record in the index: the result is the first record that comes
    // after it, or the size of order_ when none does.
    const auto at = std::partition_point(order_.begin(), order_.end(),
                                         [&](uint32_t r) { return !ComesBefore(key, Key(r)); });
    return static_cast<size_t>(at - order_.begin());
}

void LogIndex::MarkCandidates(const RecordMatcher& matcher, std::vector<uint64_t>& marks) const
{
    // One bit per record, rounded up to whole words: 130 records take 3 words, and record 70 is
    // bit 6 of word 1.
    marks.assign((records_.size() + 63) / 64, 0);
    const MatchTerm& term = matcher.ScanTerm();
    const auto mark = [&](size_t r) { marks[r / 64] |= uint64_t{1} << (r % 64); };

    // A quoted text is the whole answer: the \0 before and after it are
    // checked at each place it is found (searched for, they would be tried
    // at every answer's end). An empty one is the two \0 together.
    const std::string needle = term.quoted && term.text.empty() ? std::string(2, '\0') : term.text;
    const size_t lead = term.quoted && term.text.empty() ? 1 : 0;  // the \0 before the answer
    // Places are found in rising order, so r only moves forward and the whole scan passes over the
    // records once.
    size_t r = 0;
    for (size_t at = FindText(answers_, needle); at != std::string_view::npos;) {
        const size_t begin = at + lead;
        while (r + 1 < records_.size() && records_[r + 1].answers_at <= begin) ++r;
        // Which answer the text begins in.
        uint64_t answer_at = records_[r].answers_at;
        size_t answer = 0;
        // Steps over whole answers until the one holding the place. With answers_at 1 and a date
        // of 10 bytes, the customer begins at 12, so a text found at 12 is in answer 1.
        while (answer < 3 && begin >= answer_at + records_[r].lengths[answer] + 1) {
            answer_at += records_[r].lengths[answer] + 1;
            ++answer;
        }
        const bool whole = !term.quoted || (begin == answer_at && records_[r].lengths[answer] == term.text.size());
        if (whole && matcher.LooksIn(answer)) {
            mark(r);
            if (r + 1 == records_.size()) break;
            // One hit is enough, so the search goes on at the next record. For an empty quoted
            // text it starts one byte earlier, at the \0 that closes this record, or an empty date
            // in the next would be missed.
            at = FindText(answers_, needle, records_[r + 1].answers_at - lead);
        } else {
            at = FindText(answers_, needle, at + 1);
        }
    }
    if (term.compact.empty()) return;
    r = 0;
    for (size_t at = FindText(compact_, term.compact); at != std::string_view::npos;) {
        while (r + 1 < records_.size() && records_[r + 1].compact_at <= at) ++r;
        // Marked without asking LooksIn, so a mark is only a candidate and the caller still has to
        // run Matches on it.
        mark(r);
        if (r + 1 == records_.size()) break;
        at = FindText(compact_, term.compact, records_[r + 1].compact_at);
    }
}

std::vector<uint32_t> LogIndex::SimilarNames(std::string_view folded_name, double least, size_t most) const
{
    const std::vector<uint32_t> grams = NameTrigrams(folded_name);
    // Counts, for each name, the trigrams it has in common with the one asked for. A name sharing
    // none never gets here, however low `least` is.
    std::unordered_map<uint32_t, uint32_t> shared;
    for (const uint32_t gram : grams) {
        const auto names = names_by_gram_.find(gram);
        if (names == names_by_gram_.end()) continue;
        for (const uint32_t id : names->second) ++shared[id];
    }
    struct Alike {
        double likeness;
        uint32_t id;
        std::string utf8;  // ties go by it
    };
    std::vector<Alike> alike;
    for (const auto& [id, count] : shared) {
        // The name itself is no suggestion.
        if (*names_[id] == folded_name) continue;
        const double likeness = TrigramLikeness(count, grams.size(), name_gram_counts_[id]);
        if (likeness >= least) alike.push_back({likeness, id, PcToUtf8(*names_[id])});
    }
    const auto better = [](const Alike& a, const Alike& b) {
        if (a.likeness != b.likeness) return a.likeness > b.likeness;
        return a.utf8 < b.utf8;
    };
    const size_t kept = std::min(most, alike.size());
    // Only the first `kept` places are put in order. The tie rule matters because the map hands
    // out names in no fixed order.
    std::partial_sort(alike.begin(), alike.begin() + static_cast<std::ptrdiff_t>(kept), alike.end(), better);
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < kept; ++i) ids.push_back(alike[i].id);
    return ids;
}

size_t LogIndex::MemoryBytes() const
{
    // What is filled: the room reserved beyond it is address space, not memory.
    size_t bytes = answers_.size() + compact_.size() + records_.size() * sizeof(IndexedRecord) +
                   order_.size() * sizeof(uint32_t) + names_.size() * sizeof(void*) +
                   name_gram_counts_.size() * sizeof(uint32_t);
    // This walks every distinct name and trigram list, so it costs far more than size() on a large
    // index.
    for (const auto& log : by_log_) bytes += log.size() * sizeof(uint32_t);
    for (const auto& [name, id] : name_ids_) bytes += sizeof(name) + name.capacity() + 32;
    for (const auto& [gram, ids] : names_by_gram_) bytes += ids.capacity() * sizeof(uint32_t) + 48;
    return bytes;
}

}  // namespace talvorin
