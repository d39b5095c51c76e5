// What the back office asks of a source of records (the shop's own logs, or the
// chain's database): searches, the newest records, one customer, one record
// with its neighbours, and the branches. Every source gives the same rows in
// the same order for the same records; search_rules.h says what matches.
//
// Sources are called from the server's worker threads at once: an
// implementation is safe for concurrent calls. A call that fails (a database
// gone, a statement timed out) returns false with `error` set to a line a page
// may show; the page then says so with 503 and shows nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reading/form_date.h"

namespace talvorin {

// Rows on one results page, and the most a count says exactly: beyond it a
// page says "more than 1,000".
constexpr size_t kPageRows = 50;
constexpr uint64_t kCountCap = 1000;

// Where a record lies: its branch, its log and the byte offset of its line in
// that log. The log is a number the source gives: for the shop's logs their
// place on the command line (1, 2, ...), for the database intake_log.log_id.
// Logs with a higher number come later in the order of records.
struct RecordRef {
    std::string branch;
    int64_t log = 0;
    int64_t offset = 0;
    friend bool operator==(const RecordRef&, const RecordRef&) = default;
};

// The place of a record in the order of every list: newest first by the
// intake date, records whose date does not read after all dated ones; then
// later log first, then later offset first. A cursor is the key of the last
// row shown; the next page holds the rows strictly after it in that order.
struct RecordKey {
    std::optional<FormDate> intake_date;
    int64_t log = 0;
    int64_t offset = 0;
    friend bool operator==(const RecordKey&, const RecordKey&) = default;
};

// Whether `a` comes before `b` in the order above.
inline bool ComesBefore(const RecordKey& a, const RecordKey& b)
{
    if (a.intake_date != b.intake_date) {
        if (!a.intake_date) return false;
        if (!b.intake_date) return true;
        return *a.intake_date > *b.intake_date;
    }
    if (a.log != b.log) return a.log > b.log;
    return a.offset > b.offset;
}

// Which answers the words look in. Any: each word in at least one of the date,
// customer, item and amount (not necessarily the same one for every word).
enum class SearchField { Any, Customer, Item };

struct SearchRequest {
    // The words and "quoted texts" of the query as typed (UTF-8), already
    // split by ParseQuery (search_rules.h). Each must match (AND); none: every
    // record within the branch and the dates.
    std::vector<std::string> words;
    std::vector<std::string> quoted;
    SearchField field = SearchField::Any;
    std::string branch;                // empty: every branch
    std::optional<FormDate> from, to;  // the intake date within; given, undated records are left out
    std::optional<RecordKey> after;    // the cursor: rows after this one
    size_t limit = kPageRows;          // rows at most
    bool count = true;                 // false: leave the count out (exports, the day page's further pieces)
};

// One record as the pages show it. The four answers are UTF-8 exactly as
// `talvorin-log export` writes them (codes 1 to 31 as their glyphs); `raw` is
// the line as the log holds it, its CR LF included.
struct ResultRow {
    RecordRef ref;
    RecordKey key;  // key.intake_date: the date answer read as a date, when it reads
    std::string date, customer, item, amount;
    std::string raw;
};

struct SearchResult {
    std::vector<ResultRow> rows;       // in the order of RecordKey, at most `limit`
    std::optional<RecordKey> next;     // the cursor of the next page; none on the last
    uint64_t count = 0;                // every match: exact up to kCountCap
    bool count_more = false;           // more than kCountCap match (count then says kCountCap)
};

// Every record of one customer: those whose customer answer equals `name`
// once both are folded (as a quoted text in the customer field matches), paged
// as a search is, with the exact count of each branch and up to ten other
// names offered instead ("did you mean"): the distinct folded customer answers
// at least kLeastLikeness alike to the folded `name` (NameLikeness), most
// alike first, ties by their UTF-8 bytes; each as folded UTF-8 (FoldUtf8).
struct CustomerRequest {
    std::string name;
    std::optional<RecordKey> after;
    size_t limit = kPageRows;
};

struct BranchCount {
    std::string branch;
    uint64_t records = 0;  // exact
};

struct CustomerResult {
    std::vector<ResultRow> rows;
    std::optional<RecordKey> next;
    std::vector<BranchCount> branches;     // by branch name, only branches with records
    std::vector<std::string> similar;      // folded UTF-8, most alike first; never the folded `name`
};

// One record with its place in its log and the records around it in the log
// (log order, not the search order).
struct RecordPage {
    ResultRow record;
    std::string log_name;          // the log's file name as its branch knows it
    std::optional<uint64_t> line;  // its line in the log, from 1, where the source knows it
    std::vector<ResultRow> before; // up to `around` records before it, earliest first
    std::vector<ResultRow> after;  // up to `around` after it, earliest first
};

// A branch and how fresh its records are: when they were last brought in (the
// last push of its logs, or the last change of the shop's log), as seconds
// since 1970 in UTC.
struct BranchState {
    std::string name;
    uint64_t records = 0;
    std::optional<int64_t> brought_in;
    bool pushed = false;  // brought_in is a push (the database), else a change of the log
};

class RecordSource {
public:
    virtual ~RecordSource() = default;

    // Takes in what has changed since the last call before a request is
    // answered (the shop's logs read their appended tail under the append's
    // lock; the database has nothing to do).
    virtual bool Refresh(std::string& error) = 0;

    // Searches; also the newest records (no words) and one day (from = to).
    virtual bool Search(const SearchRequest& request, SearchResult& result, std::string& error) = 0;

    virtual bool FindCustomer(const CustomerRequest& request, CustomerResult& result, std::string& error) = 0;

    // The record at `ref`, with `around` neighbours on each side; found is
    // false (and the call true) when there is none.
    virtual bool ReadRecord(const RecordRef& ref, size_t around, RecordPage& page, bool& found,
                            std::string& error) = 0;

    // Every branch, by name.
    virtual bool ListBranches(std::vector<BranchState>& branches, std::string& error) = 0;
};

}  // namespace talvorin
