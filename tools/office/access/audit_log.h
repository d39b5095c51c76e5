// The audit: one entry for every search, page of records and export, written
// before any result leaves the server. A store that cannot write an entry
// refuses the request (503). The shop's logs keep it in a JSON Lines file
// chained by SHA-256 (audit_file.h); the database in a table that the office's
// role can only add to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talvorin {

struct AuditEntry {
    int64_t time_ms = 0;     // milliseconds since 1970, UTC
    std::string user;        // the account, or "token" for the one-time login on loopback
    std::string role;        // owner, manager, police
    std::string case_ref;    // a police account's case reference, else empty
    std::string client;      // the client's address
    std::string request;     // the method and the path with its query, as received
    uint64_t results = 0;    // rows shown or sent (an export: those it will send, capped count otherwise)
};

class AuditLog {
public:
    virtual ~AuditLog() = default;

    // Writes `entry` durably; false (with `error`) when it cannot, and the
    // request is then refused. Called from several threads at once.
    virtual bool Write(const AuditEntry& entry, std::string& error) = 0;

    // The newest `limit` entries, newest first, for the owners' audit page.
    virtual bool ReadNewest(size_t limit, std::vector<AuditEntry>& entries, std::string& error) = 0;
};

}  // namespace talvorin
