// The shop's logs held for searching: each record's answers folded in one
// column (its raw bytes stay in the log and are read back when shown), its
// place in the order of every list, and the distinct customer names with
// their trigrams for "did you mean". Records only ever come in at the end of
// a log, so the index only grows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reading/log_reader.h"
#include "search/record_match.h"
#include "search/record_source.h"

namespace talvorin {

// One record in 48 bytes: a million records take 48 MB beside their answers.
struct IndexedRecord {
    uint64_t answers_at = 0;  // in the answer column: date \0 customer \0 item \0 amount \0
    uint64_t compact_at = 0;  // in the compact column: the item compacted, \0
    int64_t offset = 0;       // of its line in its log
    uint32_t line = 0;        // from 1
    int32_t date = 0;         // the intake date as yyyymmdd, 0 when it does not read
    std::array<uint16_t, 4> lengths{};  // a record's line is at most 64 KiB (kLongestLine)
    uint16_t compact_length = 0;
    uint16_t log = 0;  // its log's place on the command line, from 0

    // The record's line with its line end: the answers, four pairs of quotes, three commas, CR LF.
    uint32_t RawLength() const { return lengths[0] + lengths[1] + lengths[2] + lengths[3] + 13U; }
};

class LogIndex {
public:
    LogIndex();

    // Adds the record `line` (fault None) of the log numbered `log`.
    void Add(uint32_t log, const LogLine& line);
    // Puts the records added since the last call into the order.
    void Order();
    // Room for the records of `text_bytes` more of the log `log`, at most:
    // taken from the system as address space only, and in memory only as the
    // records fill it, so that the index never holds two copies of a column
    // while it grows.
    void Reserve(uint32_t log, int64_t text_bytes);

    size_t size() const { return records_.size(); }
    const IndexedRecord& record(uint32_t index) const { return records_[index]; }
    FoldedRecord Folded(uint32_t index) const;
    RecordKey Key(uint32_t index) const;

    // The records in the order of every list.
    const std::vector<uint32_t>& order() const { return order_; }
    // The records of one log in log order.
    const std::vector<uint32_t>& OfLog(uint32_t log) const;

    // The positions in order() of the records dated from `from` to `to`
    // (yyyymmdd; 0 and 99999999 for open ends, undated records included only
    // when both are open).
    std::pair<size_t, size_t> DateWindow(int32_t from, int32_t to) const;
    // The first position in order() after `key`.
    size_t PositionAfter(const RecordKey& key) const;

    // Marks in `marks` (a bit per record) every record where the term occurs
    // in an answer the matcher looks in; a record it may match is marked.
    void MarkCandidates(const RecordMatcher& matcher, std::vector<uint64_t>& marks) const;

    // The distinct folded customer names, and the `most` at least `least`
    // alike to `name` (folded PC), most alike first, ties by their UTF-8.
    const std::string& Name(uint32_t id) const { return *names_[id]; }
    std::vector<uint32_t> SimilarNames(std::string_view folded_name, double least, size_t most) const;

    // The bytes the index fills.
    size_t MemoryBytes() const;

private:
    std::string answers_;
    std::string compact_;
    std::vector<IndexedRecord> records_;
    std::vector<uint32_t> order_;
    size_t ordered_ = 0;  // records in order_
    std::vector<std::vector<uint32_t>> by_log_;
    std::unordered_map<std::string, uint32_t> name_ids_;
    std::vector<const std::string*> names_;
    std::vector<uint32_t> name_gram_counts_;
    std::unordered_map<uint32_t, std::vector<uint32_t>> names_by_gram_;
    std::string folded_;  // scratch for Add
};

// A form date as yyyymmdd.
inline int32_t DateNumber(const FormDate& date) { return date.year * 10000 + date.month * 100 + date.day; }
inline std::optional<FormDate> NumberDate(int32_t number)
{
    if (number == 0) return std::nullopt;
    return FormDate{number / 10000, number / 100 % 100, number % 100};
}

}  // namespace talvorin
