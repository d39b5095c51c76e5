// What the README and talvorin-log(1) tell about the database holds: the
// README's set-up gives a role that pushes and one that only reads; the
// manual's tables are the push's, column for column, and its queries run and
// find the records they are for.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "push_fixture.h"

namespace talvorin::testing {
namespace {

// Reads from the source tree through TALVORIN_SOURCE_DIR, so the tests see the documents
// themselves whatever folder they run in.
std::string SourceFile(const std::string& name) { return ReadFile(std::string(TALVORIN_SOURCE_DIR) + "/" + name); }

// The SQL statements of `text`, each without its semicolon, comments out.
std::vector<std::string> Statements(const std::string& text)
{
    // Only a semicolon ends a statement, so one may span lines, and text after the last semicolon
    // is dropped. Quotes are not looked at: the documents' SQL has to keep ";" and "--" out of its
    // string literals.
    std::vector<std::string> statements;
    std::string current;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The comment goes before the line is scanned, so a semicolon inside it ends no statement.
        if (const size_t comment = line.find("--"); comment != std::string::npos) line.erase(comment);
        for (const char c : line) {
            if (c != ';') {
                current += c;
                continue;
            }
            statements.push_back(current);
            current.clear();
        }
        // getline took the newline off. It is put back because ManualTables() reads a CREATE TABLE
        // line by line.
        current += '\n';
    }
    return statements;
}

// The first ```sql block after `heading` in the README.
std::string ReadmeSql(const std::string& heading)
{
    const std::string readme = SourceFile("README.md");
    // The newlines on both sides make the heading match a whole line only, not a mention of it
    // within a sentence.
    const size_t section = readme.find("\n" + heading + "\n");
    const size_t start = readme.find("```sql\n", section);
    const size_t end = readme.find("```\n", start + 7);
    // Checking after all three searches is enough: a search from npos finds nothing, and where
    // start is npos the sum start + 7 wraps round but its result is not used. The 7 is the length
    // of the opening fence with its newline. An empty result tells the caller that there is no
    // such block.
    if (section == std::string::npos || start == std::string::npos || end == std::string::npos) return {};
    return readme.substr(start + 7, end - start - 7);
}

// The text of the manual page's .nf ... .fi blocks, roff's escapes undone.
std::vector<std::string> ManualExamples()
{
    std::vector<std::string> blocks;
    std::istringstream lines(SourceFile("man/talvorin-log.1.in"));
    std::string block;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == ".nf") {
            inside = true;
            block.clear();
        } else if (line == ".fi") {
            // A block is kept only once its .fi is reached, and text outside the blocks is passed
            // over.
            inside = false;
            blocks.push_back(block);
        } else if (inside) {
            // Each replacement leaves a plain hyphen at `at`, and the search goes on from there:
            // "\-\-branch" becomes "-\-branch", then "--branch". Statements() can therefore
            // recognise an SQL comment that the page writes with escaped hyphens.
            for (size_t at = 0; (at = line.find("\\-", at)) != std::string::npos;) line.replace(at, 2, "-");
            block += line + "\n";
        }
    }
    return blocks;
}

using PushDocs = PushTest;

