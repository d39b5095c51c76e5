// What a page's URL holds, read and written: the search (q, field, branch,
// from, to, after), a record's REF ("BRANCH:LOG:OFFSET") and a cursor
// ("YYYYMMDD:LOG:OFFSET", "-" for the date of an undated record).
#pragma once

#include <optional>
#include <string>

#include "http/url_parts.h"
#include "search/record_source.h"

namespace talvorin {

struct SearchParams {
    std::string q;
    SearchField field = SearchField::Any;
    std::string branch;
    std::optional<FormDate> from, to;
    std::optional<RecordKey> after;
};

// False with `problem` set when a parameter does not read (a date, the field, the cursor).
bool ReadSearchParams(const QueryParams& query, SearchParams& params, std::string& problem);

// The request to a source for these parameters.
SearchRequest ToSearchRequest(const SearchParams& params);

// "q=...&field=...": the parameters as a query (the cursor only when `with_after`).
std::string SearchQueryString(const SearchParams& params, bool with_after);

const char* FieldName(SearchField field);

std::string RefText(const RecordRef& ref);
std::optional<RecordRef> ReadRefText(std::string_view text);
// "/record/BRANCH:LOG:OFFSET" with the branch %-encoded.
std::string RecordPath(const RecordRef& ref);

std::string CursorText(const RecordKey& key);
std::optional<RecordKey> ReadCursorText(std::string_view text);

}  // namespace talvorin
