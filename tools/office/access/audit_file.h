// The audit of the shop's logs: a JSON Lines file of mode 0600, one entry a
// line, each line carrying the SHA-256 of the line before it ("prev"; the
// first, 64 zeros), so that a line changed or taken out breaks the chain.
#pragma once

#include <deque>
#include <mutex>
#include <string>

#include "access/audit_log.h"

namespace talvorin {

class AuditFile : public AuditLog {
public:
    ~AuditFile() override;

    // Opens or makes the file; false with `error` ("FILE: why").
    bool Open(const std::string& path, std::string& error);

    bool Write(const AuditEntry& entry, std::string& error) override;
    bool ReadNewest(size_t limit, std::vector<AuditEntry>& entries, std::string& error) override;

private:
    std::mutex mutex_;
    std::string path_;
    int fd_ = -1;
    int64_t end_ = 0;        // where the next line goes
    std::string last_hash_;  // of the last line, in hexadecimal
    std::deque<AuditEntry> newest_;  // the newest entries, for the audit page
};

// The line of an entry, `prev` the hash of the line before (without its line end).
std::string AuditLine(const AuditEntry& entry, const std::string& prev);
// The entry of a line AuditLine wrote; false for any other.
bool ReadAuditLine(std::string_view line, AuditEntry& entry, std::string& prev);
// SHA-256 of `bytes` in hexadecimal.
std::string Sha256Hex(std::string_view bytes);

}  // namespace talvorin
