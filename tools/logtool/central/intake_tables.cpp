// The tables of the push, made when missing, and the lock of a branch's push.
#include "central/intake_tables.h"

namespace talvorin {

namespace {

// The first key of the push's advisory locks ("talv"); the second is 0 for
// making the tables and the hash of the branch's name for a push.
constexpr const char* kLockTables = "SELECT pg_advisory_xact_lock(1952541814, 0)";
constexpr const char* kLockBranch = "SELECT pg_advisory_xact_lock(1952541814, hashtext($1))";

constexpr const char* kTablesThere =
    "SELECT to_regclass('intake_log') IS NOT NULL AND to_regclass('intake_record') IS NOT NULL";

// Keep in step with the schema in talvorin-log(1). intake_record has no
// index: each row is sent once by the way the push commits, and an index
// would slow every COPY by half again; a back office adds the ones its
// searches need.
constexpr const char* kMakeTables =
    "CREATE TABLE IF NOT EXISTS intake_log ("
    " log_id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " branch text NOT NULL,"
    " first_record bytea NOT NULL,"
    " second_record bytea,"
    " file_name text NOT NULL,"
    " file_key text NOT NULL,"
    " sent_to bigint NOT NULL DEFAULT 0,"
    " sent_lines bigint NOT NULL DEFAULT 0,"
    " sent_records bigint NOT NULL DEFAULT 0,"
    " sent_digest bytea NOT NULL,"
    " first_pushed timestamptz NOT NULL DEFAULT now(),"
    " last_pushed timestamptz NOT NULL DEFAULT now());"
    "CREATE INDEX IF NOT EXISTS intake_log_branch ON intake_log (branch);"
    "CREATE TABLE IF NOT EXISTS intake_record ("
    " log_id bigint NOT NULL,"
    " log_offset bigint NOT NULL,"
    " branch text NOT NULL,"
    " date text NOT NULL,"
    " customer text NOT NULL,"
    " item text NOT NULL,"
    " amount text NOT NULL,"
    " intake_date date,"
    " raw bytea NOT NULL);";

}  // namespace

bool EnsureIntakeTables(Database& database)
{
    QueryRows there;
    if (!database.Query(kTablesThere, {}, there)) return false;
    if (there.count() == 1 && there.Bool(0, 0)) return true;
    // Two first pushes at once would trip over each other's CREATE.
    return database.Run("BEGIN") && database.Run(kLockTables) && database.Run(kMakeTables) && database.Run("COMMIT");
}

bool BeginBranchPush(Database& database, const std::string& branch)
{
    // Read committed, whatever the database's default: each statement sees
    // what the push before this one committed while this one waited.
    return database.Run("BEGIN ISOLATION LEVEL READ COMMITTED;"
                        " SET LOCAL idle_in_transaction_session_timeout = 0") &&
           database.Run(kLockBranch, {SqlText(branch)});
}

}  // namespace talvorin
