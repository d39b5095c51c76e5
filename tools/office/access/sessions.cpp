// Sessions and their ids.
#include "access/sessions.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "access/hex_text.h"
#include "search/iso_date.h"

namespace talvorin {

// Makes random ids and keeps the open sessions under them in a map guarded by a mutex. Open and
// Find both drop sessions that were idle or open too long, judged by the time the caller passes
// in.
std::string RandomToken()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return "";
    return HexText(bytes, sizeof bytes);
}

// Two empty tokens do not match, so the empty result of a failed RandomToken opens nothing.
bool TokensEqual(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string SessionStore::Open(Session session, int64_t now_ms)
{
    std::string id = RandomToken();
    // An empty id tells the caller that no session was stored.
    if (id.empty()) return id;
    session.opened_ms = now_ms;
    session.seen_ms = now_ms;
    const std::lock_guard holding(mutex_);
    // Ended sessions go as new ones come, so that the store does not grow.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        const bool ended = now_ms - it->second.seen_ms > kSessionIdleMs || now_ms - it->second.opened_ms > kSessionLongestMs;
        it = ended ? sessions_.erase(it) : std::next(it);
    }
    sessions_[id] = std::move(session);
    return id;
}

std::optional<Session> SessionStore::Find(const std::string& id, int64_t now_ms)
{
    const std::lock_guard holding(mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) return std::nullopt;
    Session& session = found->second;
    // The last day itself still counts, by its UTC date.
    const bool expired = session.until && UtcDate(now_ms) > *session.until;
    if (now_ms - session.seen_ms > kSessionIdleMs || now_ms - session.opened_ms > kSessionLongestMs || expired) {
        sessions_.erase(found);
        return std::nullopt;
    }
    // Only the idle time starts anew; `opened_ms` stays, so steady use cannot outlast
    // kSessionLongestMs.
    session.seen_ms = now_ms;
    return session;
}

void SessionStore::Close(const std::string& id)
{
    const std::lock_guard holding(mutex_);
    sessions_.erase(id);
}

}  // namespace talvorin