// Plays the README's block as psql would, then pushes as counter and reads as office, so a
// statement missing from the README shows up as a push or a query that fails.
TEST_F(PushDocs, TheReadmeSetUpGivesARoleThatPushesAndOneThatOnlyReads)
{
    const std::string setup = ReadmeSql("## A chain of shops");
    ASSERT_FALSE(setup.empty()) << "no ```sql block in the README's \"A chain of shops\"";
    // Stands in for what a person would type at the \password prompt. A role the README names but
    // this map lacks fails the test.
    const std::map<std::string, std::string> passwords = {{"counter", "counter pass"}, {"office", "office pass"}};
    auto session = std::make_unique<SqlSession>(server().Connection("postgres"));
    std::string database = "postgres";
    std::istringstream lines(setup);
    std::string statements;
    // One statement at a time, as psql sends them (CREATE DATABASE stands
    // alone); its \password and \connect done the way psql does them.
    const auto run = [&] {
        // Called before each psql command, so the statements written above it have taken effect by
        // then: a role exists before its password is set, and what precedes a \connect goes to the
        // database that was open until then.
        for (const std::string& statement : Statements(statements)) session->Run(statement);
        statements.clear();
    };
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("\\password ")) {
            run();
            const std::string role = line.substr(10);
            ASSERT_TRUE(passwords.count(role)) << line;
            session->Run("ALTER ROLE " + role + " PASSWORD '" + passwords.at(role) + "'");
        } else if (line.starts_with("\\connect ")) {
            run();
            database = line.substr(9);
            session = std::make_unique<SqlSession>(server().Connection(database));
        } else {
            ASSERT_FALSE(line.starts_with("\\")) << "a psql command the test does not know: " << line;
            statements += line + "\n";
        }
    }
    // Runs the statements after the last psql command, which no later command would set off.
    run();

    TempDir folder;
    const std::string log = IntakeRecord({"12-15-26", "John Smith", "Gold ring", "75"});
    WriteFile(folder.File("TALVORIN.DAT"), log);
    WriteFile(home() + "/.pgpass", "*:*:*:counter:counter pass\n*:*:*:office:office pass\n");
    // libpq ignores a password file that the group or others can read, so without this mode the
    // push would find no password.
    ASSERT_EQ(chmod((home() + "/.pgpass").c_str(), 0600), 0);
    const ProcessRun push = RunLogTool(folder.path(), {"push", "--branch", "leeds", server().Connection(database, "counter")},
                                           PushSettings(home()));
    EXPECT_EQ(push.exit_code, 0) << push.err;

    // This session is opened by the test program itself, not by a tool started with the test's
    // home, so the password file is named in the connection.
    const std::string office = server().Connection(database, "office") + " passfile=" + home() + "/.pgpass";
    SqlSession reader(office);
    EXPECT_EQ(reader.Value("SELECT customer FROM intake_record WHERE branch = 'leeds'"), "John Smith");
    EXPECT_EQ(reader.Value("SELECT sent_records FROM intake_log"), "1");
    // One statement for each way of changing something: deleting, updating, inserting, and
    // dropping a table, which takes its owner.
    for (const char* change : {"DELETE FROM intake_record", "UPDATE intake_log SET sent_to = 0",
                               "INSERT INTO intake_record SELECT * FROM intake_record", "DROP TABLE intake_log"}) {
        SCOPED_TRACE(change);
        EXPECT_THROW(reader.Run(change), std::runtime_error);
    }
    // The same role without the passfile is turned away, which shows that the server does ask
    // office for a password.
    EXPECT_THROW(SqlSession(server().Connection(database, "office")), std::runtime_error) << "no password, no entry";
}

// The tables made once by their owner, a role with only the rights the manual
// lists pushes a log, and pushes it again.
TEST_F(PushDocs, TheRightsTheManualListsAreEnoughForAPush)
{
    TempDir folder;
    WriteFile(folder.File("EMPTY.DAT"), "");
    // An empty log pushed by the owner under another branch makes the tables without adding
    // records, so the role below needs no right to create them.
    ProcessRun run = PushLog(folder.path(), {"--branch", "setup"}, "EMPTY.DAT");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Roles belong to the whole server, not to one database, so the name is built from the test's
    // database to keep it apart from others.
    const std::string role = database() + "_shop";
    sql().Run("CREATE ROLE " + role + " LOGIN PASSWORD 'shop pass'");
    sql().Run("GRANT INSERT ON intake_record TO " + role + "; GRANT SELECT, INSERT, UPDATE ON intake_log TO " + role);
    WriteFile(home() + "/.pgpass", "*:*:*:" + role + ":shop pass\n");
    ASSERT_EQ(chmod((home() + "/.pgpass").c_str(), 0600), 0);

    WriteFile(folder.File("TALVORIN.DAT"), IntakeRecord({"12-15-26", "John Smith", "Gold ring", "75"}));
    // The first push finds nothing of york in the database and the second finds its record there
    // already. Both have to manage with the granted rights, and the count of one afterwards shows
    // that nothing was sent twice.
    for (const char* time : {"first", "again"}) {
        SCOPED_TRACE(time);
        run = RunLogTool(folder.path(), {"push", "--branch", "york", server().Connection(database(), role)},
                         PushSettings(home()));
        EXPECT_EQ(run.exit_code, 0) << run.err;
    }
    EXPECT_EQ(Pushed("york").size(), 1u);
}

