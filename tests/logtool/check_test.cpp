// Logs that are not clean, and logs that are: what check reports and its exit
// status, and what export makes of them with and without --skip-bad.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "logtool_support.h"
#include "support/intake_session.h"

namespace talvorin::testing {
namespace {

// Runs check, export and export --skip-bad over a table of small logs and compares exit statuses
// and messages with the exact text expected. BadLogs builds each case from the two records below,
// whose byte lengths give the offsets in the messages; the test writes the case into a folder of
// its own and runs the three commands there. The strict export's message is not in the table: it
// is derived from the first line --skip-bad is expected to print.
const std::string kOne = IntakeRecord({"12-15-92", "Customer One", "Gold ring", "75"});  // 44 bytes
const std::string kTwo = IntakeRecord({"12-16-92", "Customer Two", "Watch", "20"});       // 40 bytes

// One case of the table. The initialisers in BadLogs go by position, so a field added or moved
// here shifts the values in each of them.
struct BadLog {
    const char* name;
    // Empty bytes alone give an empty file, which is clean; the log is absent just when failure is
    // set and folder is not.
    std::string bytes;    // none: no log at all
    bool folder = false;  // a folder stands where the log should be
    // 0 for a clean log; 1 for bad lines, for text after the mark and for a log that cannot be
    // read.
    int check_exit;
    std::string check_out;  // what check writes to standard output
    std::string failure;    // check's and export's one line on standard error, for a log that cannot be read
    // Empty also for text after the end-of-text mark: check calls that log not clean, yet both
    // exports succeed without a word.
    std::string skipped;    // export --skip-bad: its lines on standard error
};

// Offsets count bytes from the start of the file, CR LF included. In the lines edited by hand, the
// empty line takes 2 bytes, the next 14 and the third 12, so they start at 0, 2 and 16 and the
// fourth at 28. A bad line runs to its line end, so damage without one takes the next record with
// it: the 100 zero bytes and kTwo make one bad line, leaving 1 record, while the NUL inside an
// answer spoils just its own record and leaves 2.
std::vector<BadLog> BadLogs()
{
    // The first 20 bytes of kTwo end after "Customer", inside the second answer. With a whole kTwo
    // run on behind, the line splits into 12-16-92, Customer"12-16-92, Customer Two, Watch and 20:
    // the 5 answers the message counts.
    const std::string cut = kTwo.substr(0, 20);
    return {
        {"two records", kOne + kTwo, false, 0, "TALVORIN.DAT: 2 records, 0 bad lines, no end-of-text mark: clean\n", "", ""},
        {"an empty file", "", false, 0, "TALVORIN.DAT: 0 records, 0 bad lines, no end-of-text mark: clean\n", "", ""},
        {"a cut record", kOne + cut, false, 1,
         "TALVORIN.DAT: line 2 (offset 44): cut short: the text ends before the line's CR LF\n"
         "TALVORIN.DAT: 1 record, 1 bad line, no end-of-text mark: not clean\n",
         "", "talvorin-log: TALVORIN.DAT: line 2 (offset 44): cut short: the text ends before the line's CR LF - left out\n"},
        {"a record cut before its LF", kOne + kTwo.substr(0, kTwo.size() - 1), false, 1,
         "TALVORIN.DAT: line 2 (offset 44): cut short: the text ends before the line's CR LF\n"
         "TALVORIN.DAT: 1 record, 1 bad line, no end-of-text mark: not clean\n",
         "", "talvorin-log: TALVORIN.DAT: line 2 (offset 44): cut short: the text ends before the line's CR LF - left out\n"},
        {"a cut record the next append ran on from", kOne + cut + kTwo, false, 1,
         "TALVORIN.DAT: line 2 (offset 44): not a record: 5 answers where a record has 4\n"
         "TALVORIN.DAT: 1 record, 1 bad line, no end-of-text mark: not clean\n",
         "", "talvorin-log: TALVORIN.DAT: line 2 (offset 44): not a record: 5 answers where a record has 4 - left out\n"},
        {"LF without CR", kOne.substr(0, 42) + "\n" + kTwo, false, 1,
         "TALVORIN.DAT: line 1 (offset 0): ended by LF alone, without CR\n"
         "TALVORIN.DAT: 1 record, 1 bad line, no end-of-text mark: not clean\n",
         "", "talvorin-log: TALVORIN.DAT: line 1 (offset 0): ended by LF alone, without CR - left out\n"},
        {"lines edited by hand", "\r\n12-15-92,One\r\n\"only one\"\r\n\"no end\r\n" + kTwo, false, 1,
         "TALVORIN.DAT: line 1 (offset 0): an empty line\n"
         "TALVORIN.DAT: line 2 (offset 2): not a record: it does not begin with a double quote\n"
         "TALVORIN.DAT: line 3 (offset 16): not a record: 1 answer where a record has 4\n"
         "TALVORIN.DAT: line 4 (offset 28): not a record: it does not end with a double quote\n"
         "TALVORIN.DAT: 1 record, 4 bad lines, no end-of-text mark: not clean\n",
         "",
         "talvorin-log: TALVORIN.DAT: line 1 (offset 0): an empty line - left out\n"
         "talvorin-log: TALVORIN.DAT: line 2 (offset 2): not a record: it does not begin with a double quote - left out\n"
         "talvorin-log: TALVORIN.DAT: line 3 (offset 16): not a record: 1 answer where a record has 4 - left out\n"
         "talvorin-log: TALVORIN.DAT: line 4 (offset 28): not a record: it does not end with a double quote - left out\n"},
        {"a line too long to be a record", kOne + "\"" + std::string(70000, 'x') + "\"\r\n" + kTwo, false, 1,
         "TALVORIN.DAT: line 2 (offset 44): too long to be a record\n"
         "TALVORIN.DAT: 2 records, 1 bad line, no end-of-text mark: not clean\n",
         "", "talvorin-log: TALVORIN.DAT: line 2 (offset 44): too long to be a record - left out\n"},
        // The record after a line too long to hold is found wherever that line ends: here at a LF alone.
        {"a line too long to be a record, ended by LF alone",
         kOne + "\"2\",\"" + std::string(70000, 'x') + "\",\"y\",\"z\"\n" + kTwo, false, 1,
         "TALVORIN.DAT: line 2 (offset 44): too long to be a record\n"
         "TALVORIN.DAT: 2 records, 1 bad line, no end-of-text mark: not clean\n",
         "", "talvorin-log: TALVORIN.DAT: line 2 (offset 44): too long to be a record - left out\n"},
        {"a NUL byte in an answer", kOne + IntakeRecord({"12-16-92", std::string("Customer\0Two", 12), "Watch", "20"}) + kTwo, false, 1,
         "TALVORIN.DAT: line 2 (offset 44): damaged: it holds a NUL byte (code 0), which the program never writes\n"
         "TALVORIN.DAT: 2 records, 1 bad line, no end-of-text mark: not clean\n",
         "", "talvorin-log: TALVORIN.DAT: line 2 (offset 44): damaged: it holds a NUL byte (code 0), which the "
             "program never writes - left out\n"},
        {"zeroed blocks where records were", kOne + std::string(100, '\0') + kTwo, false, 1,
         "TALVORIN.DAT: line 2 (offset 44): damaged: it holds a NUL byte (code 0), which the program never writes\n"
         "TALVORIN.DAT: 1 record, 1 bad line, no end-of-text mark: not clean\n",
         "", "talvorin-log: TALVORIN.DAT: line 2 (offset 44): damaged: it holds a NUL byte (code 0), which the "
             "program never writes - left out\n"},
        {"marks after the mark", kOne + "\x1a\x1a\x1a", false, 0,
         "TALVORIN.DAT: 1 record, 0 bad lines, 2 bytes after the mark at offset 44: clean\n", "", ""},
        {"bytes after the mark", kOne + "\x1a" + kTwo, false, 1,
         "TALVORIN.DAT: offset 45: text after the end-of-text mark (40 bytes that are not marks), not read\n"
         "TALVORIN.DAT: 1 record, 0 bad lines, 40 bytes after the mark at offset 44: not clean\n",
         "", ""},
        {"a mark too early to count", "\x1a" + kOne + kTwo + kOne, false, 1,
         "TALVORIN.DAT: line 1 (offset 0): not a record: it does not begin with a double quote\n"
         "TALVORIN.DAT: 2 records, 1 bad line, no end-of-text mark: not clean\n",
         "", "talvorin-log: TALVORIN.DAT: line 1 (offset 0): not a record: it does not begin with a double quote - left out\n"},
        {"no log", std::string(), false, 1, "",
         "talvorin-log: TALVORIN.DAT: cannot open: No such file or directory\n", ""},
        {"a folder in the way", std::string(), true, 1, "", "talvorin-log: TALVORIN.DAT: cannot read: Is a directory\n", ""},
    };
}

TEST(Check, BadLogsAreReportedLineByLine)
{
    for (const BadLog& log : BadLogs()) {
        SCOPED_TRACE(log.name);
        // A new folder for each case, so that no log or directory is left from the one before.
        TempDir folder;
        const std::string path = folder.File("TALVORIN.DAT");
        // With failure set and folder not, neither branch runs and the commands find no log.
        if (log.folder) {
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        } else if (log.failure.empty()) {
            WriteFile(path, log.bytes);
        }
        const ProcessRun check = RunLogTool(folder.path(), {"check"});
        EXPECT_EQ(check.exit_code, log.check_exit);
        EXPECT_EQ(check.out, log.check_out);
        EXPECT_EQ(check.err, log.failure);

        // Export stops at the first bad line, saying so; with --skip-bad it leaves them out.
        const ProcessRun strict = RunLogTool(folder.path(), {"export"});
        const ProcessRun lenient = RunLogTool(folder.path(), {"export", "--skip-bad"});
        // A log that cannot be read fails the same way in all three commands, as --skip-bad passes
        // over lines and not over a file it cannot read.
        if (!log.failure.empty()) {
            EXPECT_EQ(strict.exit_code, 1);
            EXPECT_EQ(strict.err, log.failure);
            EXPECT_EQ(lenient.err, log.failure);
            continue;
        }
        // Leaving lines out still counts as success; standard error is where the loss shows.
        EXPECT_EQ(lenient.exit_code, 0);
        EXPECT_EQ(lenient.err, log.skipped);
        // With nothing to leave out, the option must make no difference to the output.
        if (log.skipped.empty()) {
            EXPECT_EQ(strict.exit_code, 0);
            EXPECT_EQ(strict.out, lenient.out);
            continue;
        }
        EXPECT_EQ(strict.exit_code, 1);
        const std::string first = log.skipped.substr(0, log.skipped.find('\n'));
        // Swaps the ending " - left out" for the strict export's own, so both must describe the
        // bad line in the same words.
        EXPECT_EQ(strict.err, first.substr(0, first.size() - std::string(" - left out").size()) +
                                  " - the export stops here and is incomplete (--skip-bad leaves such lines out)\n");
        // What was written before the stop stays in the output. With kOne, a line too long and
        // kTwo, the strict export ends after kOne and the lenient one goes on to kTwo.
        EXPECT_TRUE(lenient.out.starts_with(strict.out)) << "the strict export is the lenient one up to the bad line";
    }
}

}  // namespace
}  // namespace talvorin::testing
