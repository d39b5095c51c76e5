// Reading and writing the state a page's URL holds.
#include "pages/page_params.h"

#include <cstdio>

#include "search/iso_date.h"
#include "search/search_rules.h"

namespace talvorin {

namespace {

// Turns the text of a URL into typed values and back. ReadSearchParams fills SearchParams from a
// query, ToSearchRequest turns that into what a record source takes, and SearchQueryString writes
// it out again for links. Record references and cursors share one shape, a head and two numbers
// parted by colons, so both are read through SplitThree, which uses ReadWhole for the numbers. The
// writers and readers of each form must change together, or links already given out stop reading.
bool ReadWhole(std::string_view text, int64_t& value)
{
    // Eighteen digits at most is 999,999,999,999,999,999, which fits int64_t, so the loop below
    // cannot overflow. Signs are refused too, as they are not digits.
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// The text before the last two colons and the two numbers after them.
bool SplitThree(std::string_view text, std::string_view& head, int64_t& first, int64_t& second)
{
    // Splitting from the right lets the head hold colons itself: "a:b:1:42" gives "a:b", 1 and 42.
    // A last colon at position 0 is refused first, because last - 1 would wrap around.
    const size_t last = text.rfind(':');
    if (last == std::string_view::npos || last == 0) return false;
    const size_t middle = text.rfind(':', last - 1);
    if (middle == std::string_view::npos) return false;
    head = text.substr(0, middle);
    // The head may be empty here, so callers check it. On failure the numbers may already be
    // partly written and must not be used.
    return ReadWhole(text.substr(middle + 1, last - middle - 1), first) && ReadWhole(text.substr(last + 1), second);
}

}  // namespace

const char* FieldName(SearchField field)
{
    switch (field) {
        case SearchField::Any: return "any";
        case SearchField::Customer: return "customer";
        case SearchField::Item: return "item";
    }
    return "any";
}

bool ReadSearchParams(const QueryParams& query, SearchParams& params, std::string& problem)
{
    // Starts from the defaults, so nothing from an earlier read stays. After a failure the fields
    // read before the bad one remain set.
    params = SearchParams();
    params.q = ParamOf(query, "q").value_or("");
    const std::string field = ParamOf(query, "field").value_or("any");
    if (field == "any" || field.empty()) params.field = SearchField::Any;
    else if (field == "customer") params.field = SearchField::Customer;
    else if (field == "item") params.field = SearchField::Item;
    else {
        problem = "field must be any, customer or item";
        return false;
    }
    params.branch = ParamOf(query, "branch").value_or("");
    // The pairs hold pointers, so each date read lands directly in params.
    for (const auto& [name, date] : {std::pair{"from", &params.from}, std::pair{"to", &params.to}}) {
        const std::string text = ParamOf(query, name).value_or("");
        // A form sends a blank date input as "from=", which must mean no limit, not a bad date.
        if (text.empty()) continue;
        *date = ReadIsoDate(text);
        if (!*date) {
            problem = std::string(name) + " is not a date (YYYY-MM-DD)";
            return false;
        }
    }
    if (const std::optional<std::string> after = ParamOf(query, "after"); after && !after->empty()) {
        params.after = ReadCursorText(*after);
        if (!params.after) {
            problem = "after is not a place in the results";
            return false;
        }
    }
    return true;
}

SearchRequest ToSearchRequest(const SearchParams& params)
{
    // limit and count are not touched, so the request asks for kPageRows rows and a count unless
    // the caller changes them.
    SearchRequest request;
    QueryTerms terms = ParseQuery(params.q);
    request.words = std::move(terms.words);
    request.quoted = std::move(terms.quoted);
    request.field = params.field;
    request.branch = params.branch;
    request.from = params.from;
    request.to = params.to;
    request.after = params.after;
    return request;
}

std::string SearchQueryString(const SearchParams& params, bool with_after)
{
    // Every field is written even when empty; the defaults give "q=&field=any&branch=&from=&to=".
    // The field name and the dates need no encoding, as they hold only letters, digits and
    // hyphens.
    std::string query = "q=" + PercentEncode(params.q) + "&field=" + FieldName(params.field) +
                        "&branch=" + PercentEncode(params.branch) +
                        "&from=" + (params.from ? IsoDate(*params.from) : "") + "&to=" + (params.to ? IsoDate(*params.to) : "");
    if (with_after && params.after) query += "&after=" + PercentEncode(CursorText(*params.after));
    return query;
}

std::string RefText(const RecordRef& ref)
{
    return ref.branch + ":" + std::to_string(ref.log) + ":" + std::to_string(ref.offset);
}

std::optional<RecordRef> ReadRefText(std::string_view text)
{
    RecordRef ref;
    std::string_view branch;
    // SplitThree accepts ":1:42" with an empty head, but a reference must name a branch.
    if (!SplitThree(text, branch, ref.log, ref.offset) || branch.empty()) return std::nullopt;
    ref.branch = branch;
    return ref;
}

std::string RecordPath(const RecordRef& ref)
{
    // Only the branch can hold characters that would break the path; the rest is digits and the
    // colons between.
    return "/record/" + PercentEncode(ref.branch) + ":" + std::to_string(ref.log) + ":" + std::to_string(ref.offset);
}

std::string CursorText(const RecordKey& key)
{
    // An intake date of 2024-03-07 in log 2 at offset 512 gives "20240307:2:512"; without a date
    // it is "-:2:512".
    std::string date = "-";
    if (key.intake_date) {
        char text[16];
        std::snprintf(text, sizeof text, "%04d%02d%02d", key.intake_date->year, key.intake_date->month,
                      key.intake_date->day);
        date = text;
    }
    return date + ":" + std::to_string(key.log) + ":" + std::to_string(key.offset);
}

std::optional<RecordKey> ReadCursorText(std::string_view text)
{
    RecordKey key;
    std::string_view date;
    if (!SplitThree(text, date, key.log, key.offset)) return std::nullopt;
    if (date == "-") return key;
    // Exactly eight characters are needed before the three substr calls can cut out year, month
    // and day.
    if (date.size() != 8) return std::nullopt;
    // Putting the hyphens back lets ReadIsoDate check the digits and the calendar, so "20240230"
    // is refused like any other bad date.
    const std::string iso = std::string(date.substr(0, 4)) + "-" + std::string(date.substr(4, 2)) + "-" +
                            std::string(date.substr(6, 2));
    key.intake_date = ReadIsoDate(iso);
    if (!key.intake_date) return std::nullopt;
    return key;
}

}  // namespace talvorin
