// The chain's rights, tried from outside: with the tables set up and two
// shops registered, every way the second shop's login role could change,
// delete, forge or read the first shop's records (and its own marks) is
// refused by the database itself, and nothing changes; the push's own COPY
// is held to the same rules. A role registered badly is refused by setup.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "log/intake_log.h"
#include "push_fixture.h"

namespace talvorin::testing {
namespace {

// Tries the database's own rules from the side of a shop's login role. For each test the fixture
// registers two shops, leeds and york, each with its own role, and pushes two records for each as
// that role. The tests then act as one of these roles or as the admin. A text snapshot of all
// three tables, taken before and after, shows that a refused step changed nothing, so the admin's
// view is the measure and not what the role is told.
class ChainRights : public PushTest {
protected:
    void SetUp() override
    {
        PushTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here; otherwise the steps below would run without a database.
        if (HasFatalFailure()) return;
        // In PostgreSQL roles belong to the whole server and not to one database, so the
        // database's name in front keeps them apart from those of other tests on the same server.
        leeds_role = database() + "_leeds";
        york_role = database() + "_york";
        for (const auto& [branch, role] : {std::pair{"leeds", leeds_role}, std::pair{"york", york_role}}) {
            // The base class has a SetUp that takes options and runs the tool's setup command; the
            // override hides that name, hence the qualified call.
            const ProcessRun setup = PushTest::SetUp({"--branch", branch, "--role", role});
            ASSERT_EQ(setup.exit_code, 0) << setup.err;
            sql().Run("ALTER ROLE " + role + " PASSWORD '" + role + " pass'");
            // One line per role in libpq's form host:port:database:user:password, with stars for
            // the first three, so it fits wherever the test server listens.
            pgpass += "*:*:*:" + role + ":" + role + " pass\n";
        }
        WriteFile(home() + "/.pgpass", pgpass);
        // libpq ignores a password file that group or others can read, and the logins would then
        // fail for want of a password.
        ASSERT_EQ(chmod((home() + "/.pgpass").c_str(), 0600), 0);
        for (const auto& [branch, role, customer] :
             {std::tuple{"leeds", leeds_role, "Leeds Customer"}, std::tuple{"york", york_role, "York Customer"}}) {
            // `branch` is a plain char pointer here, so one side is made a string; two pointers
            // would be compared by address.
            const std::string folder = branch == std::string("leeds") ? leeds.path() : york.path();
            WriteFile(folder + "/TALVORIN.DAT", IntakeRecord({"12-15-26", customer, "Ring", "75"}) +
                                                    IntakeRecord({"12-16-26", customer, "Watch", "20"}));
            // Each shop pushes as its own role, which also shows that the rules let the rightful
            // push through; without that, the refusals tested below would mean little.
            const ProcessRun push = RunLogTool(folder, {"push", "--branch", branch, As(role)}, PushSettings(home()));
            ASSERT_EQ(push.exit_code, 0) << push.err;
        }
    }

    // The password file is named in the connection itself, so sessions opened by this test process
    // find it too, whatever their HOME is.
    std::string As(const std::string& role) const
    {
        return server().Connection(database(), role) + " passfile=" + home() + "/.pgpass";
    }

    // Every row of the three tables, as the admin sees them.
    std::string Everything()
    {
        // The rows are read in a fixed order and NULL is written out as a word, so two snapshots
        // are equal when the tables hold the same values.
        std::string all;
        for (const char* query : {"SELECT * FROM branch ORDER BY name", "SELECT * FROM intake_log ORDER BY log_id",
                                  "SELECT * FROM intake_record ORDER BY log_id, log_offset"})
            for (const SqlRow& row : sql().Query(query)) {
                for (const auto& value : row) all += value.value_or("NULL") + "|";
                all += "\n";
            }
        return all;
    }

    std::string LogOf(const std::string& branch)
    {
        // Asked as the admin, since a shop's role sees only its own logs; SetUp has pushed one log
        // for each branch.
        return sql().Value("SELECT log_id FROM intake_log WHERE branch = $1", {branch});
    }

