// talvorin-log setup: the chain's admin makes the tables (or brings those of
// an older push up to date), registers a shop's login role for its branch,
// or renames a branch. Every run sets up the tables first, so that each of
// these also works on a database that was never set up.
#include <cstdio>

#include "central/intake_tables.h"
#include "chain_database.h"
#include "commands.h"
#include "log_report.h"

namespace talvorin {

namespace {

bool FailInDatabase(const Database& database)
{
    ReportProblem(database.name(), database.error());
    return false;
}

// A role that could change the tables or the database is not a shop's.
constexpr const char* kRoleFacts =
    "SELECT r.rolsuper OR r.rolname = current_user OR d.datdba = r.oid OR r.rolcreaterole, true"
    " FROM pg_roles r, pg_database d WHERE r.rolname = $1 AND d.datname = current_database()";

int RegisterBranch(Database& database, const std::string& branch, const std::string& role)
{
    if (const int status = CheckBranchNameWith(database, branch, "setup"); status != kExitDone) return status;
    QueryRows facts;
    if (!database.Query(kRoleFacts, {SqlText(role)}, facts)) return FailInDatabase(database), kExitFailed;
    bool made = false;
    if (facts.count() == 0) {
        // A login role without a password: the admin gives it one (\password in psql).
        QueryRows create;
        if (!database.Query("SELECT format('CREATE ROLE %I LOGIN', $1::text)", {SqlText(role)}, create) ||
            !database.Run(std::string(create.Bytes(0, 0)).c_str()))
            return FailInDatabase(database), kExitFailed;
        made = true;
    } else if (facts.Bool(0, 0)) {
        ReportProblem(database.name(), "the role " + role +
                                           " owns the database or its tables, is a superuser or makes roles:"
                                           " a shop's role must be none of these");
        return kExitFailed;
    }
    QueryRows grant;
    QueryRows registered;
    if (!database.Query("SELECT format('GRANT counters TO %I', $1::text)", {SqlText(role)}, grant) ||
        !database.Run(std::string(grant.Bytes(0, 0)).c_str()) ||
        !database.Query(kRegisterBranch, {SqlText(branch), SqlText(role)}, registered) || !database.Run("COMMIT"))
        return FailInDatabase(database), kExitFailed;
    std::string said = database.name() + ": the branch " + branch + " is pushed by the role " + role;
    if (made) said += " (made now without a password: give it one with \\password " + role + " in psql)";
    std::puts(said.c_str());
    return kExitDone;
}

int RenameBranch(Database& database, const std::string& old_name, const std::string& new_name)
{
    if (const int status = CheckBranchNameWith(database, new_name, "setup"); status != kExitDone) return status;
    QueryRows logs;
    if (!database.Run(kRenameBranch, {SqlText(old_name), SqlText(new_name)}) ||
        !database.Query("SELECT count(*)::bigint FROM intake_log WHERE branch = $1", {SqlText(new_name)}, logs)) {
        // The one failure an admin may well meet, in the admin's words.
        if (database.error().find("branch_pkey") != std::string::npos)
            ReportProblem(database.name(), "there is a branch " + new_name + " already: nothing is renamed");
        else
            FailInDatabase(database);
        return kExitFailed;
    }
    QueryRows there;
    if (!database.Query("SELECT EXISTS (SELECT 1 FROM branch WHERE name = $1)", {SqlText(new_name)}, there) ||
        !there.Bool(0, 0)) {
        ReportProblem(database.name(), "there is no branch " + old_name + ": nothing is renamed");
        return kExitFailed;
    }
    if (!database.Run("COMMIT")) return FailInDatabase(database), kExitFailed;
    std::printf("%s: the branch %s is now %s, with its role, its %lld logs and their marks\n", database.name().c_str(),
                old_name.c_str(), new_name.c_str(), static_cast<long long>(logs.Int64(0, 0)));
    return kExitDone;
}

}  // namespace

int RunSetup(const Request& request)
{
    Database database;
    if (const int status = ConnectToChain(request.database, "setup", false, database); status != kExitDone)
        return status;
    if (!SetUpSchema(database)) return FailInDatabase(database), kExitFailed;
    if (request.branch) {
        if (!database.Run("BEGIN")) return FailInDatabase(database), kExitFailed;
        return RegisterBranch(database, *request.branch, *request.role);
    }
    if (request.rename) {
        if (!database.Run("BEGIN")) return FailInDatabase(database), kExitFailed;
        return RenameBranch(database, request.rename->first, request.rename->second);
    }
    QueryRows counts;
    if (!database.Query("SELECT (SELECT count(*) FROM branch)::bigint, (SELECT count(*) FROM intake_log)::bigint", {},
                        counts))
        return FailInDatabase(database), kExitFailed;
    std::printf("%s: the chain's tables are set up (%lld branches, %lld logs)\n", database.name().c_str(),
                static_cast<long long>(counts.Int64(0, 0)), static_cast<long long>(counts.Int64(0, 1)));
    return kExitDone;
}

}  // namespace talvorin
