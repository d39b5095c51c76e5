// A database made by an older talvorin-log push (its two tables, owned by the
// shared role the counters logged in as, which also owned the database) is
// brought up to date in place by setup: its rows kept and given their new
// columns, the tables and the database the admin's, and the next push goes
// on from the marks it had.
#include <gtest/gtest.h>

#include "log/intake_log.h"
#include "push_fixture.h"

namespace talvorin::testing {
namespace {

// The tables as the older push made them.
constexpr const char* kOlderTables =
    "CREATE TABLE intake_log (log_id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, branch text NOT NULL,"
    " first_record bytea NOT NULL, second_record bytea, file_name text NOT NULL, file_key text NOT NULL,"
    " sent_to bigint NOT NULL DEFAULT 0, sent_lines bigint NOT NULL DEFAULT 0, sent_records bigint NOT NULL DEFAULT 0,"
    " sent_digest bytea NOT NULL, first_pushed timestamptz NOT NULL DEFAULT now(),"
    " last_pushed timestamptz NOT NULL DEFAULT now());"
    "CREATE INDEX intake_log_branch ON intake_log (branch);"
    "CREATE TABLE intake_record (log_id bigint NOT NULL, log_offset bigint NOT NULL, branch text NOT NULL,"
    " date text NOT NULL, customer text NOT NULL, item text NOT NULL, amount text NOT NULL, intake_date date,"
    " raw bytea NOT NULL)";

constexpr const char* kLogColumns =
    "log_id, branch, first_record, second_record, file_name, file_key, sent_to, sent_lines, sent_records,"
    " sent_digest, first_pushed, last_pushed";
constexpr const char* kRecordColumns = "log_id, log_offset, branch, date, customer, item, amount, intake_date, raw";

std::string List(const std::string& columns, int from)
{
    std::string list;
    int n = from;
    for (size_t at = 0; at != std::string::npos;) {
        at = columns.find(',', at + 1);
        list += (list.empty() ? "$" : ", $") + std::to_string(n++);
    }
    return list;
}

using ChainUpgrade = PushTest;

TEST_F(ChainUpgrade, SetupBringsAnOlderPushsDatabaseUpToDateKeepingItsRows)
{
    // The rows an older push left: made here by a push into a set-up
    // database, then put into the older tables of another one.
    TempDir folder;
    WriteFile(folder.File("TALVORIN.DAT"), NumberedRecords(1, 5));
    ProcessRun run = PushLog(folder.path(), {"--branch", "leeds"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<SqlRow> logs = sql().Query(std::string("SELECT ") + kLogColumns + " FROM intake_log");
    const std::vector<SqlRow> records =
        sql().Query(std::string("SELECT ") + kRecordColumns + " FROM intake_record ORDER BY log_offset");

    const std::string older = NewDatabase(server());
    const std::string counter = older + "_counter";
    SqlSession admin(server().Connection(older));
    admin.Run("CREATE ROLE " + counter + " LOGIN; ALTER DATABASE " + older + " OWNER TO " + counter);
    admin.Run("SET ROLE " + counter + "; " + kOlderTables + "; RESET ROLE");
    const auto values = [](const SqlRow& row) {
        std::vector<std::string> out;
        for (const auto& value : row) out.push_back(value.value_or(""));
        return out;
    };
    for (const SqlRow& row : logs)
        admin.Query(std::string("INSERT INTO intake_log (") + kLogColumns + ") OVERRIDING SYSTEM VALUE VALUES (" +
                        List(kLogColumns, 1) + ") RETURNING log_id",
                    values(row));
    for (const SqlRow& row : records)
        admin.Query(std::string("INSERT INTO intake_record (") + kRecordColumns + ") VALUES ($1, $2, $3, $4, $5, $6, $7, "
                        "nullif($8, '')::date, $9) RETURNING log_id",
                    values(row));

    // The push refuses the older tables until they are set up.
    run = RunLogTool(folder.path(), {"push", "--branch", "leeds", server().Connection(older)}, PushSettings(home()));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.ends_with(": has the tables of an older push: the chain's admin sets them up with talvorin-log"
                                  " setup DATABASE\n"))
        << run.err;

    for (const char* time : {"first", "again"}) {
        SCOPED_TRACE(time);
        run = SetUp({}, server().Connection(older));
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(run.out.ends_with(": the chain's tables are set up (1 branches, 1 logs)\n")) << run.out;
    }
    EXPECT_EQ(admin.Query(std::string("SELECT ") + kRecordColumns + " FROM intake_record ORDER BY log_offset"), records);
    EXPECT_EQ(admin.Query(std::string("SELECT ") + kLogColumns + " FROM intake_log"), logs);
    EXPECT_EQ(admin.Value("SELECT string_agg(amount_value::text, ' ' ORDER BY log_offset) FROM intake_record"),
              "10 20 30 40 50");
    EXPECT_EQ(admin.Value("SELECT count(*) FROM intake_record WHERE received_at IS NULL"), "5");
    EXPECT_EQ(admin.Value("SELECT count(*) FROM intake_record WHERE log_line IS NULL"), "5");
    EXPECT_EQ(admin.Value("SELECT string_agg(DISTINCT pg_get_userbyid(relowner), ',') FROM pg_class"
                          " WHERE relname IN ('branch', 'intake_log', 'intake_record')"),
              kPostgresSuperuser);
    EXPECT_EQ(admin.Value("SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = current_database()"),
              kPostgresSuperuser);
    EXPECT_EQ(admin.Value("SELECT count(*) FROM pg_constraint WHERE conname IN ('intake_record_pkey',"
                          " 'intake_record_log_fkey', 'intake_log_branch_fkey', 'intake_record_offset')"),
              "4");
    EXPECT_EQ(admin.Value("SELECT role FROM branch WHERE name = 'leeds'"), kPostgresSuperuser);

    // The next push goes on from the mark the older one left.
    WriteFile(folder.File("TALVORIN.DAT"), NumberedRecords(1, 7));
    run = RunLogTool(folder.path(), {"push", "--branch", "leeds", server().Connection(older)}, PushSettings(home()));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("TALVORIN.DAT: 2 new records sent to ")) << run.out;
    EXPECT_EQ(admin.Value("SELECT count(*) FROM intake_record"), "7");
    EXPECT_EQ(admin.Value("SELECT count(*) FROM intake_record WHERE received_at IS NULL"), "5");
    EXPECT_EQ(admin.Value("SELECT string_agg(coalesce(log_line::text, '-'), ' ' ORDER BY log_offset) FROM intake_record"),
              "- - - - - 6 7");
}

// A database set up before records kept their line: the push refuses it
// rather than failing in its COPY, until setup adds the column.
TEST_F(ChainUpgrade, SetupAddsTheLineToADatabaseSetUpWithoutIt)
{
    TempDir folder;
    WriteFile(folder.File("TALVORIN.DAT"), NumberedRecords(1, 2));
    ProcessRun run = PushLog(folder.path(), {"--branch", "leeds"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    sql().Run("ALTER TABLE intake_record DROP COLUMN log_line");

    WriteFile(folder.File("TALVORIN.DAT"), NumberedRecords(1, 3));
    run = PushLog(folder.path(), {"--branch", "leeds"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.ends_with(": has the tables of an older push: the chain's admin sets them up with talvorin-log"
                                  " setup DATABASE\n"))
        << run.err;

    run = SetUp({});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    run = PushLog(folder.path(), {"--branch", "leeds"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(sql().Value("SELECT string_agg(coalesce(log_line::text, '-'), ' ' ORDER BY log_offset) FROM intake_record"),
              "- - 3");
}

}  // namespace
}  // namespace talvorin::testing
