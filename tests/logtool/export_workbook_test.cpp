// talvorin-log export --format xlsx, read back by openpyxl: the sheet's
// layout, the sort date as the date selection reads it, text that a
// spreadsheet would decode kept as it stands; an export that stops or fails
// sends no workbook and leaves no temporary file; a terminal is refused.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "logtool_support.h"
#include "support/log_lines.h"
#include "forms/record_workbook.h"
#include "support/intake_session.h"
#include "support/process_state.h"
#include "support/pty_harness.h"

namespace talvorin::testing {
namespace {

// A folder with the log and an empty folder for the tool's temporary files.
class WorkbookFolder {
public:
    // The log is written as given, so a test can pass broken lines. The checks are EXPECT because
    // gtest's fatal assertions return from the function, which a constructor does not allow.
    explicit WorkbookFolder(const std::string& log)
    {
        WriteFile(folder_.File("TALVORIN.DAT"), log);
        EXPECT_EQ(mkdir(Scratch().c_str(), 0700), 0);
    }
    const std::string& path() const { return folder_.path(); }
    std::string File(const std::string& name) const { return folder_.File(name); }
    std::string Scratch() const { return folder_.File("scratch"); }
    // Handed to the tool's process alone; the test's own environment keeps its TMPDIR.
    std::vector<std::string> Environment() const { return {"TMPDIR=" + Scratch()}; }

    // The names left in the temporary folder.
    std::vector<std::string> LeftInScratch() const
    {
        // The order is whatever the directory gives, which is enough for callers that ask whether
        // anything is left.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Scratch())) names.push_back(entry.path().filename());
        return names;
    }

    // Runs the tool with the scratch folder as its temporary folder, so LeftInScratch afterwards
    // shows what the run failed to clear away. Standard output goes to the path in into, which may
    // be a device.
    ProcessRun Export(const std::vector<std::string>& options, const std::string& into) const
    {
        std::vector<std::string> args = {"export", "--format", "xlsx"};
        args.insert(args.end(), options.begin(), options.end());
        return RunLogToolInto(path(), args, into, Environment());
    }

