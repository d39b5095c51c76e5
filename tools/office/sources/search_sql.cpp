// The back office's statements over the central schema.
#include "sources/search_sql.h"

#include <algorithm>

#include "central/copy_row_writer.h"
#include "search/search_rules.h"

namespace talvorin {

namespace {

// The order of every list, the office_record_order index's key: newest first,
// an undated record after every dated one, then later log and later offset first.
constexpr const char* kOrderKey = "(coalesce(intake_date, '-infinity'::date), log_id, log_offset)";
// The first part of kOrderKey, spelled exactly as there: PostgreSQL uses an index on an expression
// only where the query holds the same expression.
constexpr const char* kOrderDate = "coalesce(intake_date, '-infinity'::date)";
// All three parts run downwards, so a single row comparison with "<" in AfterKey means "further
// down the list". The leading space lets it be appended to a statement; the window clause in
// BuildSearch skips it with kOrder + 1.
constexpr const char* kOrder =
    " ORDER BY coalesce(intake_date, '-infinity'::date) DESC, log_id DESC, log_offset DESC";
// The four answers as one folded text, each between two separators, and its parts.
constexpr const char* kAnswers = "office_text";
constexpr const char* kCustomer = "office_customer_text(office_text)";
constexpr const char* kItem = "office_item_text(office_text)";
constexpr const char* kCompactItem = "office_compact(office_text)";
constexpr const char* kSeparator = "\x01";
// A word of this many digits is a serial number, in a few records at most.
constexpr long kRareDigits = 6;

// A statement's text and values, put together: each value gets its number.
class Builder {
public:
    // Returns the placeholder of the value just stored, "$1" for the first. Number and value are
    // made together, so they agree even when one expression calls this several times in an
    // unspecified order.
    std::string Value(SqlValue value)
    {
        values_.push_back(std::move(value));
        return "$" + std::to_string(values_.size());
    }
    std::string Date(const std::optional<FormDate>& date)
    {
        if (!date) return "'-infinity'::date";
        return "(date '2000-01-01' + " + Value(SqlNumber(DaysSince2000(date->year, date->month, date->day))) + "::integer)";
    }
    std::vector<SqlValue> Take() { return std::move(values_); }

private:
    std::vector<SqlValue> values_;
};

// `text` for LIKE, its wildcards and the escape taken as themselves.
std::string LikeLiteral(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        // Backslash is LIKE's default escape, so it needs escaping as well: 50%_a becomes 50\%\_a.
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Whether `text` holds a run of `length` or more of pg_trgm's word characters
// as a folded text has them (a-z, 0-9), from which it takes a trigram.
bool HoldsTrigramRun(std::string_view text, size_t length)
{
    size_t run = 0;
    for (const char c : text) {
        // Any other character starts the count again: "ab-cd" has no run of 3, though it holds
        // four such characters.
        run = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run >= length) return true;
    }
    return false;
}

// The condition of one term (record_match.cpp's TermMatches) over the answers
// the field looks in, and whether the trigram indexes serve it; false when the
// term can match nothing.
bool TermCondition(const std::string& typed, bool quoted, SearchField field, const SearchTraits& traits,
                   Builder& values, std::string& condition, bool& indexed)
{
    const std::optional<std::string> folded = FoldToPc(typed);
    if (!folded) return false;
    // The database gets the UTF-8 text, while lengths, digits and runs below are judged on the
    // folded PC text.
    const std::string text = PcToUtf8(*folded);
    const char* const column = field == SearchField::Customer ? kCustomer
                               : field == SearchField::Item   ? kItem
                                                              : kAnswers;
    // A quoted term must be a whole answer. With Any, the separators on both sides keep "ab" from
    // matching the answer "abc"; with one field, equality does the same. It returns before the
    // compact form is tried.
    if (quoted) {
        // Between separators, or the whole text: its words are whole words to pg_trgm.
        indexed = HoldsTrigramRun(*folded, 1);
        if (field == SearchField::Any)
            condition = std::string(kAnswers) + " LIKE " +
                        values.Value(SqlText("%" + std::string(kSeparator) + LikeLiteral(text) + kSeparator + "%"));
        else
            condition = std::string(column) + " = " + values.Value(SqlText(text));
        return true;
    }
    // A short word must stand as a whole word, which the regular expression decides; <% is added
    // only to give the trigram index something to search by. The pattern takes its number first,
    // so a first term reads "$2 <% column AND column ~ $1".
    if (folded->size() < kShortWord) {
        indexed = traits.ascii_trigram_words && HoldsTrigramRun(*folded, 1);
        const std::string pattern = std::string(column) + " ~ " + values.Value(SqlText(WholeWordPattern(text)));
        condition = indexed ? "(" + values.Value(SqlText(text)) + " <% " + column + " AND " + pattern + ")" : pattern;
    } else {
        indexed = HoldsTrigramRun(*folded, kShortWord);
        condition = std::string(column) + " LIKE " + values.Value(SqlText("%" + LikeLiteral(text) + "%"));
    }
    // An item may also match in its compact form. The two ways are joined by OR, so an index helps
    // only if it serves both, hence the "indexed &&". A compact form shorter than kShortWord adds
    // nothing.
    if (HoldsDigit(*folded) && field != SearchField::Customer) {
        const std::string compact = CompactPc(*folded);
        if (compact.size() >= kShortWord) {
            indexed = indexed && HoldsTrigramRun(compact, kShortWord);
            condition = "(" + condition + " OR " + kCompactItem + " LIKE " +
                        values.Value(SqlText("%" + LikeLiteral(PcToUtf8(compact)) + "%")) + ")";
        }
    }
    return true;
}

// The conditions of the branch and the dates.
std::vector<std::string> BaseConditions(const SearchRequest& request, Builder& values)
{
    std::vector<std::string> conditions;
    if (!request.branch.empty()) conditions.push_back("branch = " + values.Value(SqlText(request.branch)));
    // With a bound at either end, undated records drop out. Without this line, a search with only
    // `to` would list them, since -infinity lies before every date.
    if (request.from || request.to) conditions.push_back(std::string(kOrderDate) + " > '-infinity'::date");
    if (request.from) conditions.push_back(std::string(kOrderDate) + " >= " + values.Date(request.from));
    if (request.to) conditions.push_back(std::string(kOrderDate) + " <= " + values.Date(request.to));
    return conditions;
}

// The conditions of the terms; false when nothing can match. `indexed`: the
// trigram indexes serve one of them at least.
bool TermConditions(const SearchRequest& request, const SearchTraits& traits, Builder& values,
                    std::vector<std::string>& conditions, bool& indexed)
{
    // The terms are joined by AND, so one indexed term is enough: the index finds its candidates
    // and the other conditions are tried on those.
    indexed = false;
    const auto add_term = [&](const std::string& typed, bool quoted) {
        std::string condition;
        bool term_indexed = false;
        if (!TermCondition(typed, quoted, request.field, traits, values, condition, term_indexed)) return false;
        conditions.push_back(std::move(condition));
        indexed = indexed || term_indexed;
        return true;
    };
    // An empty word is passed over, while an empty quoted text still goes to TermCondition as a
    // term.
    for (const std::string& word : request.words)
        if (!word.empty() && !add_term(word, false)) return false;
    for (const std::string& text : request.quoted)
        if (!add_term(text, true)) return false;
    return true;
}

// No conditions give an empty string and thus no WHERE at all; two give " WHERE a AND b".
std::string Where(const std::vector<std::string>& conditions)
{
    std::string where;
    for (const std::string& condition : conditions) where += (where.empty() ? " WHERE " : " AND ") + condition;
    return where;
}

// Strictly less, so the last record of the page before is not repeated. After log 2, offset 500,
// the same day goes on with log 2, offset 400, and later with log 1 at any offset. Empty on the
// first page, which And and the callers accept.
std::string AfterKey(const std::optional<RecordKey>& after, Builder& values)
{
    if (!after) return {};
    return std::string(kOrderKey) + " < (" + values.Date(after->intake_date) + ", " +
           values.Value(SqlNumber(after->log)) + "::bigint, " + values.Value(SqlNumber(after->offset)) + "::bigint)";
}

std::string And(const std::string& where, const std::string& condition)
{
    if (condition.empty()) return where;
    return where + (where.empty() ? " WHERE " : " AND ") + condition;
}

std::string Limit(size_t rows, Builder& values)
{
    return " LIMIT " + values.Value(SqlNumber(static_cast<int64_t>(rows))) + "::bigint";
}

}  // namespace

// The order is fixed by ReadResultRow, which reads by position. The fourth column is a number of
// days and NULL for an undated record.
const char* const kResultColumns =
    "branch, log_id, log_offset, (intake_date - date '2000-01-01')::bigint, date, customer, item, amount, raw";

FormDate DateOfDays(int64_t days)
{
    // Back from days since 0000-03-01, counted in eras of 400 years.
    const int64_t z = days + 730425;
    // Rounds down for negative numbers too: z = -1 gives era -1 and day 146096 of it, where plain
    // division would give era 0 and day -1.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t day_of_era = z - era * 146097;
    // Takes out the leap days before dividing by 365. On the era's last day, 146096 - 100 + 4 - 1
    // = 145999, which gives year 399; without the last correction it would be 400.
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Years begin in March here, so the leap day comes last and the month lengths repeat every
    // five months, 153 days. For days = 0, day_of_year is 306 and this gives 10, January.
    const int64_t month_from_march = (5 * day_of_year + 2) / 153;
    FormDate date;
    date.day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
    date.month = static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
    // January and February belong to the next calendar year: for days = 0, 399 + 4 * 400 + 1 =
    // 2000.
    date.year = static_cast<int>(year_of_era + era * 400 + (date.month <= 2));
    return date;
}

// `first` skips columns that stand ahead of the row's own: two in BuildRecordPage's statement,
// none in BuildSearch's rows.
ResultRow ReadResultRow(const QueryRows& rows, int row, int first)
{
    ResultRow result;
    result.ref.branch = std::string(rows.Bytes(row, first));
    result.ref.log = rows.Int64(row, first + 1);
    result.ref.offset = rows.Int64(row, first + 2);
    if (!rows.IsNull(row, first + 3)) result.key.intake_date = DateOfDays(rows.Int64(row, first + 3));
    result.key.log = result.ref.log;
    result.key.offset = result.ref.offset;
    result.date = std::string(rows.Bytes(row, first + 4));
    result.customer = std::string(rows.Bytes(row, first + 5));
    result.item = std::string(rows.Bytes(row, first + 6));
    result.amount = std::string(rows.Bytes(row, first + 7));
    result.raw = std::string(rows.Bytes(row, first + 8));
    return result;
}

SearchStatements BuildSearch(const SearchRequest& request, const SearchTraits& traits, int64_t walk_length)
{
    SearchStatements statements;
    // Each statement numbers its own values: the same conditions made for each.
    std::vector<std::string> base, terms;
    // Fills `base` and `terms` anew with placeholders of the given builder, so it must run before
    // both() or Where() for that statement. Counts pass false for `after`, as they cover all pages
    // and not just the rest.
    const auto make = [&](bool after, Builder& values) {
        base = BaseConditions(request, values);
        if (after && request.after) base.push_back(AfterKey(request.after, values));
        terms.clear();
        return TermConditions(request, traits, values, terms, statements.indexed);
    };
    const auto both = [&] {
        std::vector<std::string> all = base;
        all.insert(all.end(), terms.begin(), terms.end());
        return Where(all);
    };
    Builder rows;
    // The terms are the same in each later call of make, so its result is looked at only here.
    if (!make(true, rows)) {
        statements.impossible = true;
        return statements;
    }
    statements.rows.text = std::string("SELECT ") + kResultColumns + " FROM intake_record" + both() + kOrder +
                           Limit(request.limit + 1, rows);
    statements.rows.values = rows.Take();
    Builder count;
    make(false, count);
    // The limit sits inside the count, so the database stops after kCountCap + 1 matches instead
    // of counting them all.
    statements.count.text = "SELECT count(*) FROM (SELECT FROM intake_record" + both() + Limit(kCountCap + 1, count) + ") capped";
    statements.count.values = count.Take();
    if (!statements.indexed) return statements;
    // Digits are counted across the word, not in one run: 12-34-56 has six and is rare. Quoted
    // texts are not looked at.
    for (const std::string& word : request.words)
        statements.rare = statements.rare || std::count_if(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }) >= kRareDigits;

