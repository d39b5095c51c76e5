// The pages of records.
#include "pages/record_pages.h"

#include <cstdio>

#include "search/iso_date.h"

namespace talvorin {

namespace {

// Builds whole pages of records from data the caller has already fetched; nothing here asks a
// record source. Each page function makes its own HtmlWriter, opens it with BeginPage, adds its
// parts and returns EndPage. The helpers append to that writer, so the order of the calls is the
// order on the page. Where a list goes on, the link to the next page carries the same query plus
// the cursor from the result, so no state is held on the server between pages.
void WriteSearchForm(HtmlWriter& html, const SearchParams& params, const std::vector<BranchState>& branches)
{
    html.Open("form", {{"class", "search"}, {"method", "get"}, {"action", "/search"}});
    html.Open("label");
    html.Text("Words");
    // The input names q, field, branch, from and to are the ones ReadSearchParams looks up, so
    // renaming one here loses it there. No cursor is sent, so a new search starts at its first
    // page.
    html.Empty("input", {{"type", "search"}, {"name", "q"}, {"value", params.q}, {"size", "40"}});
    html.Close("label");
    html.Open("label");
    html.Text("In");
    html.Open("select", {{"name", "field"}});
    for (const SearchField field : {SearchField::Any, SearchField::Customer, SearchField::Item}) {
        const char* name = FieldName(field);
        // The reader sees "any answer", while the value sent stays "any", which ReadSearchParams
        // knows.
        const char* shown = field == SearchField::Any ? "any answer" : name;
        // In HTML the mere presence of the selected attribute selects an option, whatever its
        // value, so it has to be left out for the others.
        if (field == params.field)
            html.Element("option", shown, {{"value", name}, {"selected", "selected"}});
        else
            html.Element("option", shown, {{"value", name}});
    }
    html.Close("select");
    html.Close("label");
    html.Open("label");
    html.Text("Branch");
    html.Open("select", {{"name", "branch"}});
    // The empty value comes back as an empty branch, which a search takes as no restriction. If
    // params.branch names no branch in the list, nothing is marked and the browser shows this
    // first option.
    html.Element("option", "every branch", {{"value", ""}});
    for (const BranchState& branch : branches) {
        if (branch.name == params.branch)
            html.Element("option", branch.name, {{"value", branch.name}, {"selected", "selected"}});
        else
            html.Element("option", branch.name, {{"value", branch.name}});
    }
    html.Close("select");
    html.Close("label");
    // A missing date becomes an empty value, which leaves the date input blank.
    const std::string from = params.from ? IsoDate(*params.from) : "";
    const std::string to = params.to ? IsoDate(*params.to) : "";
    html.Open("label");
    html.Text("From");
    html.Empty("input", {{"type", "date"}, {"name", "from"}, {"value", from}});
    html.Close("label");
    html.Open("label");
    html.Text("To");
    html.Empty("input", {{"type", "date"}, {"name", "to"}, {"value", to}});
    html.Close("label");
    html.Element("button", "Search", {{"type", "submit"}});
    html.Close("form");
}

std::string FreshnessText(const BranchState& branch)
{
    std::string text = branch.name + ": ";
    // Without a time there is nothing to format, so this must come before brought_in is
    // dereferenced below.
    if (!branch.brought_in) return text + "never brought in";
    // Gives for example "North: last pushed 2024-03-07 09:05 UTC"; when the time is that of a
    // change to the log, the wording says so.
    return text + (branch.pushed ? "last pushed " : "log last changed ") + UtcTime(*branch.brought_in);
}

// When each branch the page covers was last brought in, so that an empty result is honest.
void WriteFreshness(HtmlWriter& html, const std::vector<BranchState>& branches, const std::string& only)
{
    // An `only` that matches no branch leaves the list empty.
    html.Open("ul", {{"class", "fresh"}});
    for (const BranchState& branch : branches)
        if (only.empty() || branch.name == only) html.Element("li", FreshnessText(branch));
    html.Close("ul");
}

void WriteRecordTable(HtmlWriter& html, Markup id, const std::vector<ResultRow>& rows)
{
    // The id comes from the caller because the record page writes this table twice, and ids must
    // be unique within a page.
    html.Open("table", {{"id", id.text()}});
    html.Open("thead");
    html.Open("tr");
    for (const char* heading : {"Branch", "Date", "Customer", "Item", "Amount", "Record"}) html.Element("th", heading);
    html.Close("tr");
    html.Close("thead");
    html.Open("tbody");
    // With no rows the table still shows its headings above an empty body.
    for (const ResultRow& row : rows) {
        html.Open("tr");
        html.Element("td", row.ref.branch);
        html.Element("td", row.date);
        html.Element("td", row.customer);
        html.Element("td", row.item);
        html.Element("td", row.amount, {{"class", "amount"}});
        html.Open("td");
        // The link shows the reference as plain text but points to the path with the branch
        // encoded, so a branch name with a space still gives a working link.
        html.Element("a", RefText(row.ref), {{"href", RecordPath(row.ref)}});
        html.Close("td");
        html.Close("tr");
    }
    html.Close("tbody");
    html.Close("table");
}

void WriteExports(HtmlWriter& html, const std::string& base, const std::string& query)
{
    html.Open("p", {{"class", "exports"}});
    html.Text("Every row as ");
    // The extension goes between the path and the query: "/search" becomes "/search.csv?q=...".
    // The query must arrive already encoded, and when it is empty the question mark is dropped
    // too.
    for (const auto& [extension, name] : {std::pair{".csv", "CSV"}, std::pair{".jsonl", "JSON Lines"},
                                          std::pair{".xlsx", "a workbook"}})
        html.Element("a", name, {{"href", base + extension + (query.empty() ? "" : "?" + query)}});
    html.Close("p");
}

void WriteNextLink(HtmlWriter& html, const std::string& path, const std::string& query, const RecordKey& next)
{
    html.Open("p", {{"class", "pager"}});
    // The query must come without a cursor of its own, since this adds one; callers pass false for
    // with_after for that reason. "/customer" with "name=Lee" becomes
    // "/customer?name=Lee&after=...".
    const std::string href = path + "?" + query + (query.empty() ? "" : "&") + "after=" + PercentEncode(CursorText(next));
    html.Element("a", "Next " + std::to_string(kPageRows), {{"rel", "next"}, {"href", href}});
    html.Close("p");
}

}  // namespace

std::string CountText(uint64_t count, bool more)
{
    // The figure is written out here, so it has to be changed together with kCountCap. The count
    // itself is ignored in this case.
    if (more) return "more than 1,000 records";
    // Only exactly 1 takes the singular; 0 gives "0 records".
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

std::string HomePageHtml(const Viewer& viewer, const std::vector<BranchState>& branches, const SearchResult& newest)
{
    HtmlWriter html;
    BeginPage(html, "Intakes", &viewer);
    WriteSearchForm(html, SearchParams(), branches);
    html.Element("h2", "The newest intakes");
    WriteFreshness(html, branches, "");
    WriteRecordTable(html, "results", newest.rows);
    // The start page has no paging of its own. A search with default parameters covers every
    // record in the same order, so its second page continues this list.
    if (newest.next) WriteNextLink(html, "/search", SearchQueryString(SearchParams(), false), *newest.next);
    return EndPage(html);
}

std::string SearchPageHtml(const Viewer& viewer, const SearchParams& params, const std::vector<BranchState>& branches,
                           const SearchResult& result)
{
    HtmlWriter html;
    BeginPage(html, params.q.empty() ? "Every intake" : "Intakes matching " + params.q, &viewer);
    WriteSearchForm(html, params, branches);
    html.Element("p", CountText(result.count, result.count_more), {{"class", "count"}});
    WriteFreshness(html, branches, params.branch);
    // The exports leave the cursor out, so from any page of the results they cover the whole
    // search, not just what follows.
    WriteExports(html, "/search", SearchQueryString(params, false));
    WriteRecordTable(html, "results", result.rows);
    if (result.next) WriteNextLink(html, "/search", SearchQueryString(params, false), *result.next);
    return EndPage(html);
}

std::string DayPageHtml(const Viewer& viewer, const FormDate& day, const std::string& branch,
                        const std::vector<BranchState>& branches, const std::vector<ResultRow>& rows, bool more)
{
    HtmlWriter html;
    const std::string date = IsoDate(day);
    BeginPage(html, "Intakes of " + date + (branch.empty() ? "" : " at " + branch), &viewer);
    // CountText is not used when there are more, because it would say 1,000 whatever number of
    // rows this page was given. With 200 rows it says "more than 200 records".
    html.Element("p", more ? "more than " + std::to_string(rows.size()) + " records" : CountText(rows.size(), false),
                 {{"class", "count"}});
    if (more)
        html.Element("p", "The page shows the first " + std::to_string(rows.size()) +
                              "; the exports below hold every one.");
    WriteFreshness(html, branches, branch);
    // The day is part of the path and the branch is the only parameter, as in
    // "/day/2024-03-07.csv?branch=North". This page has no link to further rows, so the exports
    // are the way to the rest.
    WriteExports(html, "/day/" + date, branch.empty() ? "" : "branch=" + PercentEncode(branch));
    WriteRecordTable(html, "results", rows);
    return EndPage(html);
}

std::string CustomerPageHtml(const Viewer& viewer, const std::string& name, const std::vector<BranchState>& branches,
                             const CustomerResult& result)
{
    HtmlWriter html;
    BeginPage(html, "Customer " + name, &viewer);
    html.Open("table", {{"id", "branches"}});
    html.Open("tr");
    html.Element("th", "Branch");
    html.Element("th", "Records");
    html.Close("tr");
    // The total is summed from the branch counts, not from the rows, which hold just one page of
    // the customer's records. These counts are exact, so the "more than" wording is never needed
    // below.
    uint64_t total = 0;
    for (const BranchCount& count : result.branches) {
        html.Open("tr");
        html.Element("td", count.branch);
        html.Element("td", std::to_string(count.records));
        html.Close("tr");
        total += count.records;
    }
    html.Close("table");
    html.Element("p", CountText(total, false), {{"class", "count"}});
    // Without other names the whole paragraph is left out, so the question never stands there
    // unanswered.
    if (!result.similar.empty()) {
        html.Open("p", {{"id", "similar"}});
        html.Text("Did you mean: ");
        for (const std::string& other : result.similar) {
            html.Element("a", other, {{"href", "/customer?name=" + PercentEncode(other)}});
            // The space keeps neighbouring names from running together and lets the line wrap
            // between them.
            html.Text(" ");
        }
        html.Close("p");
    }
    // A customer is looked for in every branch, so the freshness of all of them matters here.
    WriteFreshness(html, branches, "");
    WriteRecordTable(html, "results", result.rows);
    // The name goes along as it was asked for, so the next page repeats the same lookup from the
    // cursor.
    if (result.next) WriteNextLink(html, "/customer", "name=" + PercentEncode(name), *result.next);
    return EndPage(html);
}

std::string RecordPageHtml(const Viewer& viewer, const RecordPage& page)
{
    HtmlWriter html;
    const ResultRow& row = page.record;
    BeginPage(html, "Record " + RefText(row.ref), &viewer);
    html.Open("table", {{"id", "record"}});
    // Pointers spare copying the answers; they stay valid because `page` outlives this function's
    // use of them.
    const std::pair<const char*, const std::string*> answers[] = {
        {"Date", &row.date}, {"Customer", &row.customer}, {"Item", &row.item}, {"Amount", &row.amount}};
    for (const auto& [name, value] : answers) {
        html.Open("tr");
        html.Element("th", name);
        html.Element("td", *value);
        html.Close("tr");
    }
    // Some sources do not know the line number, while the offset below is there for every record.
    const std::string line = page.line ? std::to_string(*page.line) : "not known";
    const std::pair<const char*, std::string> places[] = {
        {"Branch", row.ref.branch}, {"Log", page.log_name}, {"Line", line}, {"Offset", std::to_string(row.ref.offset)}};
    for (const auto& [name, value] : places) {
        html.Open("tr");
        html.Element("th", name);
        html.Element("td", value);
        html.Close("tr");
    }
    html.Close("table");
    html.Open("p");
    html.Element("a", "Every record of this customer", {{"href", "/customer?name=" + PercentEncode(row.customer)}});
    html.Close("p");
    html.Element("h2", "Its bytes in the log");
    std::string hex;
    for (const char c : row.raw) {
        // Room for two digits, the space and the closing null.
        char two[4];
        // Without the cast, a char above 7F could be negative where char is signed and print as
        // "FFFFFFE9", cut short by the buffer. An "A" followed by CR LF comes out as "41 0D 0A".
        std::snprintf(two, sizeof two, "%02X ", static_cast<unsigned char>(c));
        hex += two;
    }
    // Drops the space after the last byte; pop_back on an empty string is undefined, hence the
    // check.
    if (!hex.empty()) hex.pop_back();
    html.Element("p", hex, {{"class", "raw"}, {"id", "raw"}});
    html.Element("h2", "The records before it");
    // Both neighbour tables run in log order, earliest first, unlike the newest-first lists on the
    // other pages.
    WriteRecordTable(html, "before", page.before);
    html.Element("h2", "The records after it");
    WriteRecordTable(html, "after", page.after);
    return EndPage(html);
}

}  // namespace talvorin