// "name type, name type ..." of each CREATE TABLE, in order.
std::map<std::string, std::string> ManualTables()
{
    std::map<std::string, std::string> tables;
    for (const std::string& block : ManualExamples()) {
        for (const std::string& statement : Statements(block)) {
            std::istringstream words(statement);
            std::string create, table, name;
            words >> create >> table >> name;
            if (create != "CREATE" || table != "TABLE") continue;
            std::string columns;
            // Relies on the manual's layout: one column to a line, and the closing parenthesis on
            // the PRIMARY KEY line, since every other line that is not blank counts as a column.
            // The rest of the line after the opening parenthesis is blank and is skipped.
            std::istringstream lines(statement.substr(statement.find('(') + 1));
            for (std::string line; std::getline(lines, line);) {
                std::istringstream parts(line);
                std::string column, type;
                parts >> column >> type;
                if (column.empty() || column == "PRIMARY") continue;
                if (!type.empty() && type.back() == ',') type.pop_back();
                // Only the first two words of a line count, so "NOT NULL" after the type is left
                // out. The short name is spelled out because information_schema gives the long
                // one: "seen timestamptz," becomes "seen timestamp with time zone".
                columns += (columns.empty() ? "" : ", ") + column + " " + (type == "timestamptz" ? "timestamp with time zone" : type);
            }
            tables[name] = columns;
        }
    }
    return tables;
}

TEST_F(PushDocs, TheManualShowsThePushsTablesAndQueriesThatFindTheirRecords)
{
    TempDir folder;
    WriteFile(folder.File("TALVORIN.DAT"), IntakeRecord({"12-14-26", "Mary Jones", "Watch", "20"}) +
                                               IntakeRecord({"12-15-26", "John Smith", "Gold ring, 18ct", "75"}));
    const ProcessRun run = PushLog(folder.path(), {"--branch", "leeds"});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    const std::map<std::string, std::string> documented = ManualTables();
    // Without this, a manual in which no table was recognised would pass the loop below with
    // nothing compared.
    ASSERT_EQ(documented.size(), 2u);
    for (const auto& [table, columns] : documented) {
        SCOPED_TRACE(table);
        std::string made;
        // Ordered by position, so the comparison covers the order of the columns as well as their
        // names and types.
        for (const SqlRow& row : sql().Query("SELECT column_name, data_type FROM information_schema.columns"
                                             " WHERE table_name = $1 ORDER BY ordinal_position", {table}))
            made += (made.empty() ? "" : ", ") + *row[0] + " " + *row[1];
        EXPECT_EQ(columns, made);
    }

    int queries = 0;
    for (const std::string& block : ManualExamples()) {
        for (const std::string& statement : Statements(block)) {
            if (statement.find("SELECT") == std::string::npos) continue;
            SCOPED_TRACE(statement);
            ++queries;
            std::vector<SqlRow> rows;
            EXPECT_NO_THROW(rows = sql().Query(statement));
            EXPECT_FALSE(rows.empty());
            // A query on the other table need only return something.
            if (statement.find("intake_record") == std::string::npos) continue;
            // Each search finds the one record it is after.
            EXPECT_EQ(rows.size(), 1u);
        }
    }
    // Guards against passing because too few queries were found in the manual.
    EXPECT_GE(queries, 4);
}

}  // namespace
}  // namespace talvorin::testing
