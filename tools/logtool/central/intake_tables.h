// The chain's tables in the database: branch, one row per shop and the login
// role that pushes it; intake_log, one row per log telling how far it has
// been sent; intake_record, one row per record of every branch's logs. The
// set-up that makes them (and brings older ones up to date) is here, the
// guards that let a shop's role write only its own branch, the statements
// of the push, and the lock that keeps a branch's pushes apart.
#pragma once

#include <string>
#include <vector>

#include "central/database.h"

namespace talvorin {

// The group role of every shop's login role.
inline constexpr const char* kCountersRole = "counters";

// The statements that make the tables, their keys, guards, comments and
// rights, each of which may run again; a database made by an older push is
// brought up to date in place, its rows kept. Run by the chain's admin, whose
// role owns the tables.
const std::vector<std::string>& SchemaStatements();

// Runs SchemaStatements in one transaction, one set-up at a time.
bool SetUpSchema(Database& database);

// Which tables the database has: none, those of an older push, or these.
enum class SchemaState { Missing, Older, Current };
bool ReadSchemaState(Database& database, SchemaState& state);

// Whether the push's role may push `branch`; a branch not registered yet is
// registered by a role that may register it (the chain's admin) as its own.
// The first column is 'mine' (the role may push it), 'other' (another role
// pushes it) or 'none' (not registered).
inline constexpr const char* kMayPush = "SELECT intake_branch_state($1), has_table_privilege('branch', 'INSERT')";
inline constexpr const char* kRegisterOwnBranch =
    "INSERT INTO branch (name, role) VALUES ($1, session_user) ON CONFLICT (name) DO NOTHING";

// Whether `name` is a branch name of the database's rules (NFC among them).
inline constexpr const char* kIsNfc = "SELECT $1 IS NFC NORMALIZED";

// Begins a transaction of a push, read committed whatever the database's
// default: each statement sees what the push before this one committed.
bool BeginBatch(Database& database);
// A look at the chain before the branch's lock: every query of it sees the
// same moment, taken when it begins, so that a push committing meanwhile is
// seen whole or not at all, and what it shows sent was in the log before the
// log is read after it.
bool BeginLook(Database& database);

// The lock of a branch's pushes, held by the session until the push ends.
inline constexpr const char* kLockBranch = "SELECT pg_advisory_lock(1952541814, hashtext($1))";
// Once it holds the lock, a session left idle for a minute ends (unless the
// database's text sets the bound): it is never idle that long between batches.
inline constexpr const char* kBoundIdleSession =
    "SELECT set_config('idle_session_timeout', '60000', false) FROM pg_settings"
    " WHERE name = 'idle_session_timeout' AND source <> 'client'";
// A push of the branch whose COPY has waited for its client past this
// session's statement_timeout is behind a dead link: the server does not end
// a statement that waits for its client, so the next push ends that session
// (a role may end its own), and its batch with it.
inline constexpr const char* kEndStalledPush =
    "SELECT pg_terminate_backend(a.pid) FROM pg_locks l JOIN pg_stat_activity a USING (pid)"
    " WHERE l.locktype = 'advisory' AND l.classid = 1952541814 AND l.objid = hashtext($1)::oid AND l.granted"
    " AND a.pid <> pg_backend_pid() AND a.state = 'active' AND a.wait_event = 'ClientRead'"
    " AND a.query LIKE 'COPY intake_record %' AND current_setting('statement_timeout') <> '0'"
    " AND a.state_change < now() - current_setting('statement_timeout')::interval";

// Who holds it: the application and address of the session, and since when.
inline constexpr const char* kBranchLockHolder =
    "SELECT coalesce(nullif(a.application_name, ''), 'a session of ' || a.usename, 'another session'),"
    " coalesce(host(a.client_addr), 'the local socket'),"
    " coalesce(to_char(a.backend_start AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS \"UTC\"'), 'a time not shown')"
    " FROM pg_locks l JOIN pg_stat_activity a USING (pid)"
    " WHERE l.locktype = 'advisory' AND l.classid = 1952541814 AND l.objid = hashtext($1)::oid AND l.granted"
    " LIMIT 1";

// The columns of intake_record as the push's COPY gives them, in COPY's binary form.
inline constexpr const char* kCopyRecords =
    "COPY intake_record (log_id, log_offset, log_line, branch, date, customer, item, amount, intake_date, raw)"
    " FROM STDIN (FORMAT binary)";

// The branch's logs that a log file could be: its first record, its file or
// its name are theirs. The most recently pushed first.
inline constexpr const char* kFindSentLogs =
    "SELECT log_id, first_record, second_record, file_name, file_key, sent_to, sent_lines, sent_records, sent_digest"
    " FROM intake_log WHERE branch = $1 AND (first_record = $2 OR file_key = $3 OR file_name = $4)"
    " ORDER BY last_pushed DESC, log_id DESC";

// A log elsewhere in the chain that a new log is: the same file pushed under
// another branch ('file'), or one whose consecutive records its first two
// are ('copy'), or, for a log of one record so far, one that has it ('first').
inline constexpr const char* kFindLogElsewhere = "SELECT held_by, file_name, how FROM intake_log_elsewhere($1, $2, $3, $4)";

inline constexpr const char* kAddSentLog =
    "INSERT INTO intake_log (branch, first_record, file_name, file_key, sent_digest)"
    " VALUES ($1, $2, $3, $4, $5) RETURNING log_id";

// The second line is kept once it is sent (it is none before).
inline constexpr const char* kMarkSent =
    "UPDATE intake_log SET sent_to = $2, sent_lines = $3, sent_records = $4, sent_digest = $5,"
    " file_name = $6, file_key = $7, second_record = coalesce(second_record, $8), last_pushed = now()"
    " WHERE log_id = $1";

// The admin's changes to the branches.
inline constexpr const char* kRegisterBranch =
    "INSERT INTO branch (name, role) VALUES ($1, $2) ON CONFLICT (name) DO UPDATE SET role = excluded.role"
    " RETURNING (xmax = 0)";
inline constexpr const char* kRenameBranch = "UPDATE branch SET name = $2 WHERE name = $1";

}  // namespace talvorin
