// What the README and talvorin-log(1) tell about the database holds: the
// README's set-up gives shops' roles that push their own branch and one that
// only reads; the
// manual's tables are the push's, column for column, and its queries run and
// find the records they are for.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "push_fixture.h"

namespace talvorin::testing {
namespace {

std::string SourceFile(const std::string& name) { return ReadFile(std::string(TALVORIN_SOURCE_DIR) + "/" + name); }

// The SQL statements of `text`, each without its semicolon, comments out.
std::vector<std::string> Statements(const std::string& text)
{
    std::vector<std::string> statements;
    std::string current;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The cut ignores quoting, as does the split at semicolons below, so the SQL passed in
        // must have neither "--" nor ";" inside a literal.
        if (const size_t comment = line.find("--"); comment != std::string::npos) line.erase(comment);
        for (const char c : line) {
            if (c != ';') {
                current += c;
                continue;
            }
            statements.push_back(current);
            current.clear();
        }
        // The line break is kept so that words of neighbouring lines do not run together, and
        // because ManualTables reads one column from each line.
        current += '\n';
    }
    // Text after the last semicolon is not returned: "A; B" gives "A" alone. This also drops the
    // blank rest after a block's final statement.
    return statements;
}

// The code blocks (```sql and ```sh) of the README's section `heading`, in
// order: their language and text.
std::vector<std::pair<std::string, std::string>> ReadmeBlocks(const std::string& heading)
{
    const std::string readme = SourceFile("README.md");
    const size_t section = readme.find("\n" + heading + "\n");
    // A missing heading leaves both positions at npos, so the loop below does not run and the
    // result is empty. The search starts one past the heading's own line break, and "### "
    // headings do not end the section because the third character must be followed by a blank.
    const size_t end = section == std::string::npos ? section : readme.find("\n## ", section + 1);
    std::vector<std::pair<std::string, std::string>> blocks;
    for (size_t at = section; at < end;) {
        const size_t start = readme.find("\n```", at);
        if (start == std::string::npos || start >= end) break;
        const size_t text = readme.find('\n', start + 4);
        const size_t close = readme.find("\n```\n", text);
        // The fence with its line break is 4 characters long. For "\n```sql\n" the line's end is
        // at start + 7, which leaves 3 characters, "sql". The text's length counts the line break
        // at `close`, so its last line ends in one.
        blocks.emplace_back(readme.substr(start + 4, text - start - 4), readme.substr(text + 1, close - text));
        // Stops on the line break after the closing fence, since that same character may begin the
        // next block's "\n```".
        at = close + 4;
    }
    return blocks;
}

// A value of a "key=value key=value" connection string.
std::string ConnectionValue(const std::string& text, const std::string& key)
{
    // Splits at blanks, so a quoted value with a blank in it would be cut short. The "=" belongs
    // to the comparison, so "user" does not match "username=x"; a key that is not there gives "".
    std::istringstream words(text);
    for (std::string word; words >> word;)
        if (word.starts_with(key + "=")) return word.substr(key.size() + 1);
    return {};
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
            inside = false;
            blocks.push_back(block);
        } else if (inside) {
            // Turns "\-" back into "-", the one escape undone here. The search goes on from the
            // hyphen just written, which cannot match again, so the loop ends.
            for (size_t at = 0; (at = line.find("\\-", at)) != std::string::npos;) line.replace(at, 2, "-");
            block += line + "\n";
        }
    }
    return blocks;
}

using PushDocs = PushTest;

