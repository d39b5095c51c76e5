// The branches, the audit and the sign-in pages.
#include "pages/admin_pages.h"

#include "search/iso_date.h"

namespace talvorin {

// Builds three whole pages as strings, each in an HtmlWriter of its own, so the calls share no
// page text. BeginPage starts a page, the table, form or message follows, and what EndPage returns
// is the result. The writer does not track open tags, so each Open here needs its Close in the
// right order.
std::string BranchesPageHtml(const Viewer& viewer, const std::vector<BranchState>& branches)
{
    HtmlWriter html;
    BeginPage(html, "Branches", &viewer);
    html.Open("table", {{"id", "branches"}});
    html.Open("tr");
    for (const char* heading : {"Branch", "Records", "Brought in", "By"}) html.Element("th", heading);
    html.Close("tr");
    for (const BranchState& branch : branches) {
        html.Open("tr");
        html.Element("td", branch.name);
        html.Element("td", std::to_string(branch.records));
        // An empty brought_in must be tested before it is dereferenced; such a branch still gets
        // its row.
        html.Element("td", branch.brought_in ? UtcTime(*branch.brought_in) : "never");
        html.Element("td", branch.pushed ? "its last push" : "the log's last change");
        html.Close("tr");
    }
    html.Close("table");
    return EndPage(html);
}

std::string AuditPageHtml(const Viewer& viewer, const std::vector<AuditEntry>& entries)
{
    HtmlWriter html;
    BeginPage(html, "Audit", &viewer);
    // Counts the entries passed in, and the loop keeps their order, so the caller must pass them
    // newest first for this sentence to hold.
    html.Element("p", "The newest " + std::to_string(entries.size()) + " entries, newest first.");
    html.Open("table", {{"id", "audit"}});
    html.Open("tr");
    // The headings match the cells below by position only, so a column added or moved here must
    // change there too.
    for (const char* heading : {"Time", "User", "Role", "Case", "Client", "Request", "Results"})
        html.Element("th", heading);
    html.Close("tr");
    for (const AuditEntry& entry : entries) {
        html.Open("tr");
        // Whole seconds for UtcTime: 1999 ms gives 1, the fraction dropped.
        const int64_t seconds = entry.time_ms / 1000;
        html.Element("td", UtcTime(seconds));
        html.Element("td", entry.user);
        html.Element("td", entry.role);
        html.Element("td", entry.case_ref);
        html.Element("td", entry.client);
        html.Element("td", entry.request);
        html.Element("td", std::to_string(entry.results));
        html.Close("tr");
    }
    html.Close("table");
    return EndPage(html);
}

std::string LoginPageHtml(bool with_accounts, const std::string& problem)
{
    HtmlWriter html;
    BeginPage(html, "Sign in", nullptr);
    if (!problem.empty()) html.Element("p", problem, {{"class", "problem"}, {"id", "problem"}});
    // Without accounts the page ends before the form, but a problem has already been written
    // above.
    if (!with_accounts) {
        html.Element("p", "Open the address that talvorin-office printed when it started; it works once.");
        return EndPage(html);
    }
    html.Open("form", {{"method", "post"}, {"action", "/login"}});
    // As Markup, these three arguments can only be string literals; the label is ordinary text and
    // goes in escaped.
    const auto field = [&](const char* label, Markup type, Markup name, Markup complete) {
        html.Open("p");
        html.Open("label");
        html.Text(label);
        html.Text(" ");
        html.Empty("input", {{"type", type.text()}, {"name", name.text()}, {"autocomplete", complete.text()}});
        html.Close("label");
        html.Close("p");
    };
    field("Name", "text", "user", "username");
    field("Password", "password", "password", "current-password");
    field("Case reference (police)", "text", "case", "off");
    html.Element("button", "Sign in", {{"type", "submit"}});
    html.Close("form");
    return EndPage(html);
}

}  // namespace talvorin
