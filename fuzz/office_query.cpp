// Fuzzes a request's target as the office reads it: the path and query
// decoded, the search's parameters read, and written back into a query that
// reads as the same parameters; a record's REF and a cursor read back as
// written; the search page made of them holds the query only escaped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/url_parts.h"
#include "pages/html_writer.h"
#include "pages/page_params.h"
#include "pages/record_pages.h"

namespace {

void Require(bool condition)
{
    if (!condition) __builtin_trap();
}

// No markup of its own in escaped text.
void RequireEscaped(const std::string& text)
{
    std::string escaped;
    talvorin::AppendEscaped(escaped, text);
    Require(escaped.find_first_of("<>\"'") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace talvorin;
    const std::string target(reinterpret_cast<const char*>(data), size);
    RequestTarget parts;
    if (!ReadTarget(target, parts)) return 0;
    RequireEscaped(parts.path);
    for (const auto& [name, value] : parts.query) {
        RequireEscaped(value);
        std::string decoded;
        Require(PercentDecode(PercentEncode(value), false, decoded) && decoded == value);
    }
    if (parts.path.rfind("/record/", 0) == 0) {
        if (const std::optional<RecordRef> ref = ReadRefText(parts.path.substr(8)))
            Require(ReadRefText(RefText(*ref)) == ref);
    }
    SearchParams params;
    std::string problem;
    if (!ReadSearchParams(parts.query, params, problem)) return 0;
    if (params.after) Require(ReadCursorText(CursorText(*params.after)) == params.after);
    QueryParams again;
    Require(ReadQuery(SearchQueryString(params, true), again));
    SearchParams reread;
    Require(ReadSearchParams(again, reread, problem));
    Require(reread.q == params.q && reread.field == params.field && reread.branch == params.branch &&
            reread.from == params.from && reread.to == params.to && reread.after == params.after);
    (void)ToSearchRequest(params);
    SearchResult empty;
    const std::string page = SearchPageHtml(Viewer{"fuzz", Role::Owner, ""}, params, {}, empty);
    Require(page.find("<script") == std::string::npos);
    return 0;
}