    std::string leeds_role;
    std::string york_role;
    std::string pgpass;
    // The folders last as long as the fixture, so a test can add to a shop's log and push it
    // again.
    TempDir leeds;
    TempDir york;
};

TEST_F(ChainRights, AnotherBranchsRoleCanNeitherChangeNorForgeNorReadItsRecords)
{
    const std::string before = Everything();
    // Makes sure that the snapshot holds the records at all: two empty ones would be equal at the
    // end and prove nothing.
    ASSERT_NE(before.find("Leeds Customer"), std::string::npos);
    const std::string leeds_log = LogOf("leeds");
    const std::string york_log = LogOf("york");
    const std::string columns = "(log_id, log_offset, branch, date, customer, item, amount, intake_date, raw)";
    // The six values from date to raw, with the closing bracket; each statement puts its own log
    // id, offset and branch in front, which makes the nine that `columns` names.
    const std::string forged_row = "'x', 'Forged', 'Ring', '1', NULL, '\\x22'::bytea)";
    // Not all of these touch leeds. Some turn on york's own rows, such as setting its mark back to
    // 0, choosing received_at itself or moving its log to the other branch, which its role may not
    // do either.
    const std::vector<std::string> attacks = {
        "TRUNCATE intake_record",
        "TRUNCATE intake_log CASCADE",
        "DELETE FROM intake_record WHERE branch = 'leeds'",
        "DELETE FROM intake_record",
        "UPDATE intake_record SET customer = 'Someone' WHERE branch = 'leeds'",
        "INSERT INTO intake_record " + columns + " VALUES (" + leeds_log + ", 9999, 'leeds', " + forged_row,
        "INSERT INTO intake_record " + columns + " VALUES (" + york_log + ", 9999, 'leeds', " + forged_row,
        "INSERT INTO intake_record (log_id, log_offset, branch, date, customer, item, amount, raw, received_at)"
        " VALUES (" + york_log + ", 9999, 'york', 'x', 'Own', 'Ring', '1', '\\x22'::bytea, '2000-01-01')",
        "INSERT INTO intake_log (branch, first_record, file_name, file_key, sent_digest)"
        " VALUES ('leeds', '\\x22'::bytea, 'f', 'k', '\\x00'::bytea)",
        "UPDATE intake_log SET sent_to = 0, sent_lines = 0, sent_records = 0 WHERE branch = 'york'",
        "UPDATE intake_log SET branch = 'leeds' WHERE branch = 'york'",
        "UPDATE intake_log SET first_record = '\\x22'::bytea WHERE branch = 'york'",
        "UPDATE intake_log SET second_record = '\\x22'::bytea WHERE branch = 'york'",
        "DELETE FROM intake_log",
        "SELECT * FROM intake_record",
        "SELECT customer FROM intake_record WHERE branch = 'york'",
        "UPDATE branch SET role = session_user WHERE name = 'leeds'",
        "INSERT INTO branch VALUES ('hull', session_user)",
        "DELETE FROM branch WHERE name = 'leeds'",
        "ALTER TABLE intake_record DISABLE TRIGGER intake_record_guard",
        "DROP TRIGGER intake_log_guard ON intake_log",
        "ALTER TABLE intake_log DISABLE ROW LEVEL SECURITY",
        "CREATE TABLE intake_record_2 (x int)",
    };
    SqlSession york_session(As(york_role));
    for (const std::string& attack : attacks) {
        SCOPED_TRACE(attack);
        // A statement must fail with an error. One that runs and merely finds no rows would not
        // throw, so the cases where rows are hidden are checked separately below.
        EXPECT_THROW(york_session.Run(attack), std::runtime_error);
    }
    // What row-level security hides: another branch's logs are not there for it.
    EXPECT_EQ(york_session.Value("SELECT count(*) FROM intake_log"), "1");
    // An UPDATE on rows that row-level security hides is no error, it just matches none; RETURNING
    // makes that visible as zero rows.
    EXPECT_EQ(york_session.Query("UPDATE intake_log SET sent_to = 0 WHERE branch = 'leeds' RETURNING log_id").size(), 0u);
    EXPECT_EQ(york_session.Query("SELECT * FROM intake_log_elsewhere('york', '\\x00'::bytea, NULL, '')").size(), 0u);

    // COPY, which row-level security does not cover, meets the statement's guard.
    const std::string rows = york.File("rows.csv");
    // The same forged row as a CSV line. The empty field between the last two commas is the intake
    // date, which this format reads as NULL.
    WriteFile(rows, leeds_log + ",9999,leeds,x,Forged,Ring,1,,\\x22\n");
    // \copy reads the file in psql and sends it over the connection, so the role needs no right to
    // read files on the server; -X keeps a personal psql start-up file out of the run.
    const ProcessRun copy = RunProcess(
        {server().binaries + "/psql", "-X", "-v", "ON_ERROR_STOP=1", As(york_role), "-c",
         "\\copy intake_record " + columns + " FROM '" + rows + "' (FORMAT csv)"},
        {"HOME=" + home(), "PATH=/usr/bin:/bin"});
    EXPECT_NE(copy.exit_code, 0);
    // The text shows that the guard refused the row; a failed login or a bad file would give a
    // non-zero exit code as well.
    EXPECT_NE(copy.err.find("may not push records of branch leeds"), std::string::npos) << copy.err;

    // The push itself, under the other branch's name.
    TempDir folder;
    WriteFile(folder.File("TALVORIN.DAT"), IntakeRecord({"12-17-26", "Forged", "Ring", "1"}) +
                                               IntakeRecord({"12-18-26", "Forged", "Ring", "1"}));
    const ProcessRun push = RunLogTool(folder.path(), {"push", "--branch", "leeds", As(york_role)}, PushSettings(home()));
    EXPECT_EQ(push.exit_code, 1);
    EXPECT_EQ(push.err, "talvorin-log: " + database() + " at " + server().socket_folder + ":" + server().port +
                            ": this role may not push the branch leeds (another role pushes it; the chain's admin"
                            " registers a shop with talvorin-log setup --branch NAME --role ROLE)\n");
    // One comparison covers every attempt above, including those that ended without an error.
    EXPECT_EQ(Everything(), before);
}

TEST_F(ChainRights, ARecordsServerSetColumnsAndTheMarkMovingOn)
{
    // A push as the shop's role sends more; its mark moves forward, the
    // records carry when they came and their amounts as numbers.
    WriteFile(york.File("TALVORIN.DAT"), ReadFile(york.File("TALVORIN.DAT")) +
                                             IntakeRecord({"12-17-26", "York Customer", "Chain", "\x9c" "1,250.50"}) +
                                             IntakeRecord({"12-18-26", "York Customer", "Drill", "about 5"}));
    const ProcessRun push = RunLogTool(york.path(), {"push", "--branch", "york", As(york_role)}, PushSettings(home()));
    ASSERT_EQ(push.exit_code, 0) << push.err;
    // In the order of the log: 75 and 20 from SetUp, then 1250.50 with the leading byte and the
    // comma gone. "about 5" is no number, so its value is NULL while the record itself is still
    // taken.
    EXPECT_EQ(sql().Query("SELECT amount_value::text FROM intake_record WHERE branch = 'york' ORDER BY log_offset"),
              (std::vector<SqlRow>{{"75"}, {"20"}, {"1250.50"}, {std::nullopt}}));
    EXPECT_EQ(sql().Value("SELECT count(*) FROM intake_record WHERE received_at IS NULL OR received_at > now()"), "0");
    // Two records from SetUp and two from this push: the count goes on from where it was and does
    // not start again.
    EXPECT_EQ(sql().Value("SELECT sent_records FROM intake_log WHERE branch = 'york'"), "4");
    // Every table and column says what it holds.
    EXPECT_EQ(sql().Value("SELECT count(*) FROM information_schema.columns c WHERE c.table_name IN"
                          " ('branch', 'intake_log', 'intake_record') AND col_description(c.table_name::regclass,"
                          " c.ordinal_position) IS NULL"),
              "0");
}

TEST_F(ChainRights, SetupRefusesBadNamesAndRolesThatCouldChangeTheTables)
{
    const std::string before = Everything();
    struct Case {
        std::vector<std::string> options;
        int exit_code;
        std::string says;  // part of the one line
    };
    // Exit code 2 is for options that are wrong in themselves, 1 for those that only the database
    // can refuse, such as a superuser role or a name already in use. \xcc\x81 is a combining
    // accent after the e, which NFC would join into one character.
    const Case cases[] = {
        {{"--branch", "", "--role", "r"}, 2, "1 to 64 characters"},
        {{"--branch", std::string(65, 'b'), "--role", "r"}, 2, "1 to 64 characters, not 65"},
        {{"--branch", " leeds", "--role", "r"}, 2, "begins or ends with a blank"},
        {{"--branch", "leeds\t", "--role", "r"}, 2, "control character"},
        {{"--branch", "le\x7f" "eds", "--role", "r"}, 2, "control character"},
        {{"--branch", "le\xc2\x9b" "eds", "--role", "r"}, 2, "control character"},
        {{"--branch", "Le\xcc\x81" "eds", "--role", "r"}, 2, "not in Unicode NFC"},
        {{"--branch", "\xff", "--role", "r"}, 2, "not UTF-8"},
        {{"--branch", "hull", "--role", "postgres"}, 1, "is a superuser"},
        {{"--branch", "hull"}, 2, "--branch and --role go together"},
        {{"--rename", "leeds"}, 2, "--rename needs OLD, NEW and DATABASE"},
        {{"--rename", "leeds", "york"}, 1, "there is a branch york already"},
        {{"--rename", "hull", "bath"}, 1, "there is no branch hull"},
        {{"--rename", "leeds", "le\tds"}, 2, "control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const ProcessRun run = PushTest::SetUp(c.options);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.out, "");
        // Exactly one line end, so the refusal is a single line, without a usage text or a second
        // message from the database behind it.
        EXPECT_EQ(CountOf(run.err, "\n"), 1u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // The push holds its --branch to the same rules.
    const ProcessRun push = RunLogTool(leeds.path(), {"push", "--branch", " leeds", As(leeds_role)}, PushSettings(home()));
    EXPECT_EQ(push.exit_code, 2);
    EXPECT_EQ(push.err, "talvorin-log: push: the branch name begins or ends with a blank\n");
    // None of the refused calls may leave a trace, so neither a branch hull nor a half-done
    // renaming of leeds can be there.
    EXPECT_EQ(Everything(), before);
}

}  // namespace
}  // namespace talvorin::testing