// The README's steps, done as it says: its SQL as psql sends it (one
// statement at a time, \password and \connect done the way psql does them),
// its talvorin-log setup lines run against the test's server.
TEST_F(PushDocs, TheReadmeSetUpGivesShopsThatPushTheirOwnAndAnOfficeThatOnlyReads)
{
    const auto blocks = ReadmeBlocks("## A chain of shops");
    ASSERT_GE(blocks.size(), 3u) << "the README's \"A chain of shops\" has no set-up in ```sql and ```sh blocks";
    std::map<std::string, std::string> passwords;
    std::string pgpass;
    // Gives each role one password, made on first use and returned unchanged after that, so ALTER
    // ROLE and the password file agree: leeds_counter gets "leeds_counter pass". The file is
    // written again in full with a line for each role so far.
    const auto password_of = [&](const std::string& role) {
        if (!passwords.count(role)) {
            passwords[role] = role + " pass";
            pgpass += "*:*:*:" + role + ":" + passwords[role] + "\n";
            WriteFile(home() + "/.pgpass", pgpass);
            // libpq ignores a password file that its group or others can access.
            chmod((home() + "/.pgpass").c_str(), 0600);
        }
        return passwords[role];
    };
    // Held by pointer because \connect replaces the session halfway through the set-up.
    auto session = std::make_unique<SqlSession>(server().Connection("postgres"));
    std::string statements;
    // Sends what has gathered to the session that is current now, then empties the buffer. It has
    // to run before \password and \connect are acted on, or statements would reach the server
    // after a step they come before, or in the wrong database.
    const auto run = [&] {
        for (const std::string& statement : Statements(statements)) session->Run(statement);
        statements.clear();
    };
    for (const auto& [language, text] : blocks) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (language == "sh") {
                ASSERT_TRUE(line.starts_with("talvorin-log setup ")) << "a command the test does not know: " << line;
                const size_t quote = line.find('"');
                const std::string connection = line.substr(quote + 1, line.rfind('"') - quote - 1);
                // 19 is the length of "talvorin-log setup ". The words from there to the first
                // quote become the options, and the quoted connection string is handled apart from
                // them.
                std::istringstream words(line.substr(19, quote - 19));
                std::vector<std::string> args = {"setup"};
                for (std::string word; words >> word;) args.push_back(word);
                const std::string user = ConnectionValue(connection, "user");
                // Called for its effect: the user's line must be in .pgpass before the tool
                // connects.
                password_of(user);
                // The README's string gives only the database and the user; everything else comes
                // from the test's server.
                args.push_back(server().Connection(ConnectionValue(connection, "dbname"), user));
                const ProcessRun setup = RunLogTool(home(), args, PushSettings(home()));
                ASSERT_EQ(setup.exit_code, 0) << line << ": " << setup.err;
                continue;
            }
            ASSERT_EQ(language, "sql");
            if (line.starts_with("\\password ")) {
                run();
                // 10 is the length of "\password ". The role must exist by now, which is why the
                // statements before this line were sent first.
                const std::string role = line.substr(10);
                session->Run("ALTER ROLE " + role + " PASSWORD '" + password_of(role) + "'");
            } else if (line.starts_with("\\connect ")) {
                run();
                std::istringstream words(line.substr(9));
                std::string database, user;
                words >> database >> user;
                // This session is opened by the test program itself and not by the tool, so the
                // password file is named in the connection string. Assigning closes the session
                // before it.
                session = std::make_unique<SqlSession>(server().Connection(database, user) + " passfile=" + home() +
                                                       "/.pgpass");
            } else {
                ASSERT_FALSE(line.starts_with("\\")) << "a psql command the test does not know: " << line;
                statements += line + "\n";
            }
        }
        // Each block is sent by its end, so an sh block that follows finds the roles and tables it
        // builds on.
        run();
    }
    session.reset();

    TempDir folder;
    const std::string log = IntakeRecord({"12-15-26", "John Smith", "Gold ring", "75"});
    WriteFile(folder.File("TALVORIN.DAT"), log);
    const auto push = [&](const std::string& branch, const std::string& role) {
        return RunLogTool(folder.path(), {"push", "--branch", branch, server().Connection("intake", role)},
                          PushSettings(home()));
    };
    ProcessRun run_push = push("leeds", "leeds_counter");
    EXPECT_EQ(run_push.exit_code, 0) << run_push.err;
    // The same log and the same role with only the branch changed, so the refusal can come from
    // nothing but the branch.
    run_push = push("york", "leeds_counter");
    EXPECT_EQ(run_push.exit_code, 1) << "a shop's role pushes its own branch alone";

    SqlSession reader(server().Connection("intake", "office1") + " passfile=" + home() + "/.pgpass");
    EXPECT_EQ(reader.Value("SELECT customer FROM intake_record WHERE branch = 'leeds'"), "John Smith");
    EXPECT_EQ(reader.Value("SELECT sent_records FROM intake_log"), "1");
    for (const char* change : {"DELETE FROM intake_record", "UPDATE intake_log SET sent_to = 0",
                               "INSERT INTO intake_record SELECT * FROM intake_record", "DROP TABLE intake_log"}) {
        SCOPED_TRACE(change);
        // Each statement is one the reading role must be refused. They run one by one, so a change
        // that gets through is reported by name and does not hide the others.
        EXPECT_THROW(reader.Run(change), std::runtime_error);
    }
    // The same role as `reader` but without the passfile, which shows that the successful reads
    // above depended on the password.
    EXPECT_THROW(SqlSession(server().Connection("intake", "office1")), std::runtime_error) << "no password, no entry";
}

