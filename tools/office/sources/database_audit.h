// The audit kept in the chain's database: each entry added through
// office_write_audit, the one function the office's role may call to write,
// in a READ WRITE transaction of its own (every other one keeps the sessions'
// read-only default). The entries are read back for the owners' page.
#pragma once

#include "access/audit_log.h"
#include "sources/database_sessions.h"

namespace talvorin {

class DatabaseAudit : public AuditLog {
public:
    explicit DatabaseAudit(DatabaseSessions& sessions) : sessions_(sessions) {}

    bool Write(const AuditEntry& entry, std::string& error) override;
    bool ReadNewest(size_t limit, std::vector<AuditEntry>& entries, std::string& error) override;

private:
    DatabaseSessions& sessions_;
};

}  // namespace talvorin