    // The JSON Lines export with the same options, read back.
    Rows JsonLines(const std::vector<std::string>& options) const
    {
        std::vector<std::string> args = {"export", "--format", "jsonl"};
        args.insert(args.end(), options.begin(), options.end());
        // Each call uses the same file name, and the rows are read back before the function
        // returns, so a later call cannot disturb earlier rows.
        const std::string into = File("records.jsonl");
        const ProcessRun run = RunLogToolInto(path(), args, into);
        // Standard error is not compared: with a date range the tool reports there the records it
        // left out, and still succeeds. A fatal assertion cannot stand in a function that returns
        // a value.
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::string problem;
        Rows rows = ReadBackWithPython("jsonl", into, problem);
        EXPECT_EQ(problem, "");
        return rows;
    }

private:
    TempDir folder_;
};

// Turns a reading problem into a test failure but still returns what was read, so callers check
// that rows exist before they index them.
WorkbookRead ReadWorkbook(const std::string& path)
{
    std::string problem;
    WorkbookRead workbook = ReadWorkbookWithPython(path, problem);
    EXPECT_EQ(problem, "");
    return workbook;
}

TEST(ExportWorkbook, OneSheetWithAHeaderThatStaysAndAFilter)
{
    const WorkbookFolder folder(IntakeRecord({"12-15-92", "Customer One", "Gold ring", "75"}) +
                                IntakeRecord({"12-16-92", "Customer Two", "Watch", "20"}));
    const std::string book = folder.File("december.xlsx");
    const ProcessRun run = folder.Export({}, book);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(folder.LeftInScratch().empty()) << ::testing::PrintToString(folder.LeftInScratch());

    const WorkbookRead workbook = ReadWorkbook(book);
    EXPECT_EQ(workbook.layout.at("sheets"), "1");
    EXPECT_EQ(workbook.layout.at("freeze"), "A2");
    // The filter covers the header and the two records, rows 1 to 3, over five columns. The freeze
    // at A2 keeps the row above it in sight.
    EXPECT_EQ(workbook.layout.at("filter"), "A1:E3");
    EXPECT_EQ(workbook.layout.at("bold"), "1 1 1 1 1");
    ASSERT_FALSE(workbook.rows.empty());
    EXPECT_EQ(workbook.rows[0], (std::vector<SheetCell>{{"text", "date"}, {"text", "customer"}, {"text", "item"},
                                                        {"text", "amount"}, {"text", "sort date"}}));
    // The cell texts are held against the JSON Lines export of the same log, so the two forms must
    // agree on each answer.
    ExpectWorkbookRows(workbook, folder.JsonLines({}), {"1992-12-15T00:00:00", "1992-12-16T00:00:00"});
    // Names and things take more room than dates and amounts.
    double widths[5] = {};
    // The result is not checked: a width that cannot be read stays 0 and fails the comparisons
    // below.
    std::sscanf(workbook.layout.at("widths").c_str(), "%lf %lf %lf %lf %lf", &widths[0], &widths[1], &widths[2],
                &widths[3], &widths[4]);
    EXPECT_GE(widths[0], 10);
    EXPECT_GT(widths[1], 2 * widths[0]);
    EXPECT_GT(widths[2], 2 * widths[0]);
    EXPECT_GE(widths[4], 10);
}

TEST(ExportWorkbook, TheSortDateIsTheDateAnswerAsTheSelectionReadsIt)
{
    struct Case {
        std::string answer;
        std::string sort_date;  // none: an empty cell
    };
    // Some spreadsheets count a 29 February 1900 that never existed, so day numbers agree only
    // from 1 March 1900 on. That makes 3-1-1900 the first date with a sort date here, and
    // 2-28-1900 gets an empty cell although it is a real day.
    const Case cases[] = {
        {"12-15-92", "1992-12-15T00:00:00"},
        {" 12/24/2026 ", "2026-12-24T00:00:00"},
        {"1.2.27", "2027-01-02T00:00:00"},
        {"2-29-2024", "2024-02-29T00:00:00"},
        {"12-31-69", "2069-12-31T00:00:00"},
        {"1-1-70", "1970-01-01T00:00:00"},
        {"3-1-1900", "1900-03-01T00:00:00"},
        {"12-31-9999", "9999-12-31T00:00:00"},
        {"2-28-1900", ""},  // before the days all spreadsheets count alike
        {"2-29-2023", ""},
        {"13-01-26", ""},
        {"12-15", ""},
        {"tomorrow", ""},
        {"", ""},
    };
    std::string log;
    for (const Case& c : cases) log += IntakeRecord({c.answer, "c", "i", "a"});
    const WorkbookFolder folder(log);
    const std::string book = folder.File("dates.xlsx");
    // Without a date range all fourteen records are exported. An unreadable date costs a record
    // its sort date, not its row.
    const ProcessRun run = folder.Export({}, book);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> sort_dates;
    for (const Case& c : cases) sort_dates.push_back(c.sort_date);
    ExpectWorkbookRows(ReadWorkbook(book), folder.JsonLines({}), sort_dates);

    // The selection keeps the same records as the other forms do.
    const std::vector<std::string> december = {"--from", "12-01-26", "--to=12-31-2026"};
    const ProcessRun selected = folder.Export(december, book);
    ASSERT_EQ(selected.exit_code, 0) << selected.err;
    // Five, not six: 2-28-1900 has no sort date in the sheet but still reads as a date, so the
    // selection finds it out of range and does not count it.
    EXPECT_EQ(selected.err, "talvorin-log: TALVORIN.DAT: 5 records left out: their date does not read as month-day-year\n");
    ExpectWorkbookRows(ReadWorkbook(book), folder.JsonLines(december), {"2026-12-24T00:00:00"});
}

TEST(ExportWorkbook, TextThatASpreadsheetWouldDecodeStaysAsTyped)
{
    // A spreadsheet decodes an underscore, a small x, four hex digits and a closing underscore as
    // one character. Near misses are here too: _x00_ is too short, _x00G1_ has a letter that is no
    // hex digit, and _X0041_ has a capital X. In _x0041_x0042_ the middle underscore closes one
    // escape and could open the next.
    const std::vector<std::string> answers = {
        "_x0041_", "_x0041_x0042_", "__x004a_", "_x00_", "_x00G1_", "_X0041_", "x_x263A_y", "a&b<c>'", "_x005F_",
    };
    std::string log;
    for (const std::string& answer : answers) log += IntakeRecord({"", answer, "", ""});
    const WorkbookFolder folder(log);
    const std::string book = folder.File("escapes.xlsx");
    const ProcessRun run = folder.Export({}, book);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Rows json = folder.JsonLines({});
    ASSERT_EQ(json.size(), answers.size());
    // Checks the reference first: once the JSON rows are known to hold the answers as typed,
    // agreement with them means that the sheet does too.
    for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(json[i][1], answers[i]);
    // The date answers are empty, so the wanted sort dates are as many empty strings.
    ExpectWorkbookRows(ReadWorkbook(book), json, std::vector<std::string>(answers.size()));
}

TEST(ExportWorkbook, CellTextCountsTheEscapesItAdds)
{
    struct Case {
        std::string answer;
        std::string text;
        size_t characters;
    };
    // An underscore that would open an escape is written as _x005F_, six characters more. So
    // _x0041_ grows from 7 to 13, and _x0041_x0042_, where two underscores need it, from 13 to 25.
    // The count is of characters and not of UTF-8 bytes: René counts 4 although it takes 5 bytes.
    const Case cases[] = {
        {"", "", 0},
        {"Ren\x82", "René", 4},
        {"_x0041_", "_x005F_x0041_", 13},
        {"_x0041_x0042_", "_x005F_x0041_x005F_x0042_", 25},
        {"_x004", "_x004", 5},
        {"\x01_x1234_\x9c", "☺_x005F_x1234_£", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Text from an earlier cell must be replaced, not added to, even when the answer is empty.
        std::string text = "left over";
        EXPECT_EQ(PutCellText(testing::HeldWithSlack(c.answer).view(), text), c.characters);
        EXPECT_EQ(text, c.text);
    }
}

TEST(ExportWorkbook, AnExportThatStopsSendsNoWorkbook)
{
    const std::string one = IntakeRecord({"12-15-92", "Customer One", "Gold ring", "75"});
    const std::string two = IntakeRecord({"12-16-92", "Customer Two", "Watch", "20"});
    // The first 20 bytes end inside the customer's name, so the line lacks its closing double
    // quote.
    const std::string cut = two.substr(0, 20) + "\r\n";
    // One character over the most a cell holds, the shortest answer that must be refused.
    const std::string huge = IntakeRecord({"12-17-92", std::string(RecordWorkbook::kMostCellCharacters + 1, 'x'), "", ""});
    struct Case {
        const char* name;
        std::string log;
        std::vector<std::string> options;
        std::string output;  // "-": standard output to /dev/full
        int exit_code;
        std::string err;
    };
    // The records of a workbook sent: the two whole ones.
    const Rows kKept = {{"12-15-92", "Customer One", "Gold ring", "75"}, {"12-16-92", "Customer Two", "Watch", "20"}};
    const Case cases[] = {
        {"a bad line", one + cut + two, {}, "", 1,
         "talvorin-log: TALVORIN.DAT: line 2 (offset 44): not a record: it does not end with a double quote - the "
         "export stops here, no workbook written (--skip-bad leaves such lines out)\n"},
        {"a bad line left out", one + cut + two, {"--skip-bad"}, "", 0,
         "talvorin-log: TALVORIN.DAT: line 2 (offset 44): not a record: it does not end with a double quote - left out\n"},
        {"an answer longer than a cell", one + huge + two, {}, "", 1,
         "talvorin-log: TALVORIN.DAT: line 2 (offset 44): an answer longer than a spreadsheet cell holds (32767 "
         "characters) - no workbook written (--format csv holds it)\n"},
        {"an answer longer than a cell left out", one + huge + two, {"--skip-bad"}, "", 0,
         "talvorin-log: TALVORIN.DAT: line 2 (offset 44): an answer longer than a spreadsheet cell holds (32767 "
         "characters) - left out\n"},
        {"a full disk", one + two, {}, "-", 1, "talvorin-log: standard output: cannot write: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WorkbookFolder folder(c.log);
        const std::string book = c.output == "-" ? "/dev/full" : folder.File("book.xlsx");
        const ProcessRun run = folder.Export(c.options, book);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.err, c.err);
        // Stands before the early exits below, so the scratch folder is checked for failed exports
        // and for the full disk as well.
        EXPECT_TRUE(folder.LeftInScratch().empty()) << ::testing::PrintToString(folder.LeftInScratch());
        // Reading /dev/full gives zero bytes without end, so there is no file to read back.
        if (c.output == "-") continue;
        if (c.exit_code != 0) {
            // Rows before the faulty line were already good, yet none of them may reach the
            // output: a workbook is sent whole or not at all.
            EXPECT_EQ(ReadFile(book), "");
            continue;
        }
        ExpectWorkbookRows(ReadWorkbook(book), kKept, {"1992-12-15T00:00:00", "1992-12-16T00:00:00"});
    }
}

TEST(ExportWorkbook, MoreRecordsThanASheetHoldsSendNoWorkbook)
{
    std::string log;
    // As short as a dated record gets, 19 bytes with its line end, because the log below repeats
    // it over a million times.
    const std::string record = IntakeRecord({"1-1-26", "", "", ""});
    // The bound is inclusive, so the log has one record more than fits: 1048576 rows in a sheet,
    // less one for the header, leave 1048575.
    for (uint32_t i = 0; i <= RecordWorkbook::kMostRecords; ++i) log += record;
    const WorkbookFolder folder(log);
    const std::string book = folder.File("book.xlsx");
    const ProcessRun run = folder.Export({}, book);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "talvorin-log: TALVORIN.DAT: more records than a sheet holds (1048575): no workbook written; "
                       "--from and --to export fewer at a time\n");
    EXPECT_EQ(ReadFile(book), "");
    EXPECT_TRUE(folder.LeftInScratch().empty()) << ::testing::PrintToString(folder.LeftInScratch());
}

TEST(ExportWorkbook, NoPlaceForTheWorkbookIsOneLine)
{
    const WorkbookFolder folder(IntakeRecord({"12-15-92", "Customer One", "Gold ring", "75"}));
    const std::string missing = folder.File("no-such-folder");
    // Calls the tool directly, because Export would name the scratch folder, which exists.
    const ProcessRun run = RunLogToolInto(folder.path(), {"export", "--format=xlsx"}, folder.File("book.xlsx"),
                                          {"TMPDIR=" + missing});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "talvorin-log: " + missing + ": cannot make the workbook there: No such file or directory\n");
    EXPECT_EQ(ReadFile(folder.File("book.xlsx")), "");
}

TEST(ExportWorkbook, AFullTemporaryFolderIsOneLine)
{
    std::string log;
    // Numbered customers make the rows differ, so the workbook does not shrink to a few repeated
    // strings and outgrows the 64k disk.
    for (int i = 0; i < 5000; ++i) log += IntakeRecord({"12-15-92", "Customer " + std::to_string(i), "Gold ring", "75"});
    const WorkbookFolder folder(log);
    // A disk of its own for the temporary files, seen only by the tool, far too small for the workbook.
    const std::string script =
        "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 200\n"
        "TMPDIR=\"$1\" \"$0\" export --format xlsx > book.xlsx\n"
        "status=$?\n"
        "ls -A \"$1\"\n"
        "exit $status\n";
    // In the script $0 is the tool and $1 the scratch folder. The mount is gone once the shell
    // ends, so the script itself lists what is left there, after saving the tool's status, which
    // ls would otherwise replace. The book lies outside the mount and can be read afterwards.
    const ProcessRun run = RunProcess({"/usr/bin/unshare", "--mount", "/bin/sh", "-c", script, kLogTool, folder.Scratch()},
                                      {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8"}, folder.path());
    // 200 is the script's own mark for a failed mount, apart from the codes the tool is expected
    // to give. Making a private mount needs rights that a test machine may not grant.
    if (run.exit_code == 200 || run.err.find("unshare failed") != std::string::npos)
        GTEST_SKIP() << "no private file system here: " << run.err;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "talvorin-log: " + folder.Scratch() + ": cannot write the workbook: No space left on device\n");
    EXPECT_EQ(run.out, "") << "nothing is left in the temporary folder";
    EXPECT_EQ(ReadFile(folder.File("book.xlsx")), "");
}

// The library opens the workbook's file again by its name: when that name no
// longer leads to the file made for it (here removed while the rows are
// written), the export fails and sends nothing, rather than an empty workbook.
TEST(ExportWorkbook, AWorkbookFileRemovedMeanwhileSendsNothing)
{
    std::string log;
    // Enough rows to keep the export busy while this thread looks for its file.
    for (int i = 0; i < 200000; ++i) log += IntakeRecord({"12-15-92", "Customer " + std::to_string(i), "Ring", "75"});
    const WorkbookFolder folder(log);
    const std::string book = folder.File("book.xlsx");
    // Written by the exporting thread, so it must not be read before the join.
    ProcessRun run;
    std::thread exporting([&] { run = folder.Export({}, book); });
    std::string made;
    const bool found = WaitUntil([&] {
        // With an error code, a folder that cannot be opened or a file that vanishes between two
        // looks means another try and not an exception.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Scratch(), error)) {
            const std::string file = entry.path().string() + "/talvorin-log.xlsx";
            if (std::filesystem::exists(file, error)) {
                made = file;
                return true;
            }
        }
        return false;
    });
    // False also when the file was found but was gone again by the time of the removal. The test
    // is then skipped, since the case never arose.
    const bool removed = found && std::filesystem::remove(made);
    // Must come before the assertion and the skip, which return from the test: destroying a thread
    // that is still joinable ends the whole program.
    exporting.join();
    ASSERT_TRUE(found) << "no workbook file was made: " << run.err;
    if (!removed) GTEST_SKIP() << "the export was done before its file could be removed";

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "talvorin-log: " + made + ": the workbook was not written into the file made for it (was it "
                       "removed or replaced meanwhile?): no workbook sent\n");
    EXPECT_EQ(ReadFile(book), "");
    EXPECT_TRUE(folder.LeftInScratch().empty()) << ::testing::PrintToString(folder.LeftInScratch());
}