// The tables set up by the admin, a shop's role registered as the manual
// shows pushes a log, and pushes it again.
TEST_F(PushDocs, TheRightsTheManualListsAreEnoughForAPush)
{
    TempDir folder;
    // Roles belong to the whole PostgreSQL server and not to one database, so the database's name
    // is built in to keep this one apart from those of other tests.
    const std::string role = database() + "_shop";
    ProcessRun run = SetUp({"--branch", "york", "--role", role});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Comes after the set-up because ALTER ROLE fails for a role that does not exist yet.
    sql().Run("ALTER ROLE " + role + " PASSWORD 'shop pass'");
    WriteFile(home() + "/.pgpass", "*:*:*:" + role + ":shop pass\n");
    ASSERT_EQ(chmod((home() + "/.pgpass").c_str(), 0600), 0);

    WriteFile(folder.File("TALVORIN.DAT"), IntakeRecord({"12-15-26", "John Smith", "Gold ring", "75"}));
    for (const char* time : {"first", "again"}) {
        SCOPED_TRACE(time);
        run = RunLogTool(folder.path(), {"push", "--branch", "york", server().Connection(database(), role)},
                         PushSettings(home()));
        EXPECT_EQ(run.exit_code, 0) << run.err;
    }
    // Both pushes succeeded, yet the branch holds one record: the second push of an unchanged log
    // adds nothing.
    EXPECT_EQ(Pushed("york").size(), 1u);
}

// "name type, name type ..." of each CREATE TABLE, in order.
std::map<std::string, std::string> ManualTables()
{
    std::map<std::string, std::string> tables;
    for (const std::string& block : ManualExamples()) {
        for (const std::string& statement : Statements(block)) {
            // Reading by words skips the line breaks a statement may begin with. The manual needs
            // a blank between the table's name and "(", or the bracket would become part of the
            // name.
            std::istringstream words(statement);
            std::string create, table, name;
            words >> create >> table >> name;
            if (create != "CREATE" || table != "TABLE") continue;
            std::string columns;
            std::istringstream lines(statement.substr(statement.find('(') + 1));
            for (std::string line; std::getline(lines, line);) {
                std::istringstream parts(line);
                std::string column, type;
                parts >> column >> type;
                // Blank lines, the closing bracket's empty start and a PRIMARY KEY line are not
                // columns; what remains must have one column to a line.
                if (column.empty() || column == "PRIMARY" || column == "--") continue;
                if (!type.empty() && type.back() == ',') type.pop_back();
                // Only the first word after the name counts as the type, so constraints are left
                // out: "customer text NOT NULL," gives "customer text". timestamptz is spelled out
                // because information_schema reports it by its long name.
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
    // Two records that differ in every answer, so a search that does not filter finds both and
    // fails the check for a single row below.
    WriteFile(folder.File("TALVORIN.DAT"), IntakeRecord({"12-14-26", "Mary Jones", "Watch", "20"}) +
                                               IntakeRecord({"12-15-26", "John Smith", "Gold ring, 18ct", "75"}));
    const ProcessRun run = PushLog(folder.path(), {"--branch", "leeds"});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    const std::map<std::string, std::string> documented = ManualTables();
    // Stops the test if the manual's examples were not recognised; with an empty map the loop
    // below would pass without comparing anything.
    ASSERT_EQ(documented.size(), 3u);
    for (const auto& [table, columns] : documented) {
        SCOPED_TRACE(table);
        std::string made;
        // Ordered by position, so columns listed in another order fail too. A table the database
        // does not have gives an empty text and fails as well.
        for (const SqlRow& row : sql().Query("SELECT column_name, data_type FROM information_schema.columns"
                                             " WHERE table_name = $1 ORDER BY ordinal_position", {table}))
            made += (made.empty() ? "" : ", ") + *row[0] + " " + *row[1];
        EXPECT_EQ(columns, made);
    }

    int queries = 0;
    for (const std::string& block : ManualExamples()) {
        for (const std::string& statement : Statements(block)) {
            // Passes over the CREATE TABLE statements, which were compared above, and runs
            // whatever contains a SELECT.
            if (statement.find("SELECT") == std::string::npos) continue;
            SCOPED_TRACE(statement);
            ++queries;
            std::vector<SqlRow> rows;
            // If the query throws, `rows` stays empty and the loop goes on, so one broken example
            // does not keep the rest from being tried.
            EXPECT_NO_THROW(rows = sql().Query(statement));
            EXPECT_FALSE(rows.empty());
            // Queries on the other tables need only find something; the count of exactly one is
            // for searches of the records.
            if (statement.find("intake_record") == std::string::npos) continue;
            // Each search finds the one record it is after.
            EXPECT_EQ(rows.size(), 1u);
        }
    }
    // A lower bound, so the manual may gain examples, but the test cannot pass because no query
    // was found in it.
    EXPECT_GE(queries, 4);
}

}  // namespace
}  // namespace talvorin::testing
