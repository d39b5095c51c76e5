// The audit entries written to and read from the chain's database.
#include "sources/database_audit.h"

namespace talvorin {

namespace {

// The time is the database's own (written_at), not the entry's: the office
// cannot date an entry other than when it was written.
constexpr const char* kWrite = "SELECT office_write_audit($1, $2, $3, $4, $5, $6::bigint)";
// The column order is the one ReadNewest reads by number, so a change here must be made there too.
// Sorting by entry_id keeps the order definite for entries written at the same time.
constexpr const char* kNewest =
    "SELECT (extract(epoch FROM written_at) * 1000)::bigint, user_name, user_role, case_reference, client, request,"
    " result_count FROM office_audit ORDER BY entry_id DESC LIMIT $1::bigint";

}  // namespace

bool DatabaseAudit::Write(const AuditEntry& entry, std::string& error)
{
    DatabaseSessions::Lease session = sessions_.Take();
    Database* database = session.get();
    if (database == nullptr) {
        error = session.error();
        return false;
    }
    QueryRows written;
    // Each step runs only if the one before succeeded, so COMMIT never follows a failed write, and
    // true is returned only once the entry is committed. READ WRITE is needed because the sessions
    // default to read-only transactions.
    const bool ok = database->Run("BEGIN READ WRITE") &&
                    database->Query(kWrite,
                                    {SqlText(entry.user), SqlText(entry.role), SqlText(entry.case_ref), SqlText(entry.client),
                                     SqlText(entry.request), SqlNumber(static_cast<int64_t>(entry.results))},
                                    written) &&
                    database->Run("COMMIT");
    if (ok) return true;
    error = database->name() + ": the audit entry cannot be written: " + database->error();
    // Only marks the lease: the connection is closed when session goes out of scope, which also
    // frees its place for a new one.
    session.Discard();  // and with it the transaction, were it still open
    return false;
}

bool DatabaseAudit::ReadNewest(size_t limit, std::vector<AuditEntry>& entries, std::string& error)
{
    // Cleared before anything can fail, so a false return leaves no entries from an earlier call.
    entries.clear();
    DatabaseSessions::Lease session = sessions_.Take();
    Database* database = session.get();
    if (database == nullptr) {
        error = session.error();
        return false;
    }
    QueryRows rows;
    // Runs without BEGIN, as a single statement is its own transaction and the read-only default
    // suits it.
    if (!database->Query(kNewest, {SqlNumber(static_cast<int64_t>(limit))}, rows)) {
        error = database->name() + ": " + database->error();
        session.Discard();
        return false;
    }
    for (int row = 0; row < rows.count(); ++row) {
        AuditEntry entry;
        // Milliseconds since the epoch, already converted by the query.
        entry.time_ms = rows.Int64(row, 0);
        entry.user = std::string(rows.Bytes(row, 1));
        entry.role = std::string(rows.Bytes(row, 2));
        entry.case_ref = std::string(rows.Bytes(row, 3));
        entry.client = std::string(rows.Bytes(row, 4));
        entry.request = std::string(rows.Bytes(row, 5));
        entry.results = static_cast<uint64_t>(rows.Int64(row, 6));
        entries.push_back(std::move(entry));
    }
    return true;
}

}  // namespace talvorin
