// The office's answers: each request routed to its page, refused where it
// must be (404, 405, 414, ...), signed in and audited before any record
// leaves.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/audit_log.h"
#include "access/sessions.h"
#include "http/http_message.h"
#include "http/url_parts.h"
#include "pages/page_frame.h"
#include "search/record_source.h"

namespace talvorin {

// The longest request target taken (longer: 414).
constexpr size_t kLongestTarget = 8 * 1024;
// The most rows a day's page shows (its exports hold every one).
constexpr size_t kMostDayRows = 5000;

struct OfficeSettings {
    // With accounts: sign in by name and password (accounts in `users_path`);
    // without: only by the one-time `login_token`.
    bool with_accounts = false;
    std::string users_path;
    std::string login_token;
};

// The headers on every answer: the strict content policy and its companions.
std::vector<std::pair<std::string, std::string>> OfficeHeaders();

class OfficeApp {
public:
    OfficeApp(RecordSource& source, AuditLog& audit, OfficeSettings settings);

    HttpResponse Handle(const HttpRequest& request);

    // Milliseconds since 1970 for sessions and the audit; tests may set a clock of their own.
    void SetClock(int64_t (*now_ms)()) { now_ms_ = now_ms; }

private:
    HttpResponse Route(const HttpRequest& request, const RequestTarget& target);
    HttpResponse HandleLogin(const HttpRequest& request, const RequestTarget& target);
    HttpResponse HandleLogout(const HttpRequest& request);
    HttpResponse SignedIn(const std::string& id, bool tls);
    // The entry of a request, written; false when the audit cannot take it.
    bool Audit(const Viewer& viewer, const HttpRequest& request, uint64_t results);
    HttpResponse Unavailable(const std::string& why);

    HttpResponse HomePage(const Viewer& viewer, const HttpRequest& request);
    HttpResponse SearchPage(const Viewer& viewer, const HttpRequest& request, const RequestTarget& target,
                            std::string_view extension);
    HttpResponse DayPage(const Viewer& viewer, const HttpRequest& request, const RequestTarget& target,
                         std::string_view day);
    HttpResponse CustomerPage(const Viewer& viewer, const HttpRequest& request, const RequestTarget& target);
    HttpResponse RecordPageOf(const Viewer& viewer, const HttpRequest& request, std::string_view ref_text);
    HttpResponse BranchesPage(const Viewer& viewer, const HttpRequest& request);
    HttpResponse AuditPage(const Viewer& viewer, const HttpRequest& request);

    RecordSource& source_;
    AuditLog& audit_;
    OfficeSettings settings_;
    std::mutex token_mutex_;  // the one-time token is taken once
    SessionStore sessions_;
    int64_t (*now_ms_)();
};

}  // namespace talvorin
