// Connecting to the chain's database, for push and setup alike.
#include "chain_database.h"

#include <cstdio>

#include "central/branch_name.h"
#include "central/intake_tables.h"
#include "commands.h"
#include "log_report.h"

namespace talvorin {

namespace {

// The server notices a dead link within about a minute (its keepalives, and
// its unacknowledged data), and a session that stalls in or between
// statements ends, so that the branch's lock is never held for long; a lock
// is waited for a minute at most. A setting that the database's text gives
// (options=-c...) is kept.
constexpr const char* kSetSessionBounds =
    "SELECT set_config(name, bound, false) FROM (VALUES ('tcp_keepalives_idle', '30'),"
    " ('tcp_keepalives_interval', '10'), ('tcp_keepalives_count', '3'), ('tcp_user_timeout', '60000'),"
    " ('statement_timeout', '600000'), ('idle_in_transaction_session_timeout', '60000'),"
    " ('lock_timeout', '60000')) AS bounds (name, bound) JOIN pg_settings USING (name)"
    " WHERE source <> 'client'";

}  // namespace

int ConnectToChain(const std::string& text, const char* command, bool bounded, Database& database)
{
    std::string problem;
    if (!CheckConnectionText(text, problem)) {
        std::fprintf(stderr, "talvorin-log: %s: %s\n", command, problem.c_str());
        return kExitUsage;
    }
    if (!database.Connect(text)) {
        if (database.unverified()) {
            std::fprintf(stderr, "talvorin-log: %s: %s\n", command, database.error().c_str());
            return kExitUsage;
        }
        ReportProblem(database.name(), "cannot connect: " + database.error());
        return kExitFailed;
    }
    if (const std::string encoding = database.ServerSetting("server_encoding"); encoding != "UTF8") {
        ReportProblem(database.name(), "its encoding is " + encoding +
                                           ", and the records need UTF8 (CREATE DATABASE ... ENCODING 'UTF8'"
                                           " TEMPLATE template0)");
        return kExitFailed;
    }
    if (bounded && !database.Run(kSetSessionBounds)) {
        ReportProblem(database.name(), database.error());
        return kExitFailed;
    }
    return kExitDone;
}

int CheckBranchNameWith(Database& database, const std::string& name, const char* command)
{
    std::string problem;
    QueryRows nfc;
    if (CheckBranchName(name, problem)) {
        if (!database.Query(kIsNfc, {SqlText(name)}, nfc) || nfc.count() != 1) {
            ReportProblem(database.name(), database.error());
            return kExitFailed;
        }
        if (nfc.Bool(0, 0)) return kExitDone;
        problem = "the branch name is not in Unicode NFC (its accents as separate characters)";
    }
    std::fprintf(stderr, "talvorin-log: %s: %s\n", command, problem.c_str());
    return kExitUsage;
}

}  // namespace talvorin
