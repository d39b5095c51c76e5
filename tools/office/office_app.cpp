// Routing, signing in and auditing the office's requests.
#include "office_app.h"

#include "access/accounts.h"
#include "pages/admin_pages.h"
#include "pages/export_stream.h"
#include "pages/page_params.h"
#include "pages/record_pages.h"
#include "platform/clock.h"
#include "search/iso_date.h"

namespace talvorin {

namespace {

constexpr size_t kLongestCaseRef = 100;
constexpr size_t kAuditPageEntries = 200;

// The export a path's extension asks for ("" for the page itself); false for an unknown one.
bool ReadExtension(std::string_view extension, std::optional<ExportFormat>& format)
{
    format.reset();
    if (extension.empty()) return true;
    if (extension == ".csv") format = ExportFormat::Csv;
    else if (extension == ".jsonl") format = ExportFormat::JsonLines;
    else if (extension == ".xlsx") format = ExportFormat::Xlsx;
    // An unknown extension has left `format` empty, which makes this false.
    return format.has_value();
}

// Status 303 makes the browser fetch the new address with GET, also after a POSTed form. The page
// itself names the address for a client that does not follow.
HttpResponse Redirect(const std::string& location)
{
    HttpResponse response = RefusalPage(303, "Moved on", "Go on to " + location + ".");
    response.headers.emplace_back("Location", location);
    return response;
}

HttpResponse PlainText(std::string_view text, std::string_view type)
{
    HttpResponse response;
    response.content_type = type;
    response.body = text;
    return response;
}

// Setting and clearing use the same name and path, without which the browser would keep the old
// cookie beside the new one.
std::string SessionCookie(const std::string& id, bool tls, bool clear)
{
    std::string cookie = std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict";
    // 28,800,000 ms / 1000 gives a Max-Age of 28,800 seconds, the longest a session can last; the
    // shorter idle limit is left to the session store. A Max-Age of 0 makes the browser drop the
    // cookie.
    cookie += clear ? "; Max-Age=0" : "; Max-Age=" + std::to_string(kSessionLongestMs / 1000);
    // Only under TLS, since browsers in general do not accept a Secure cookie over plain HTTP.
    if (tls) cookie += "; Secure";
    return cookie;
}

// True when a form was sent from a page of another site: a sign-in or
// sign-out forced on the browser. Origin names the sending page's site; a
// browser sends "null" instead under Referrer-Policy: no-referrer, and then
// Sec-Fetch-Site tells. A client that sends neither is no browser's page.
bool FromAnotherSite(const HttpRequest& request)
{
    if (!request.origin.empty() && request.origin != "null")
        return request.origin != (request.tls ? "https://" : "http://") + request.host;
    // A subdomain's page counts as "same-site" and is refused too; "same-origin", "none" and a
    // missing header pass.
    return request.fetch_site == "cross-site" || request.fetch_site == "same-site";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> OfficeHeaders()
{
    // Nothing may load except styles and images from the office itself, so a script or inline
    // style added to a page would not run or apply. Changing the Referrer-Policy also changes
    // which Origin browsers send, on which FromAnotherSite depends.
    return {
        {"Content-Security-Policy", "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; "
                                    "frame-ancestors 'none'; base-uri 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    };
}

// Session times, audit times and the expiry of accounts are all taken from now_ms_, so they follow
// one clock.
OfficeApp::OfficeApp(RecordSource& source, AuditLog& audit, OfficeSettings settings)
    : source_(source), audit_(audit), settings_(std::move(settings)), now_ms_(WallClockMillis)
{
}

HttpResponse OfficeApp::Handle(const HttpRequest& request)
{
    // Measures the target as sent, before the work of decoding it.
    if (request.target.size() > kLongestTarget)
        return RefusalPage(414, "Address too long", "The address is longer than 8 KiB.");
    RequestTarget target;
    if (!ReadTarget(request.target, target)) return RefusalPage(400, "Bad address", "The address does not read.");
    return Route(request, target);
}

// The order matters: unknown paths and wrong methods are refused first, then come the pages that
// need no session, then the session check, and last the pages that read records or the audit.
HttpResponse OfficeApp::Route(const HttpRequest& request, const RequestTarget& target)
{
    const std::string& path = target.path;
    const bool form_path = path == "/login" || path == "/logout";
    // rfind with position 0 tests whether the path starts with the prefix. A new page must be
    // added to this list as well as to the dispatch at the end, or it is answered with 404.
    const bool known = path == "/" || path == "/search" || path == "/search.csv" || path == "/search.jsonl" ||
                       path == "/search.xlsx" || path.rfind("/day/", 0) == 0 || path == "/customer" ||
                       path.rfind("/record/", 0) == 0 || path == "/branches" || path == "/audit" ||
                       path == "/health" || path == "/style.css" || form_path;
    if (!known) return RefusalPage(404, "Not found", "There is no such page.");
    const bool read = request.method == "GET" || request.method == "HEAD";
    // Signing out takes only POST, so following a link cannot end a session. The Allow header in
    // the refusal repeats these rules and must change with them.
    const bool allowed = path == "/logout" ? request.method == "POST" : read || (path == "/login" && request.method == "POST");
    if (!allowed) {
        HttpResponse refusal = RefusalPage(405, "Not allowed", "This page does not take that method.");
        refusal.headers.emplace_back("Allow", path == "/logout" ? "POST" : path == "/login" ? "GET, HEAD, POST" : "GET, HEAD");
        return refusal;
    }
    // Answered without a session, an audit entry or a refresh of the source, so this says only
    // that the server answers, not that its records can be read.
    if (path == "/health") return PlainText("ok\n", "text/plain; charset=utf-8");
    // Needs no session because the sign-in page is shown before there is one.
    if (path == "/style.css") return PlainText(StyleSheet(), "text/css; charset=utf-8");
    // Must come before both form handlers, which do not check the sender themselves.
    if (request.method == "POST" && FromAnotherSite(request))
        return RefusalPage(403, "Another site", "A form from another site cannot sign in or out here.");
    if (path == "/login") return HandleLogin(request, target);
    if (path == "/logout") return HandleLogout(request);

    const std::optional<std::string> id = CookieOf(request.cookie, kSessionCookie);
    // Find also restarts the session's idle time, so a request counts as activity even if its page
    // then fails.
    const std::optional<Session> session = id ? sessions_.Find(*id, now_ms_()) : std::nullopt;
    if (!session) return Redirect("/login");
    const Viewer viewer{session->user, session->role, session->case_ref};

    std::string error;
    // Brings the source up to date before a page reads it. A failure stops each page after this
    // point, the audit page too.
    if (!source_.Refresh(error)) return Unavailable(error);
    if (path == "/") return HomePage(viewer, request);
    // Cuts off the 7 characters of "/search": "/search.csv" leaves ".csv", and "/search" leaves
    // nothing, which means the page itself.
    if (path.rfind("/search", 0) == 0) return SearchPage(viewer, request, target, std::string_view(path).substr(7));
    // "/day/2030-01-31.csv" without its first 5 characters is "2030-01-31.csv"; DayPage splits off
    // the extension.
    if (path.rfind("/day/", 0) == 0) return DayPage(viewer, request, target, std::string_view(path).substr(5));
    if (path == "/customer") return CustomerPage(viewer, request, target);
    if (path.rfind("/record/", 0) == 0) return RecordPageOf(viewer, request, std::string_view(path).substr(8));
    if (path == "/branches") return BranchesPage(viewer, request);
    // Only "/audit" is left here, because `known` let no other path through. A new path without
    // its own test above would end up on the audit page.
    return AuditPage(viewer, request);
}

HttpResponse OfficeApp::Unavailable(const std::string& why)
{
    return RefusalPage(503, "Not available", "The office cannot answer now: " + why);
}

// Callers fetch their data first, so that the number of results is known, and send it only when
// this returns true: what cannot be audited is not shown. The reason for a failure is not passed
// on.
bool OfficeApp::Audit(const Viewer& viewer, const HttpRequest& request, uint64_t results)
{
    AuditEntry entry;
    entry.time_ms = now_ms_();
    entry.user = viewer.user;
    entry.role = RoleName(viewer.role);
    entry.case_ref = viewer.case_ref;
    entry.client = request.client;
    // Takes the target as sent, still encoded, with its query. A caller that must keep part of it
    // out passes a changed copy of the request.
    entry.request = request.method + " " + request.target;
    entry.results = results;
    std::string error;
    return audit_.Write(entry, error);
}

HttpResponse OfficeApp::SignedIn(const std::string& id, bool tls)
{
    HttpResponse response = Redirect("/");
    response.headers.emplace_back("Set-Cookie", SessionCookie(id, tls, false));
    return response;
}

// A POST is checked against the accounts file; a GET or HEAD without a token parameter gets the
// form. In both ways of signing in the audit entry is written before the session is opened, so no
// session starts unrecorded.
HttpResponse OfficeApp::HandleLogin(const HttpRequest& request, const RequestTarget& target)
{
    if (request.method != "POST") {
        const std::optional<std::string> token = ParamOf(target.query, "token");
        if (!token) return HtmlResponse(200, LoginPageHtml(settings_.with_accounts, ""));
        Viewer viewer{"local", Role::Owner, ""};
        {
            const std::lock_guard taking(token_mutex_);
            if (!TokensEqual(*token, settings_.login_token)) {
                HttpRequest audited = request;
                audited.target = "/login?token=(refused)";
                if (!Audit(Viewer{"-", Role::Owner, ""}, audited, 0)) return Unavailable("the audit cannot be written");
                return HtmlResponse(403, LoginPageHtml(settings_.with_accounts, "That address has been used or is wrong."));
            }
            settings_.login_token.clear();  // once only
        }
        HttpRequest audited = request;
        audited.target = "/login?token=(taken)";  // the token itself stays out of the audit
        if (!Audit(viewer, audited, 0)) return Unavailable("the audit cannot be written");
        Session session;
        session.user = viewer.user;
        session.role = viewer.role;
        const std::string id = sessions_.Open(session, now_ms_());
        if (id.empty()) return Unavailable("no randomness for a session");
        return SignedIn(id, request.tls);
    }

    // Must come before the form is read: past the limit HandleRequest drops parts of the body, so
    // what is left may be incomplete.
    if (request.body_too_large) return RefusalPage(413, "Too large", "The form is larger than a sign-in form can be.");
    if (!settings_.with_accounts)
        return HtmlResponse(403, LoginPageHtml(false, "This office takes only its one-time address."));
    QueryParams form;
    if (!ReadQuery(request.body, form)) return HtmlResponse(400, LoginPageHtml(true, "The form does not read."));
    // A missing field reads as empty and is refused further down like a wrong one, without an
    // error of its own.
    const std::string name = ParamOf(form, "user").value_or("");
    const std::string password = ParamOf(form, "password").value_or("");
    const std::string case_ref = ParamOf(form, "case").value_or("");

    std::vector<Account> accounts;
    std::string error;
    // Read anew at each sign-in, so a changed account counts from the next one without a restart.
    // Sessions already open keep the role and last day copied into them.
    if (!ReadAccounts(settings_.users_path, false, accounts, error)) return Unavailable(error);
    const Account* account = nullptr;
    // There is no break: if a name stood in the list twice, the last entry would count. The
    // pointer stays valid because `accounts` is not changed afterwards.
    for (const Account& candidate : accounts)
        if (candidate.name == name) account = &candidate;
    std::string problem;
    // An unknown name and a wrong password get the same text. The account's expiry and the case
    // reference are looked at only after the password has matched.
    if (account == nullptr || !PasswordMatches(password, account->password_hash)) {
        problem = "Wrong name or password.";
    } else if (account->role == Role::Police) {
        // The last day itself still counts, in UTC: with 2030-01-31 the account works through that
        // day and is refused from 2030-02-01 00:00 UTC. A police account without a last day is
        // refused as expired.
        if (!account->until || UtcDate(now_ms_()) > *account->until)
            problem = "This account has expired.";
        else if (case_ref.empty() || case_ref.size() > kLongestCaseRef)
            problem = "A police account signs in with the case reference (up to 100 characters).";
    }
    // After a refusal the typed name is recorded only if it has the form of an account name,
    // otherwise "-", so free text does not reach the audit's user field. When `problem` is empty,
    // `account` is not null.
    const Viewer viewer{problem.empty() ? account->name : (IsAccountName(name) ? name : "-"),
                        account != nullptr ? account->role : Role::Owner,
                        account != nullptr && account->role == Role::Police ? case_ref : ""};
    HttpRequest audited = request;
    // Audit puts the method in front, so a refusal is recorded as "POST /login (refused)".
    audited.target = problem.empty() ? "/login" : "/login (refused)";
    if (!Audit(viewer, audited, 0)) return Unavailable("the audit cannot be written");
    if (!problem.empty()) return HtmlResponse(403, LoginPageHtml(true, problem));
    // Built from the same viewer as the audit entry, so the later entries of this session carry
    // the same user, role and case reference.
    Session session;
    session.user = viewer.user;
    session.role = viewer.role;
    session.case_ref = viewer.case_ref;
    // Lets the session end with the account, even when its 8 hours are not over.
    if (account->role == Role::Police) session.until = account->until;
    const std::string id = sessions_.Open(session, now_ms_());
    if (id.empty()) return Unavailable("no randomness for a session");
    return SignedIn(id, request.tls);
}

// Leads to the sign-in page and clears the cookie even if there was no session, so signing out
// twice does no harm.
HttpResponse OfficeApp::HandleLogout(const HttpRequest& request)
{
    const std::optional<std::string> id = CookieOf(request.cookie, kSessionCookie);
    if (id) {
        // Only a session that is still open has a user to record; for one that has ended, no entry
        // is written.
        if (const std::optional<Session> session = sessions_.Find(*id, now_ms_())) {
            if (!Audit(Viewer{session->user, session->role, session->case_ref}, request, 0))
                return Unavailable("the audit cannot be written");
        }
        sessions_.Close(*id);
    }
    HttpResponse response = Redirect("/login");
    response.headers.emplace_back("Set-Cookie", SessionCookie("", request.tls, true));
    return response;
}

HttpResponse OfficeApp::HomePage(const Viewer& viewer, const HttpRequest& request)
{
    std::vector<BranchState> branches;
    // A request with no filter set. Only the rows are shown on this page, so the count is turned
    // off.
    SearchRequest newest;
    newest.count = false;
    SearchResult result;
    std::string error;
    // The search does not run if listing the branches has failed, and `error` then holds the first
    // failure.
    if (!source_.ListBranches(branches, error) || !source_.Search(newest, result, error)) return Unavailable(error);
    if (!Audit(viewer, request, result.rows.size())) return Unavailable("the audit cannot be written");
    return HtmlResponse(200, HomePageHtml(viewer, branches, result));
}

HttpResponse OfficeApp::SearchPage(const Viewer& viewer, const HttpRequest& request, const RequestTarget& target,
                                   std::string_view extension)
{
    std::optional<ExportFormat> format;
    // Checked before the query, so an unknown extension gives 404 even when the query is bad too.
    if (!ReadExtension(extension, format)) return RefusalPage(404, "Not found", "There is no such page.");
    SearchParams params;
    std::string problem;
    if (!ReadSearchParams(target.query, params, problem)) return RefusalPage(400, "Bad search", problem);
    SearchRequest search = ToSearchRequest(params);
    SearchResult result;
    std::string error;
    if (format) search.limit = 1;  // the count for the audit; the export fetches its own rows
    if (!source_.Search(search, result, error)) return Unavailable(error);
    if (format) {
        // With count_more set, the true number is not known, and kCountCap + 1 records "more than
        // the cap".
        if (!Audit(viewer, request, result.count_more ? kCountCap + 1 : result.count))
            return Unavailable("the audit cannot be written");
        // An export holds the whole result, so it must not start at the place of the page from
        // which it was asked for.
        search.after.reset();
        // The audit entry is already written here, before the first row goes out.
        return ExportResponse(source_, search, *format, "intakes");
    }
    std::vector<BranchState> branches;
    if (!source_.ListBranches(branches, error)) return Unavailable(error);
    // Counts the rows shown on this page, not all that match.
    if (!Audit(viewer, request, result.rows.size())) return Unavailable("the audit cannot be written");
    return HtmlResponse(200, SearchPageHtml(viewer, params, branches, result));
}

HttpResponse OfficeApp::DayPage(const Viewer& viewer, const HttpRequest& request, const RequestTarget& target,
                                std::string_view day_text)
{
    std::optional<ExportFormat> format;
    // "2030-01-31.csv" splits into the day "2030-01-31" and the extension ".csv". Without a dot,
    // substr(0, npos) takes the whole text as the day.
    const size_t dot = day_text.find('.');
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : day_text.substr(dot);
    const std::optional<FormDate> day = ReadIsoDate(day_text.substr(0, dot));
    if (!day || !ReadExtension(extension, format)) return RefusalPage(404, "Not found", "There is no such day page.");
    SearchRequest search;
    // The same day at both ends limits the search to that one day.
    search.from = day;
    search.to = day;
    search.branch = ParamOf(target.query, "branch").value_or("");
    std::string error;
    if (format) {
        SearchResult counted;
        // As on the search page, this search only supplies the count for the audit.
        search.limit = 1;
        if (!source_.Search(search, counted, error)) return Unavailable(error);
        if (!Audit(viewer, request, counted.count_more ? kCountCap + 1 : counted.count))
            return Unavailable("the audit cannot be written");
        return ExportResponse(source_, search, *format, "intakes-" + IsoDate(*day));
    }
    std::vector<ResultRow> rows;
    bool more = false;
    // The rows are collected here and counted as they come, so the source need not count them.
    search.count = false;
    search.limit = 1000;
    for (;;) {
        SearchResult piece;
        if (!source_.Search(search, piece, error)) return Unavailable(error);
        for (ResultRow& row : piece.rows) rows.push_back(std::move(row));
        // Tested before the cap: a day with exactly kMostDayRows rows and no next place is
        // complete, and `more` stays false.
        if (!piece.next) break;
        if (rows.size() >= kMostDayRows) {
            more = true;
            break;
        }
        // Continues after the last row of this piece; without it the loop would fetch the same
        // rows again.
        search.after = piece.next;
    }
    // The last piece can overshoot the cap. Were kMostDayRows 2500, three full pieces would give
    // 3000 rows, and the last 500 would be cut here.
    if (rows.size() > kMostDayRows) {
        rows.resize(kMostDayRows);
        more = true;
    }
    std::vector<BranchState> branches;
    if (!source_.ListBranches(branches, error)) return Unavailable(error);
    if (!Audit(viewer, request, rows.size())) return Unavailable("the audit cannot be written");
    return HtmlResponse(200, DayPageHtml(viewer, *day, search.branch, branches, rows, more));
}

HttpResponse OfficeApp::CustomerPage(const Viewer& viewer, const HttpRequest& request, const RequestTarget& target)
{
    CustomerRequest customer;
    customer.name = ParamOf(target.query, "name").value_or("");
    // An empty "after=" is treated like a missing one and gives the first page; only text that
    // does not read is refused.
    if (const std::optional<std::string> after = ParamOf(target.query, "after"); after && !after->empty()) {
        customer.after = ReadCursorText(*after);
        if (!customer.after) return RefusalPage(400, "Bad address", "after is not a place in the results");
    }
    CustomerResult result;
    std::vector<BranchState> branches;
    std::string error;
    if (!source_.FindCustomer(customer, result, error) || !source_.ListBranches(branches, error))
        return Unavailable(error);
    // Written for a name without any match too, with 0 results.
    if (!Audit(viewer, request, result.rows.size())) return Unavailable("the audit cannot be written");
    return HtmlResponse(200, CustomerPageHtml(viewer, customer.name, branches, result));
}

HttpResponse OfficeApp::RecordPageOf(const Viewer& viewer, const HttpRequest& request, std::string_view ref_text)
{
    // Text that does not read as a reference gets the same answer as a record that does not exist.
    const std::optional<RecordRef> ref = ReadRefText(ref_text);
    if (!ref) return RefusalPage(404, "Not found", "There is no such record.");
    RecordPage page;
    bool found = false;
    std::string error;
    // A failed read and a missing record are told apart: false means the source could not answer
    // (503), while `found` stays false for a record that is not there (404).
    if (!source_.ReadRecord(*ref, 5, page, found, error)) return Unavailable(error);
    if (!found) return RefusalPage(404, "Not found", "There is no such record.");
    // The neighbours are shown as well, so they count: one record with 5 before it and 2 after it
    // is recorded as 8.
    if (!Audit(viewer, request, 1 + page.before.size() + page.after.size()))
        return Unavailable("the audit cannot be written");
    return HtmlResponse(200, RecordPageHtml(viewer, page));
}

HttpResponse OfficeApp::BranchesPage(const Viewer& viewer, const HttpRequest& request)
{
    std::vector<BranchState> branches;
    std::string error;
    if (!source_.ListBranches(branches, error)) return Unavailable(error);
    // Records 0 results, because the page shows branches and no intakes.
    if (!Audit(viewer, request, 0)) return Unavailable("the audit cannot be written");
    return HtmlResponse(200, BranchesPageHtml(viewer, branches));
}

HttpResponse OfficeApp::AuditPage(const Viewer& viewer, const HttpRequest& request)
{
    // Route has checked only that someone is signed in; the role is checked here, before any entry
    // is read.
    if (viewer.role != Role::Owner) return RefusalPage(403, "Owners only", "Only an owner may read the audit.");
    std::vector<AuditEntry> entries;
    std::string error;
    // Read before this view is itself recorded, so the page does not list its own request.
    if (!audit_.ReadNewest(kAuditPageEntries, entries, error)) return Unavailable(error);
    if (!Audit(viewer, request, entries.size())) return Unavailable("the audit cannot be written");
    return HtmlResponse(200, AuditPageHtml(viewer, entries));
}

}  // namespace talvorin
