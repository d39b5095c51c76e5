// The back office's questions answered by the chain's database.
#include "sources/database_source.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "search/search_rules.h"
#include "sources/search_sql.h"

namespace talvorin {

namespace {

// A failed statement: its session is closed, and the page says why.
bool Fail(DatabaseSessions::Lease& session, std::string& error)
{
    error = session.get()->name() + ": " + session.get()->error();
    session.Discard();
    return false;
}

bool Run(DatabaseSessions::Lease& session, const SqlStatement& statement, QueryRows& rows, std::string& error)
{
    return session.get()->Query(statement.text.c_str(), statement.values, rows) || Fail(session, error);
}

// A statement through the indexes alone: the planner may neither walk the
// order nor read the whole table (it would, misled by pg_trgm's estimates).
bool RunThroughIndexes(DatabaseSessions::Lease& session, const SqlStatement& statement, QueryRows& rows,
                       std::string& error)
{
    Database& database = *session.get();
    return (database.Run("SET enable_indexscan = off; SET enable_seqscan = off") &&
            database.Query(statement.text.c_str(), statement.values, rows) &&
            database.Run("RESET enable_indexscan; RESET enable_seqscan")) ||
           Fail(session, error);
}

// The capped count as a count statement gives it.
void TakeCount(const QueryRows& count, SearchResult& result)
{
    const auto matches = static_cast<uint64_t>(count.Int64(0, 0));
    result.count_more = matches > kCountCap;
    result.count = std::min(matches, kCountCap);
}

bool Usable(const DatabaseSessions::Lease& session, std::string& error)
{
    if (session.get() != nullptr) return true;
    error = session.error();
    return false;
}

// The rows of a page: the one past `limit` only tells that there is a next page.
void TakePage(const QueryRows& rows, size_t limit, std::vector<ResultRow>& page, std::optional<RecordKey>& next)
{
    page.clear();
    next.reset();
    for (int row = 0; row < rows.count() && page.size() < limit; ++row) page.push_back(ReadResultRow(rows, row));
    if (static_cast<size_t>(rows.count()) > limit && !page.empty()) next = page.back().key;
}

// The names at least kNearLikeness alike, pg_trgm's threshold raised for that statement alone.
bool RunNearNames(DatabaseSessions::Lease& session, const SqlStatement& statement, QueryRows& rows, std::string& error)
{
    Database& database = *session.get();
    const std::string raise = "SET pg_trgm.similarity_threshold = " + std::to_string(kNearLikeness);
    return (database.Run(raise.c_str()) && database.Query(statement.text.c_str(), statement.values, rows) &&
            database.Run("RESET pg_trgm.similarity_threshold")) ||
           Fail(session, error);
}

// The names offered, with their likeness to `folded`: ranked here by the
// search rules' likeness, not pg_trgm's, whose words depend on the
// database's locale; those less alike than kLeastLikeness left out.
void AddAlike(const QueryRows& names, const std::string& folded, std::vector<std::pair<double, std::string>>& alike)
{
    for (int row = 0; row < names.count(); ++row) {
        std::string name(names.Bytes(row, 0));
        const double likeness = NameLikeness(name, folded);
        if (likeness >= kLeastLikeness) alike.emplace_back(likeness, std::move(name));
    }
}

}  // namespace

bool DatabaseSource::Refresh(std::string&) { return true; }

bool DatabaseSource::Traits(DatabaseSessions::Lease& session, SearchTraits& traits, std::string& error)
{
    int known = ascii_trigram_words_.load();
    if (known < 0) {
        QueryRows rows;
        if (!Run(session, {"SELECT datctype IN ('C', 'POSIX') FROM pg_database WHERE datname = current_database()", {}},
                 rows, error))
            return false;
        known = rows.count() == 1 && rows.Bool(0, 0) ? 1 : 0;
        ascii_trigram_words_.store(known);
    }
    traits.ascii_trigram_words = known == 1;
    return true;
}

// Some matches but not a page in the first records walked: a walk twice as
// far as they suggest, where that is not too far for a walk.
bool DatabaseSource::WalkFurther(DatabaseSessions::Lease& session, const SearchRequest& request,
                                 const SearchTraits& traits, QueryRows& rows, std::string& error)
{
    const int64_t walk = 2 * kWalkRows * static_cast<int64_t>(request.limit + 1) / rows.count();
    if (walk > kWalkForCountMost) return true;
    return Run(session, BuildSearch(request, traits, walk).walk_rows, rows, error);
}

bool DatabaseSource::Search(const SearchRequest& request, SearchResult& result, std::string& error)
{
    result = {};
    DatabaseSessions::Lease session = sessions_.Take();
    if (!Usable(session, error)) return false;
    SearchTraits traits;
    if (!Traits(session, traits, error)) return false;
    SearchStatements statements = BuildSearch(request, traits);
    if (statements.impossible) return true;
    QueryRows rows;
    int64_t count_walk = 0;  // how far a count would walk to reach the cap; 0: not by walking
    if (!statements.indexed) {
        if (!Run(session, statements.rows, rows, error)) return false;
    } else if (statements.rare) {
        if (!RunThroughIndexes(session, statements.rows, rows, error)) return false;
    } else if (!Run(session, statements.walk_rows, rows, error)) {
        return false;
    } else if (rows.count() > 0 && rows.count() <= static_cast<int>(request.limit) &&
               !WalkFurther(session, request, traits, rows, error)) {
        return false;
    } else if (rows.count() > static_cast<int>(request.limit)) {
        // A page within the first records walked: the count walks as far again, pro rata.
        count_walk = rows.Int64(rows.count() - 1, kResultColumnCount) * static_cast<int64_t>(kCountCap + 1) /
                     static_cast<int64_t>(request.limit + 1);
    } else if (!RunThroughIndexes(session, statements.rows, rows, error)) {
        return false;
    }
    TakePage(rows, request.limit, result.rows, result.next);
    if (!request.count) return true;
    // A first page that ends before the cap holds the whole count already.
    if (!request.after && !result.next) {
        result.count_more = result.rows.size() > kCountCap;
        result.count = std::min<uint64_t>(result.rows.size(), kCountCap);
        return true;
    }
    QueryRows count;
    if (count_walk > 0 && count_walk <= kWalkForCountMost) {
        statements.walk_count.values.back() = SqlNumber(std::min(2 * count_walk + kWalkRows, kWalkForCountMost));
        if (!Run(session, statements.walk_count, count, error)) return false;
        TakeCount(count, result);
        if (result.count_more) return true;  // else the walk fell short: the indexes count
    }
    if (!(statements.indexed ? RunThroughIndexes(session, statements.count, count, error)
                             : Run(session, statements.count, count, error)))
        return false;
    TakeCount(count, result);
    return true;
}

bool DatabaseSource::FindCustomer(const CustomerRequest& request, CustomerResult& result, std::string& error)
{
    result = {};
    const CustomerStatements statements = BuildCustomer(request);
    DatabaseSessions::Lease session = sessions_.Take();
    if (!Usable(session, error)) return false;
    QueryRows rows, branches;
    if (!Run(session, statements.rows, rows, error) || !Run(session, statements.branches, branches, error)) return false;
    TakePage(rows, request.limit, result.rows, result.next);
    for (int row = 0; row < branches.count(); ++row)
        result.branches.push_back({std::string(branches.Bytes(row, 0)), static_cast<uint64_t>(branches.Int64(row, 1))});
    std::vector<std::pair<double, std::string>> alike;
    bool settled = false;
    if (statements.narrow) {
        QueryRows near, other;
        if (!RunNearNames(session, statements.near_names, near, error) ||
            !Run(session, statements.other_names, other, error))
            return false;
        AddAlike(near, statements.folded, alike);
        AddAlike(other, statements.folded, alike);
        settled = std::count_if(alike.begin(), alike.end(), [](const auto& name) {
                      return name.first >= kNearLikeness;
                  }) >= static_cast<std::ptrdiff_t>(kMostSimilarNames);
    }
    if (!settled) {
        QueryRows names;
        if (!Run(session, statements.names, names, error)) return false;
        alike.clear();
        AddAlike(names, statements.folded, alike);
    }
    std::sort(alike.begin(), alike.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (size_t i = 0; i < alike.size() && i < kMostSimilarNames; ++i) result.similar.push_back(alike[i].second);
    return true;
}

bool DatabaseSource::ReadRecord(const RecordRef& ref, size_t around, RecordPage& page, bool& found, std::string& error)
{
    page = {};
    found = false;
    DatabaseSessions::Lease session = sessions_.Take();
    if (!Usable(session, error)) return false;
    QueryRows rows;
    if (!Run(session, BuildRecordPage(ref, around), rows, error)) return false;
    for (int row = 0; row < rows.count(); ++row) {
        const int64_t part = rows.Int64(row, 0);
        ResultRow record = ReadResultRow(rows, row, 2);
        if (part == 0) {
            found = true;
            page.log_name = std::string(rows.Bytes(row, 1));
            // NULL for a record pushed before the database kept lines.
            if (!rows.IsNull(row, 2 + kResultColumnCount))
                page.line = static_cast<uint64_t>(rows.Int64(row, 2 + kResultColumnCount));
            page.record = std::move(record);
        } else {
            (part < 0 ? page.before : page.after).push_back(std::move(record));
        }
    }
    std::reverse(page.before.begin(), page.before.end());  // read nearest first
    if (!found) page = {};
    return true;
}

bool DatabaseSource::ListBranches(std::vector<BranchState>& branches, std::string& error)
{
    branches.clear();
    DatabaseSessions::Lease session = sessions_.Take();
    if (!Usable(session, error)) return false;
    QueryRows rows;
    if (!Run(session, BuildBranches(), rows, error)) return false;
    for (int row = 0; row < rows.count(); ++row) {
        BranchState branch;
        branch.name = std::string(rows.Bytes(row, 0));
        branch.records = static_cast<uint64_t>(rows.Int64(row, 1));
        if (!rows.IsNull(row, 2)) branch.brought_in = rows.Int64(row, 2);
        branch.pushed = true;
        branches.push_back(std::move(branch));
    }
    return true;
}

}  // namespace talvorin
