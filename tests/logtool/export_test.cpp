// talvorin-log export: logs the real program wrote, exported and read back by
// Python's own readers, give the answers exactly, each code as the screen
// shows it; the CSV and JSON Lines forms byte for byte; date selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logtool_support.h"

namespace talvorin::testing {
namespace {

// Each test runs the log tool as a process of its own in a fresh folder and judges it by exit
// code, standard error and the bytes it sends out. Logs come from the entry program here, and from
// bytes written by hand in the later tests, where the exact input matters. Output sent to a file
// goes through Python readers, so a mistake shared by the tool and these tests' own helpers is
// less likely to pass unseen. The JSON Lines rows read back here also become the reference for the
// workbook, so the text loop must run before the workbook part.
TEST(Export, LogsOfTheProgramReadBackExactly)
{
    IntakeFolder folder;
    const std::vector<Entry> entries = AwkwardEntries();
    ASSERT_FALSE(WriteLogWithTheProgram(folder, entries).empty());
    // Filled in the jsonl round below and still needed after the loop, when the workbook's rows
    // are held against it.
    Rows json;

    for (const std::string format : {"csv", "jsonl"}) {
        SCOPED_TRACE(format);
        const std::string exported = folder.File("export." + format);
        const ProcessRun run = RunLogToolInto(folder.path(), {"export", "--format", format}, exported);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");

        std::string problem;
        Rows rows = ReadBackWithPython(format, exported, problem);
        ASSERT_TRUE(problem.empty()) << problem;
        // Only CSV has a header row. It is checked and dropped so that rows[i] is the record of
        // entries[i] in both forms.
        if (format == "csv") {
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.front(), (std::vector<std::string>{"date", "customer", "item", "amount"}));
            rows.erase(rows.begin());
        }
        // Fatal, because the loop below indexes rows by the position of the entry.
        ASSERT_EQ(rows.size(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            std::vector<std::string> want;
            // The stored answers are single bytes of code page 437, while the readers give UTF-8,
            // so the wanted text is converted first.
            for (const std::string& answer : entries[i].stored) want.push_back(Glyphs(answer));
            EXPECT_EQ(rows[i], want) << "record " << i + 1;
        }
        // The accented half of the character set as Python's own codec has it.
        EXPECT_EQ(rows[2][2], PythonCp437(AllUpperCodes()));
        // A literal, so the accents are checked once without Glyphs. The fixed indexes here and
        // above depend on the order of AwkwardEntries.
        EXPECT_EQ(rows[3][1], "René Lévesque");
        if (format == "jsonl") json = rows;
    }

    const std::string book = folder.File("export.xlsx");
    const ProcessRun run = RunLogToolInto(folder.path(), {"export", "--format", "xlsx"}, book);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string problem;
    const WorkbookRead workbook = ReadWorkbookWithPython(book, problem);
    ASSERT_TRUE(problem.empty()) << problem;
    std::vector<std::string> sort_dates;
    // The sheet has a fifth column that the text forms lack, so its wanted values come from the
    // entries and not from the JSON rows.
    for (const Entry& entry : entries) sort_dates.push_back(entry.sort_date);
    ExpectWorkbookRows(workbook, json, sort_dates);
}

TEST(Export, CsvAndJsonLinesByteForByte)
{
    TempDir folder;
    // The first item holds a bare double quote, and the last one holds a line feed and a carriage
    // return inside its quotes, which must not end the record. The literal is split before the 5
    // because a hex escape takes in all the hex digits that follow: \x9c5 would be one escape.
    WriteFile(folder.File("TALVORIN.DAT"), "\"12-15-92\",\"One, Customer\",\"12\" TV\",\"75\"\r\n"
                                           "\"\",\"\",\"\",\"\"\r\n"
                                           "\"1-2-2026\",\"Ren\x82\",\"a\\b \x01\t\n\r\f\",\"\x9c" "5\"\r\n");
    struct Case {
        std::string format;
        std::string want;
    };
    // CSV quotes a field only for a comma or a quote, so 12" TV becomes "12"" TV" while the
    // backslash stays single. JSON Lines escapes both the quote and the backslash. The control
    // codes come out as glyphs, tab as ○ and line feed as ◙, so they need no quoting in either
    // form. CSV lines end in CR LF, JSON lines in LF alone.
    const Case cases[] = {
        {"csv", "date,customer,item,amount\r\n"
                "12-15-92,\"One, Customer\",\"12\"\" TV\",75\r\n"
                ",,,\r\n"
                "1-2-2026,René,a\\b ☺○◙♪♀,£5\r\n"},
        {"jsonl", "{\"date\":\"12-15-92\",\"customer\":\"One, Customer\",\"item\":\"12\\\" TV\",\"amount\":\"75\"}\n"
                  "{\"date\":\"\",\"customer\":\"\",\"item\":\"\",\"amount\":\"\"}\n"
                  "{\"date\":\"1-2-2026\",\"customer\":\"René\",\"item\":\"a\\\\b ☺○◙♪♀\",\"amount\":\"£5\"}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const ProcessRun run = RunLogTool(folder.path(), {"export", "--format=" + c.format, "TALVORIN.DAT"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, c.want);
    }
}

// Records dated across a year's end, with dates written the ways the form allows.
std::string DatedLog()
{
    std::string log;
    for (const char* date : {"11-30-26", "12-01-26", " 12-15-26 ", "12/24/2026", "12-31-26", "1-1-27", "12-15-92",
                             "tomorrow", "02-30-26", "13-01-26", ""})
        log += IntakeRecord({date, "c", "i", "a"});
    return log;
}

TEST(Export, DateSelection)
{
    TempDir folder;
    WriteFile(folder.File("TALVORIN.DAT"), DatedLog());
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> dates;  // of the records exported, in order
        std::string err;
    };
    // The four are "tomorrow", "02-30-26", "13-01-26" and the empty date. Records with a readable
    // date outside the range are left out without being counted.
    const std::string undated = "talvorin-log: TALVORIN.DAT: 4 records left out: their date does not read as month-day-year\n";
    // Both bounds are inclusive: from 12-01-2026 to the same day keeps one record. Two-digit years
    // follow the pivot in the bounds too, so --to 12-31-69 means 2069 and keeps all seven readable
    // dates, while --to 12-31-92 means 1992 and keeps just the last of them. Without a bound no
    // date is read, so nothing is left out or reported.
    const Case cases[] = {
        {{}, {"11-30-26", "12-01-26", " 12-15-26 ", "12/24/2026", "12-31-26", "1-1-27", "12-15-92", "tomorrow",
              "02-30-26", "13-01-26", ""}, ""},
        {{"--from", "12-01-26", "--to", "12-31-26"}, {"12-01-26", " 12-15-26 ", "12/24/2026", "12-31-26"}, undated},
        {{"--from", "12-01-2026", "--to", "12-01-2026"}, {"12-01-26"}, undated},
        {{"--from=1-1-27"}, {"1-1-27"}, undated},
        {{"--to", "12-31-69"}, {"11-30-26", "12-01-26", " 12-15-26 ", "12/24/2026", "12-31-26", "1-1-27", "12-15-92"},
         undated},
        {{"--to", "12-31-92"}, {"12-15-92"}, undated},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"export", "--format", "jsonl"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        const std::string exported = folder.File("out.jsonl");
        const ProcessRun run = RunLogToolInto(folder.path(), args, exported);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, c.err);
        std::string problem;
        const Rows rows = ReadBackWithPython("jsonl", exported, problem);
        ASSERT_TRUE(problem.empty()) << problem;
        std::vector<std::string> dates;
        // The dates are compared as typed, spaces and slashes included: the selection reads them
        // but must not rewrite them.
        for (const auto& row : rows) dates.push_back(row[0]);
        EXPECT_EQ(dates, c.dates);
    }
}

TEST(Export, WrongUsageIsRefusedInOneLine)
{
    TempDir folder;
    // A log is there to export, so a refusal comes from the arguments and not from a missing file.
    WriteFile(folder.File("TALVORIN.DAT"), DatedLog());
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"print"},
        {"export", "--format", "xml"},
        {"export", "--format"},
        {"export", "--from", "12-32-26"},
        {"export", "--to", "tomorrow"},
        {"export", "--from", "12-31-26", "--to", "12-01-26"},
        {"export", "--skip-bad=yes"},
        {"export", "--since", "12-01-26"},
        {"export", "A.DAT", "B.DAT"},
        {"check", "--from", "12-01-26"},
        {"backup"},
        {"--version", "extra"},
        {"-h", "export"},
        {"-x"},
        {"check", "-x"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProcessRun run = RunLogTool(folder.path(), args);
        // 2 stands for wrong usage, apart from the 1 of an export that fails while it runs.
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(CountOf(run.err, "\n"), 1u) << run.err;
        EXPECT_TRUE(run.err.starts_with("talvorin-log: ")) << run.err;
    }
}

