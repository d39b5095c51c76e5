// The chain's database made ready for the back office's tests.
#include "chain_fixture.h"

#include "central/office_schema.h"
#include "search/search_rules.h"

namespace talvorin::testing {

void ChainTest::MakeOfficeSchema()
{
    for (const std::string& statement : OfficeSchemaStatements())
        sql().Run(statement);
}

std::string ChainTest::OfficeLogin()
{
    // Roles belong to the whole server, not to one database, so a later test may find the login
    // already there, and CREATE ROLE would then fail. The role `office` must exist before the
    // login is first made.
    sql().Run("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'office_reader') THEN"
              " CREATE ROLE office_reader LOGIN PASSWORD 'reader-secret' IN ROLE office; END IF; END $$");
    return server().Connection(database(), "office_reader") + " password=reader-secret";
}

void ChainTest::PushRecords(const std::string& folder, const std::string& name, const std::string& records,
                            const std::string& branch, const std::vector<std::string>& options)
{
    WriteFile(folder + "/" + name, records);
    std::vector<std::string> args = {"--branch", branch};
    args.insert(args.end(), options.begin(), options.end());
    const ProcessRun push = PushLog(folder, args, name);
    // A failed assertion leaves only this helper; the calling test goes on unless it checks
    // HasFatalFailure itself.
    ASSERT_EQ(push.exit_code, 0) << push.err;
}

}  // namespace talvorin::testing
