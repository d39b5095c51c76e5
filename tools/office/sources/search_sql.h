// The back office's questions as SQL over the central schema (intake_record,
// intake_log, the office's fold functions and indexes): each request's
// statement with its values apart, written so that the indexes serve it, and
// the rows read back. The search rules (search_rules.h, record_match.h) are
// followed term by term, so that the database finds what the logs would.
#pragma once

#include <string>
#include <vector>

#include "central/database.h"
#include "search/record_source.h"

namespace talvorin {

struct SqlStatement {
    std::string text;
    std::vector<SqlValue> values;
};

// The columns every statement of rows selects first, ReadResultRow's order.
extern const char* const kResultColumns;
constexpr int kResultColumnCount = 9;

// Reads the row `row` of `rows` from its column `first` on.
ResultRow ReadResultRow(const QueryRows& rows, int row, int first = 0);

// What a search asks: its rows (at most limit + 1, the one past the page
// telling that there is a next) and its count, capped past kCountCap.
//
// A common word is found soonest by walking the records in their order and
// trying each; a rare one through the trigram indexes, all its records then
// sorted. The planner cannot tell them apart (pg_trgm's estimates are rough),
// so where the indexes can serve (`indexed`), the source first walks the
// first kWalkRows records (`walk_rows`), which settles a common word, then
// as far again as the matches found there suggest, and else asks the indexes alone; the count likewise (`walk_count`, with the walk's
// length as its last value).
// `impossible`: a term holds a character no record can hold, and nothing matches.
struct SearchStatements {
    SqlStatement rows;
    SqlStatement count;
    bool indexed = false;
    bool rare = false;        // a serial number: the indexes at once, no walk
    SqlStatement walk_rows;   // its last column: the place in the walk of each row
    SqlStatement walk_count;
    bool impossible = false;
};
constexpr int64_t kWalkRows = 4000;

// Whether pg_trgm's words are the search rules' whole words: in a database
// whose LC_CTYPE is C, its word characters are ASCII letters and digits,
// which in a folded text are a-z and 0-9, a part of the rules' own. There a
// short word's trigrams are in every record holding it as a whole word, and
// the indexes can find it (pg_trgm's <%).
struct SearchTraits {
    bool ascii_trigram_words = false;
};
// `walk`: how many records walk_rows walks.
SearchStatements BuildSearch(const SearchRequest& request, const SearchTraits& traits, int64_t walk = kWalkRows);

// A customer's records (paged), their count in each branch, and the folded
// names offered for ranking by likeness.
//
// `names` offers every name pg_trgm finds at least kLeastLikeness alike: a
// long read of the distinct names. Most names have ten others far more alike,
// so for a name of ASCII alone (`narrow`) the source first asks `near_names`
// with pg_trgm's threshold raised to kNearLikeness (far fewer to read), and
// `other_names`, the few names holding other characters, at its own. Between
// ASCII names pg_trgm's likeness is the rules' own (the same words, the same
// trigrams), so every name at least kNearLikeness alike is then at hand; when
// ten of them are, they are the ten, and `names` is not needed.
struct CustomerStatements {
    SqlStatement rows;
    SqlStatement branches;
    SqlStatement names;
    bool narrow = false;
    SqlStatement near_names;   // run with pg_trgm.similarity_threshold = kNearLikeness
    SqlStatement other_names;
    std::string folded;  // the folded name, as the names hold it
};
constexpr double kNearLikeness = 0.5;
CustomerStatements BuildCustomer(const CustomerRequest& request);

// The record at `ref` and `around` records on each side of it in its log;
// the first column tells which (-1 before, 0 the record, 1 after), then the
// log's file name, then the row's columns, then its line in the log (NULL where not known).
SqlStatement BuildRecordPage(const RecordRef& ref, size_t around);

// Every branch with its records and its last push.
SqlStatement BuildBranches();

// The date `days` after 2000-01-01 (DaysSince2000 the other way): dates
// travel to and from the database as such numbers, whatever their year.
FormDate DateOfDays(int64_t days);

}  // namespace talvorin