// -h is --help, for the tool and for each command, as a Debian user expects.
TEST(Export, HelpComesOnDashHAsOnDashDashHelp)
{
    TempDir folder;
    const struct {
        std::vector<std::string> args;
        std::string starts;
    } cases[] = {
        {{"-h"}, "Usage: talvorin-log export "},
        {{"--help"}, "Usage: talvorin-log export "},
        {{"export", "-h"}, "Usage: talvorin-log export "},
        {{"check", "-h"}, "Usage: talvorin-log check "},
        {{"backup", "--help"}, "Usage: talvorin-log backup "},
        {{"push", "-h"}, "Usage: talvorin-log push "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProcessRun run = RunLogTool(folder.path(), c.args);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_TRUE(run.out.starts_with(c.starts)) << run.out;
        EXPECT_EQ(run.err, "");
    }
    // The general help and the export help begin alike, so the prefixes above cannot tell them
    // apart. Finding the check command's line shows that -h alone gives the whole list.
    const ProcessRun whole = RunLogTool(folder.path(), {"-h"});
    EXPECT_NE(whole.out.find("talvorin-log check [FILE]"), std::string::npos) << "every command: " << whole.out;
}

TEST(Export, AFullDiskIsAFailure)
{
    TempDir folder;
    WriteFile(folder.File("TALVORIN.DAT"), DatedLog());
    // /dev/full opens like any file and refuses each write for lack of space, so the failure comes
    // from writing and not from opening.
    const ProcessRun run = RunLogToolInto(folder.path(), {"export"}, "/dev/full");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "talvorin-log: standard output: cannot write: No space left on device\n");
}

}  // namespace
}  // namespace talvorin::testing
