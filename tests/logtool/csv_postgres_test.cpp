// The manual page's way of loading an export's CSV into PostgreSQL, its
// commands taken from the page as a reader sees it and run by psql against a
// real server: every answer arrives as the text JSON Lines gives, an empty one
// as empty text, never as NULL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logtool_support.h"
#include "support/intake_session.h"
#include "testbed/postgres_server.h"

namespace talvorin::testing {
namespace {

// The lines of the manual page's examples that are psql commands, as the page shows them.
std::vector<std::string> PsqlCommandsOfThePage()
{
    const ProcessRun man = RunProcess({"man", "-E", "ascii", "-l", std::string(TALVORIN_BUILD_DIR) + "/man/talvorin-log.1"},
                                      {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "MANWIDTH=250"});
    EXPECT_EQ(man.exit_code, 0) << man.err;
    std::vector<std::string> commands;
    for (const std::string& line : LinesOf(man.out)) {
        std::string text;
        // Bold and underlined text may come as overstrikes: the last character of each.
        for (size_t i = 0; i < line.size(); ++i) {
            if (i + 1 < line.size() && line[i + 1] == '\b') continue;
            if (line[i] != '\b') text += line[i];
        }
        const size_t start = text.find_first_not_of(' ');
        if (start != std::string::npos && text.compare(start, 5, "psql ") == 0) commands.push_back(text.substr(start));
    }
    return commands;
}

TEST(CsvIntoPostgres, TheManualPagesCommandsKeepEveryAnswerText)
{
    TempDir folder;
    WriteFile(folder.File("TALVORIN.DAT"), IntakeRecord({"12-15-92", "One, Customer", "12\" TV", "75"}) +
                                               IntakeRecord({"", "", "", ""}) +
                                               IntakeRecord({"12-16-92", "Ren\x82 L\x82vesque", "a\\b \x01\t", ""}) +
                                               IntakeRecord({"", "NULL", "\\N", "=1+1"}));
    const ProcessRun csv = RunLogToolInto(folder.path(), {"export"}, folder.File("december.csv"));
    ASSERT_EQ(csv.exit_code, 0) << csv.err;
    const ProcessRun jsonl = RunLogToolInto(folder.path(), {"export", "--format", "jsonl"}, folder.File("december.jsonl"));
    ASSERT_EQ(jsonl.exit_code, 0) << jsonl.err;
    std::string problem;
    const Rows want = ReadBackWithPython("jsonl", folder.File("december.jsonl"), problem);
    ASSERT_EQ(problem, "");

    const std::vector<std::string> commands = PsqlCommandsOfThePage();
    ASSERT_EQ(commands.size(), 2u) << "the page's table and its COPY";
    const PostgresServer& server = PrivatePostgres();
    const std::string database = NewDatabase(server);
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const ProcessRun run = RunProcess({"/bin/sh", "-c", command},
                                          {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "PGHOST=" + server.socket_folder,
                                           "PGPORT=" + server.port, "PGDATABASE=" + database,
                                           std::string("PGUSER=") + kPostgresSuperuser},
                                          folder.path());
        ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    }

    SqlSession session(server.Connection(database));
    const std::vector<SqlRow> rows = session.Query("SELECT date, customer, item, amount FROM intake ORDER BY ctid");
    ASSERT_EQ(rows.size(), want.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 4u);
        for (size_t column = 0; column < 4; ++column) {
            ASSERT_TRUE(rows[i][column].has_value()) << "record " << i + 1 << ", column " << column + 1 << " is NULL";
            EXPECT_EQ(*rows[i][column], want[i][column]) << "record " << i + 1 << ", column " << column + 1;
        }
    }
}

}  // namespace
}  // namespace talvorin::testing
