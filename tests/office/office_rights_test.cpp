// What the back office may do in the chain's database: its role reads and
// adds audit entries through office_write_audit alone, changes nothing else
// even in a READ WRITE transaction, and cannot steer the function to a table
// of its own; its sessions are read-only by default with a statement timeout;
// an audit that cannot be written says so; the schema can be made again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "central/office_schema.h"
#include "chain_fixture.h"
#include "log/intake_log.h"
#include "sources/database_audit.h"
#include "sources/database_sessions.h"

namespace talvorin::testing {
namespace {

class OfficeRights : public ChainTest {
protected:
    void SetUp() override
    {
        ChainTest::SetUp();
        if (HasFatalFailure()) return;
        PushRecords(logs_.path(), "TALVORIN.DAT",
                    FormatIntakeRecord({"12-15-92", "Customer One", "Gold ring", "75"}) +
                        FormatIntakeRecord({"12-16-92", "Customer Two", "Watch", "20"}),
                    "shop");
        MakeOfficeSchema();
        login_ = OfficeLogin();
    }

    int64_t Count(const std::string& table) { return std::stoll(sql().Value("SELECT count(*) FROM " + table)); }

    TempDir logs_;
    std::string login_;
};

AuditEntry Entry(const std::string& request)
{
    AuditEntry entry;
    entry.user = "ann";
    entry.role = "police";
    entry.case_ref = "CASE-7";
    entry.client = "192.0.2.7";
    entry.request = request;
    entry.results = 12;
    return entry;
}

TEST_F(OfficeRights, ChangesNothingButTheAuditThroughItsFunction)
{
    DatabaseSessions sessions(login_, 1);
    DatabaseAudit audit(sessions);
    std::string error;
    ASSERT_TRUE(audit.Write(Entry("GET /search?q=ring"), error)) << error;
    const std::string audit_before = sql().Value("SELECT string_agg(office_audit::text, ';') FROM office_audit");
    const std::string records_before = sql().Value("SELECT string_agg(intake_record::text, ';') FROM intake_record");

    SqlSession office(login_);
    const char* const refused[] = {
        ("INSERT INTO office_audit (user_name, user_role, case_reference, client, request, result_count)"
         " VALUES ('x', 'owner', '', 'c', 'GET /', 0)"),
        "UPDATE office_audit SET request = 'GET /nothing'",
        "DELETE FROM office_audit",
        "TRUNCATE office_audit",
        "ALTER TABLE office_audit DISABLE TRIGGER ALL",
        "DROP TABLE office_audit",
        "UPDATE intake_record SET customer = 'someone else'",
        "DELETE FROM intake_record",
        "INSERT INTO intake_record SELECT * FROM intake_record",
        "TRUNCATE intake_record",
        "UPDATE intake_log SET sent_to = 0",
        "DELETE FROM office_customer_name",
        "CREATE TABLE office_own (a int)",
        "CREATE OR REPLACE FUNCTION office_fold(text) RETURNS text LANGUAGE sql IMMUTABLE AS 'SELECT $1'",
    };
    for (const char* statement : refused) {
        SCOPED_TRACE(statement);
        office.Run("BEGIN READ WRITE");
        EXPECT_THROW(office.Run(statement), std::runtime_error);
        office.Run("ROLLBACK");
    }
    EXPECT_EQ(sql().Value("SELECT string_agg(office_audit::text, ';') FROM office_audit"), audit_before);
    EXPECT_EQ(sql().Value("SELECT string_agg(intake_record::text, ';') FROM intake_record"), records_before);
    // What it may do: read every table of the chain.
    EXPECT_EQ(office.Value("SELECT count(*) FROM intake_record"), "2");
    EXPECT_EQ(office.Value("SELECT count(*) FROM office_audit"), "1");
}

TEST_F(OfficeRights, AuditEntriesAreTheServersAndReadBackNewestFirst)
{
    DatabaseSessions sessions(login_, 2);
    DatabaseAudit audit(sessions);
    std::string error;
    ASSERT_TRUE(audit.Write(Entry("GET /search?q=ring"), error)) << error;
    AuditEntry owner = Entry("GET /day/1992-12-15.csv");
    owner.role = "owner";
    owner.case_ref.clear();
    owner.time_ms = 1;  // the server's clock decides, not the office's
    ASSERT_TRUE(audit.Write(owner, error)) << error;

    EXPECT_EQ(sql().Query("SELECT database_role, user_name, user_role, case_reference, client, request, result_count"
                          " FROM office_audit ORDER BY entry_id"),
              (std::vector<SqlRow>{{"office_reader", "ann", "police", "CASE-7", "192.0.2.7", "GET /search?q=ring", "12"},
                                   {"office_reader", "ann", "owner", "", "192.0.2.7", "GET /day/1992-12-15.csv", "12"}}));
    EXPECT_EQ(sql().Value("SELECT count(*) FROM office_audit WHERE written_at > now() - interval '1 hour'"), "2");

    std::vector<AuditEntry> newest;
    ASSERT_TRUE(audit.ReadNewest(10, newest, error)) << error;
    ASSERT_EQ(newest.size(), 2U);
    EXPECT_EQ(newest[0].request, "GET /day/1992-12-15.csv");
    EXPECT_EQ(newest[1].case_ref, "CASE-7");
    EXPECT_GT(newest[0].time_ms, 1);
    ASSERT_TRUE(audit.ReadNewest(1, newest, error)) << error;
    EXPECT_EQ(newest.size(), 1U);
}

// A temporary table of the office's own, named like the audit, comes first on
// a session's search path; the function must still write the real one.
TEST_F(OfficeRights, AuditFunctionIgnoresTheSessionsTemporaryTables)
{
    SqlSession office(login_);
    office.Run("CREATE TEMP TABLE office_audit (LIKE public.office_audit)");
    office.Run("BEGIN READ WRITE");
    office.Run("SELECT office_write_audit('mallory', 'owner', '', 'c', 'GET /', 0)");
    office.Run("COMMIT");
    EXPECT_EQ(office.Value("SELECT count(*) FROM pg_temp.office_audit"), "0");
    EXPECT_EQ(sql().Value("SELECT user_name FROM office_audit"), "mallory");
}

TEST_F(OfficeRights, AnAuditThatCannotBeWrittenSaysSo)
{
    DatabaseSessions sessions(login_, 1);
    DatabaseAudit audit(sessions);
    std::string error;
    sql().Run("REVOKE EXECUTE ON FUNCTION office_write_audit(text, text, text, text, text, bigint) FROM office");
    EXPECT_FALSE(audit.Write(Entry("GET /search?q=ring"), error));
    EXPECT_NE(error.find("the audit entry cannot be written"), std::string::npos) << error;
    AuditEntry too_long = Entry(std::string(20000, 'x'));
    sql().Run("GRANT EXECUTE ON FUNCTION office_write_audit(text, text, text, text, text, bigint) TO office");
    EXPECT_FALSE(audit.Write(too_long, error));
    EXPECT_EQ(Count("office_audit"), 0);
    // The session the failures closed is opened again for the next entry.
    ASSERT_TRUE(audit.Write(Entry("GET /search?q=ring"), error)) << error;
    EXPECT_EQ(Count("office_audit"), 1);
}

// Read-only by the session, not only by the role: even the superuser's
// session refuses to write, and a long statement is stopped.
TEST_F(OfficeRights, SessionsAreReadOnlyWithATimeout)
{
    DatabaseSessions sessions(Target(), 1);
    std::string error;
    ASSERT_TRUE(sessions.Open(error)) << error;
    {
        DatabaseSessions::Lease session = sessions.Take();
        ASSERT_NE(session.get(), nullptr) << session.error();
        QueryRows rows;
        ASSERT_TRUE(session.get()->Query("SELECT current_setting('default_transaction_read_only'),"
                                         " current_setting('statement_timeout')",
                                         {}, rows));
        EXPECT_EQ(rows.Bytes(0, 0), "on");
        EXPECT_EQ(rows.Bytes(0, 1), "2s");
        EXPECT_FALSE(session.get()->Run("DELETE FROM intake_record"));
        EXPECT_NE(session.get()->error().find("read-only transaction"), std::string::npos) << session.get()->error();
        EXPECT_FALSE(session.get()->Run("SELECT pg_sleep(30)"));
        EXPECT_NE(session.get()->error().find("statement timeout"), std::string::npos) << session.get()->error();
    }
    EXPECT_EQ(Count("intake_record"), 2);
}

// Made again, the schema keeps the audit and every index; made again after
// the fold changed (here an older one that folded nothing), it folds every
// record anew.
TEST_F(OfficeRights, SchemaMadeAgainChangesNothing)
{
    sql().Run("SELECT office_write_audit('ann', 'owner', '', 'c', 'GET /', 0)");
    MakeOfficeSchema();
    sql().Run("CREATE OR REPLACE FUNCTION office_fold(text) RETURNS text LANGUAGE sql IMMUTABLE AS 'SELECT $1'");
    sql().Run("ALTER TABLE intake_record DROP COLUMN office_text");
    sql().Run("ALTER TABLE intake_record ADD COLUMN office_text text"
              " GENERATED ALWAYS AS (office_answers(date, customer, item, amount)) STORED");
    MakeOfficeSchema();
    EXPECT_EQ(Count("office_audit"), 1);
    EXPECT_EQ(Count("office_customer_name"), 2);
    for (const OfficeIndex& index : OfficeIndexes()) {
        SCOPED_TRACE(index.name);
        EXPECT_EQ(sql().Value("SELECT count(*) FROM pg_indexes WHERE indexname = $1", {index.name}), "1");
    }
    EXPECT_EQ(sql().Value("SELECT office_fold('Ren\xc3\xa9 \xc3\x86SA')"), "rene \xc3\xa6sa");
    EXPECT_EQ(sql().Value("SELECT office_compact(office_answers('', '', 'SN 12-34/5.6', ''))"), "sn123456");
    EXPECT_EQ(sql().Value("SELECT string_agg(office_text, ';' ORDER BY log_offset) FROM intake_record"),
              "\x01" "12-15-92\x01" "customer one\x01" "gold ring\x01" "75\x01;\x01" "12-16-92\x01" "customer two\x01"
              "watch\x01" "20\x01");
}

}  // namespace
}  // namespace talvorin::testing