// The folder of the workbook's file is this user's alone, whatever the
// temporary folder lets others do: a group folder here.
TEST(ExportWorkbook, TheWorkbookFileLiesInAFolderOfItsOwn)
{
    std::string log;
    for (int i = 0; i < 100000; ++i) log += IntakeRecord({"12-15-92", "Customer " + std::to_string(i), "Ring", "75"});
    const WorkbookFolder folder(log);
    // Group write plus the set-group-ID bit, which new folders inside inherit. It is set with
    // chmod because the umask would trim a mode given to mkdir.
    ASSERT_EQ(chmod(folder.Scratch().c_str(), 02775), 0);
    const std::string book = folder.File("book.xlsx");
    ProcessRun run;
    std::thread exporting([&] { run = folder.Export({}, book); });
    struct stat seen{};
    // Takes the first entry it sees while the export runs, since the folder is gone once the
    // export is done. lstat describes the entry itself, so a symbolic link would not pass for a
    // folder. If the entry vanishes first, lstat fails and the search goes on.
    const bool found = WaitUntil([&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Scratch(), error))
            if (lstat(entry.path().c_str(), &seen) == 0) return true;
        return false;
    });
    exporting.join();
    ASSERT_TRUE(found) << "nothing was made in the temporary folder: " << run.err;
    EXPECT_TRUE(S_ISDIR(seen.st_mode)) << "the workbook's file lies in a folder of its own";
    // Only the permission bits are compared, because the inherited set-group-ID bit is no concern
    // here.
    EXPECT_EQ(seen.st_mode & 0777, 0700u) << std::oct << (seen.st_mode & 0777);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(folder.LeftInScratch().empty()) << ::testing::PrintToString(folder.LeftInScratch());
}

TEST(ExportWorkbook, ATerminalIsRefused)
{
    const WorkbookFolder folder(IntakeRecord({"12-15-92", "Customer One", "Gold ring", "75"}));
    PtyHarness pty;
    ASSERT_TRUE(pty.Start(PtyOptions::Run({kLogTool, "export", "--format", "xlsx"}).In(folder.path())));
    // Refused as wrong usage. Waiting for the exit first means that the output compared below is
    // complete.
    EXPECT_EQ(pty.WaitForExit(), ExitStatus::Code(2));
    // The terminal turns the line feed into CR LF. The output is compared whole, so workbook bytes
    // sent before the message would fail the test.
    EXPECT_EQ(pty.Output(), "talvorin-log: export: a workbook is not for the terminal: send standard output to a "
                            "file (> records.xlsx)\r\n");
}

}  // namespace
}  // namespace talvorin::testing