    // The walks: the records in their order, up to a number, each then tried.
    Builder walk;
    // The branch, dates and page key go inside the walk and the terms outside, so the limit counts
    // records tried, not matches. A row with place 37 was the 37th record tried.
    make(true, walk);
    std::string text = std::string("SELECT ") + kResultColumns + ", place FROM (SELECT *, row_number() OVER (" +
                       (kOrder + 1) + ") AS place FROM intake_record" + Where(base) + kOrder +
                       " LIMIT " + walk.Value(SqlNumber(walk_length)) + "::bigint" +
                       ") walk";
    text += Where(terms) + kOrder + Limit(request.limit + 1, walk);
    statements.walk_rows = {std::move(text), walk.Take()};
    Builder walk_count;
    make(false, walk_count);
    text = "SELECT count(*) FROM (SELECT FROM (SELECT * FROM intake_record" + Where(base) + kOrder;
    // Made ahead of its place in the text so that the walk's length, for now 0, becomes the last
    // value, where the source can set it.
    const std::string capped = Limit(kCountCap + 1, walk_count);
    text += Limit(0, walk_count) + ") walk" + Where(terms) + capped + ") capped";
    statements.walk_count = {std::move(text), walk_count.Take()};
    return statements;
}

CustomerStatements BuildCustomer(const CustomerRequest& request)
{
    CustomerStatements statements;
    statements.folded = FoldUtf8(request.name);
    Builder rows;
    const std::string where = std::string(" WHERE ") + kCustomer + " = " + rows.Value(SqlText(statements.folded));
    statements.rows.text = std::string("SELECT ") + kResultColumns + " FROM intake_record" +
                           And(where, AfterKey(request.after, rows)) + kOrder + Limit(request.limit + 1, rows);
    statements.rows.values = rows.Take();
    // Counts all the customer's records whatever the page. The "C" collation keeps the branches in
    // byte order under any database locale.
    statements.branches = {std::string("SELECT branch, count(*) FROM intake_record WHERE ") + kCustomer +
                               " = $1 GROUP BY branch ORDER BY branch COLLATE \"C\"",
                           {SqlText(statements.folded)}};
    statements.names = {"SELECT name FROM office_customer_name WHERE name % $1 AND name <> $1",
                        {SqlText(statements.folded)}};
    statements.narrow = std::all_of(statements.folded.begin(), statements.folded.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // The names of ASCII alone and the others, as the partial index office_customer_name_other holds them.
    statements.near_names = {"SELECT name FROM office_customer_name WHERE name % $1 AND name <> $1"
                             " AND octet_length(name) = char_length(name)",
                             {SqlText(statements.folded)}};
    // No "name <> $1" is needed here: this is asked for a name of ASCII alone, which cannot be
    // among names with more bytes than characters.
    statements.other_names = {"SELECT name FROM office_customer_name WHERE name % $1"
                              " AND octet_length(name) <> char_length(name)",
                              {SqlText(statements.folded)}};
    return statements;
}

// The branch is checked for the record itself only; a wrong one leaves the page without a 0 row.
// The part before runs downwards so that its limit keeps the nearest: with offsets 10, 20, 30 and
// one record around 30, it takes 20, not 10. UNION ALL promises no order, so the first column and
// log_offset tell a row's place.
SqlStatement BuildRecordPage(const RecordRef& ref, size_t around)
{
    const std::string columns = std::string(", (SELECT file_name FROM intake_log l WHERE l.log_id = $1), ") + kResultColumns +
                                ", log_line FROM intake_record WHERE log_id = $1::bigint AND ";
    return {"(SELECT 0::bigint" + columns + "log_offset = $2::bigint AND branch = $3)"
            " UNION ALL (SELECT -1::bigint" + columns + "log_offset < $2::bigint ORDER BY log_offset DESC LIMIT $4::bigint)"
            " UNION ALL (SELECT 1::bigint" + columns + "log_offset > $2::bigint ORDER BY log_offset LIMIT $4::bigint)",
            {SqlNumber(ref.log), SqlNumber(ref.offset), SqlText(ref.branch), SqlNumber(static_cast<int64_t>(around))}};
}

// Adds up the counts kept with each log instead of reading the records. The last push is in epoch
// seconds, NULL for a branch with none.
SqlStatement BuildBranches()
{
    return {"SELECT branch, sum(sent_records)::bigint, extract(epoch FROM max(last_pushed))::bigint FROM intake_log"
            " GROUP BY branch ORDER BY branch COLLATE \"C\"",
            {}};
}

}  // namespace talvorin
