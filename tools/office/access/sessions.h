// Who is signed in: sessions known by a random 128-bit id that the browser
// keeps in a cookie; each ends after 15 minutes without a request, after 8
// hours in all, and a police one when its account expires.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "access/accounts.h"

namespace talvorin {

constexpr int64_t kSessionIdleMs = 15 * 60 * 1000;
constexpr int64_t kSessionLongestMs = 8 * 60 * 60 * 1000;
constexpr const char* kSessionCookie = "office_session";

struct Session {
    std::string user;
    Role role = Role::Owner;
    std::string case_ref;           // police: the case the officer signed in for
    std::optional<FormDate> until;  // police: the account's last day
    int64_t opened_ms = 0;
    int64_t seen_ms = 0;
};

// 128 random bits in hexadecimal (32 digits); empty when the system has no randomness to give.
std::string RandomToken();

// Whether two tokens are equal, in a time that does not depend on where they differ.
bool TokensEqual(std::string_view a, std::string_view b);

class SessionStore {
public:
    // Opens a session at `now_ms` and gives its id.
    std::string Open(Session session, int64_t now_ms);
    // The session `id` if it is still open at `now_ms` (its idle time starts again).
    std::optional<Session> Find(const std::string& id, int64_t now_ms);
    void Close(const std::string& id);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, Session> sessions_;
};

}  // namespace talvorin
