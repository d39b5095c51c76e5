// The frame of every page, the refusals and the style sheet.
#include "pages/page_frame.h"

namespace talvorin {

// Wraps a page's own content in the shared head, navigation bar and closing tags. A page function
// calls BeginPage, writes its content into the same HtmlWriter, closes what it opened, and takes
// the finished text from EndPage, which HtmlResponse can then put into a reply. RefusalPage walks
// that whole path itself with no viewer, so its page has no bar. No state is kept between pages;
// the writer carries it all.
void BeginPage(HtmlWriter& html, std::string_view title, const Viewer* viewer)
{
    html.Open("head");
    html.Empty("meta", {{"charset", "utf-8"}});
    html.Empty("meta", {{"name", "viewport"}, {"content", "width=device-width, initial-scale=1"}});
    html.Element("title", std::string(title) + " - talvorin back office");
    html.Empty("link", {{"rel", "stylesheet"}, {"href", "/style.css"}});
    html.Close("head");
    html.Open("body");
    if (viewer != nullptr) {
        html.Open("nav");
        html.Element("a", "Search", {{"href", "/"}});
        html.Element("a", "Branches", {{"href", "/branches"}});
        // This decides only whether the link is shown; it has no say in what /audit answers.
        if (viewer->role == Role::Owner) html.Element("a", "Audit", {{"href", "/audit"}});
        // The parenthesis stays open until the case is added: user "kim" with case "17" ends as
        // "kim (", the role's name, then ", case 17)".
        std::string who = viewer->user + " (" + RoleName(viewer->role);
        if (!viewer->case_ref.empty()) who += ", case " + viewer->case_ref;
        who += ")";
        html.Element("span", who, {{"class", "who"}});
        // Signing out changes state, so it is a POST form; a plain link could be followed by a
        // browser fetching ahead.
        html.Open("form", {{"method", "post"}, {"action", "/logout"}, {"class", "logout"}});
        html.Element("button", "Sign out", {{"type", "submit"}});
        html.Close("form");
        html.Close("nav");
    }
    html.Open("main");
    html.Element("h1", title);
}

std::string EndPage(HtmlWriter& html)
{
    html.Close("main");
    html.Close("body");
    return html.Finish();
}

HttpResponse HtmlResponse(int status, std::string html)
{
    // Fields other than status and body keep the defaults of HttpResponse.
    HttpResponse response;
    response.status = status;
    response.body = std::move(html);
    return response;
}

HttpResponse RefusalPage(int status, std::string_view title, std::string_view line)
{
    HtmlWriter html;
    BeginPage(html, title, nullptr);
    html.Element("p", line);
    html.Open("p");
    html.Element("a", "Back to the search", {{"href", "/"}});
    html.Close("p");
    return HtmlResponse(status, EndPage(html));
}

std::string_view StyleSheet()
{
    // In cells, pre-wrap keeps runs of spaces and line breaks that HTML would otherwise fold. The
    // print rules hide whatever can only be clicked and keep a table row from splitting across two
    // sheets.
    return R"(body { font-family: sans-serif; margin: 0; color: #111; }
nav { display: flex; gap: 1em; align-items: center; padding: 0.5em 1em; background: #234; }
nav a, nav .who { color: #fff; }
nav .who { margin-left: auto; }
nav form.logout { margin: 0; }
main { padding: 0 1em 1em; }
form.search { display: flex; flex-wrap: wrap; gap: 0.5em; align-items: end; margin: 1em 0; }
form.search label { display: flex; flex-direction: column; font-size: 0.85em; }
table { border-collapse: collapse; margin: 0.5em 0; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.5em; text-align: left; vertical-align: top; white-space: pre-wrap; }
th { background: #eee; }
td.amount { text-align: right; }
.fresh { color: #555; font-size: 0.9em; }
.count { font-weight: bold; }
.raw { font-family: monospace; white-space: pre-wrap; word-break: break-all; }
.exports a { margin-right: 1em; }
@media print {
  nav, form, .exports, .pager { display: none; }
  body { font-size: 10pt; }
  main { padding: 0; }
  th, td { border: 1px solid #000; }
  tr { break-inside: avoid; }
}
)";
}

}  // namespace talvorin
