// talvorin-log push into a private PostgreSQL server: a log the real program
// wrote arrives as its JSON Lines export shows it; a push sends only what is
// new; a rotated log and the renamed old one each go on from where they were;
// a log whose sent part changed is refused; bad lines; wrong usage and a
// database that refuses.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "log/intake_log.h"
#include "platform/host.h"
#include "push_fixture.h"

namespace talvorin::testing {
namespace {

constexpr const char* kNothingSent =
    ": nothing is sent (a log is only ever appended to; begin a new one by renaming the old)\n";

class Push : public PushTest {
protected:
    // "t1 at /tmp/talvorin-pg-...:5432, branch NAME"
    std::string Where(const std::string& branch) const
    {
        return database() + " at " + server().socket_folder + ":" + server().port + ", branch " + branch;
    }
    // "TALVORIN.DAT: 3 new records sent to t1 at ..., branch leeds (5 in all from this log)"
    std::string Sent(const std::string& file, int sent, const std::string& branch, int in_all,
                     const std::string& left_out = "") const
    {
        return file + ": " + std::to_string(sent) + (sent == 1 ? " new record" : " new records") + " sent to " +
               Where(branch) + left_out + " (" + std::to_string(in_all) + " in all from this log)\n";
    }
};

std::string ThisHost()
{
    std::string host;
    EXPECT_EQ(HostName(host), 0);
    return host;
}

TEST_F(Push, ALogOfTheProgramArrivesAsItsExportShowsIt)
{
    IntakeFolder folder;
    std::vector<Entry> entries = AwkwardEntries();
    ASSERT_FALSE(WriteLogWithTheProgram(folder, entries).empty());
    const std::string host = ThisHost();

    // Read back: every field as the JSON Lines export has it, the log's own
    // bytes, where each record begins, its date where it reads as one.
    const auto read_back = [&] {
        const std::string exported = folder.File("export.jsonl");
        const ProcessRun run = RunLogToolInto(folder.path(), {"export", "--format", "jsonl"}, exported);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        std::string problem;
        const Rows json = ReadBackWithPython("jsonl", exported, problem);
        ASSERT_TRUE(problem.empty()) << problem;
        ASSERT_EQ(json.size(), entries.size());

        const std::vector<SqlRow> rows = sql().Query(
            "SELECT branch, date, customer, item, amount, log_offset, raw, intake_date FROM intake_record"
            " ORDER BY log_offset");
        const std::vector<PlacedLine> lines = PlacedLinesOf(folder.Log());
        ASSERT_EQ(rows.size(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(i + 1));
            EXPECT_EQ(rows[i][0], host);
            EXPECT_EQ((std::vector<std::string>{*rows[i][1], *rows[i][2], *rows[i][3], *rows[i][4]}), json[i]);
            EXPECT_EQ(std::stoll(*rows[i][5]), lines[i].first);
            EXPECT_EQ(ByteaBytes(*rows[i][6]), lines[i].second);
            const std::string& date = entries[i].sort_date;
            EXPECT_EQ(rows[i][7], date.empty() ? std::nullopt : std::optional<std::string>(date.substr(0, 10)));
        }
    };

    ProcessRun run = PushLog(folder.path());
    const int first = static_cast<int>(entries.size());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, Sent("TALVORIN.DAT", first, host, first));
    EXPECT_EQ(run.err, "");
    read_back();
    EXPECT_EQ(sql().Value("SELECT sent_to FROM intake_log"), std::to_string(folder.Log().size()));

    run = PushLog(folder.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, Sent("TALVORIN.DAT", 0, host, first));
    read_back();

    const std::vector<Entry> more = {
        {{"12-16-92", "Zo\x89 \x9c", "More", "1"}, {"12-16-92", "Zo\x89 \x9c", "More", "1"}, "1992-12-16T00:00:00"},
        {{"1-1-27", "Entries", "\"A, B\"", "2"}, {"1-1-27", "Entries", "A, B", "2"}, "2027-01-01T00:00:00"},
        {{"soon", "", "", ""}, {"soon", "", "", ""}, ""}};
    ASSERT_FALSE(WriteLogWithTheProgram(folder, more).empty());
    entries.insert(entries.end(), more.begin(), more.end());
    run = PushLog(folder.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, Sent("TALVORIN.DAT", 3, host, first + 3));
    read_back();
}

TEST_F(Push, ARotatedLogIsNewAndTheRenamedOldOneSendsOnlyWhatItHadNot)
{
    TempDir folder;
    const std::string old_log = NumberedRecords(1, 5);
    WriteFile(folder.File("TALVORIN.DAT"), NumberedRecords(1, 3));
    ProcessRun run = PushLog(folder.path(), {"--branch", "leeds"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, Sent("TALVORIN.DAT", 3, "leeds", 3));

    // Two more records, then the log is renamed away and a new one begun.
    WriteFile(folder.File("TALVORIN.DAT"), old_log);
    ASSERT_EQ(std::rename(folder.File("TALVORIN.DAT").c_str(), folder.File("TALVORIN.001").c_str()), 0);
    const std::string new_log = NumberedRecords(50, 51);
    WriteFile(folder.File("TALVORIN.DAT"), new_log);

    run = PushLog(folder.path(), {"--branch", "leeds"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, Sent("TALVORIN.DAT", 2, "leeds", 2));
    run = PushLog(folder.path(), {"--branch", "leeds"}, "TALVORIN.001");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, Sent("TALVORIN.001", 2, "leeds", 5));
    for (const char* file : {"TALVORIN.DAT", "TALVORIN.001"}) {
        run = PushLog(folder.path(), {"--branch", "leeds"}, file);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, Sent(file, 0, "leeds", file == std::string("TALVORIN.DAT") ? 2 : 5));
    }

    // The old log restored from a backup elsewhere, one record longer: a
    // copy is another file with the same first record, and goes on.
    TempDir restored;
    WriteFile(restored.File("OLD.DAT"), old_log + NumberedRecord(6));
    run = PushLog(restored.path(), {"--branch", "leeds"}, "OLD.DAT");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, Sent("OLD.DAT", 1, "leeds", 6));

    EXPECT_EQ(PushedOfLog(NumberedRecord(1)), PlacedLinesOf(old_log + NumberedRecord(6)));
    EXPECT_EQ(PushedOfLog(NumberedRecord(50)), PlacedLinesOf(new_log));
    EXPECT_EQ(sql().Value("SELECT count(*) FROM intake_log"), "2");
    EXPECT_EQ(sql().Value("SELECT count(*) FROM intake_record"), "8");
}

// A log is sent once, under one branch: the same file under a second branch
// name, and a copy of records already sent (its first ones cut away, or
// copied under another branch), are refused, each naming who has them.
TEST_F(Push, AFileOrACopyOfSentRecordsIsRefusedNamingWhoHasIt)
{
    TempDir folder;
    const std::string log = folder.File("TALVORIN.DAT");
    WriteFile(log, NumberedRecords(1, 5));
    ProcessRun run = PushLog(folder.path(), {"--branch", "leeds"});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    struct Case {
        const char* name;
        std::string branch;
        std::string file;  // empty: the log itself
        std::string records;
        std::string says;
    };
    TempDir elsewhere;
    const std::string copy = elsewhere.File("COPY.DAT");
    const std::string by_file = "is pushed as the branch leeds's log (from ";
    const std::string by_records = "begins with records already sent from " + log + " of the branch leeds";
    const Case cases[] = {
        {"the same file under another branch", "york", "", "", by_file},
        {"its first records cut away (sed -i 1,2d)", "leeds", log, NumberedRecords(3, 7), by_records},
        {"a copy under another branch", "york", copy, NumberedRecords(1, 6), by_records},
        {"a copy from its middle under another branch", "york", copy, NumberedRecords(2, 4), by_records},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "TALVORIN.DAT";
        if (!c.file.empty()) {
            WriteFile(c.file + ".new", c.records);
            ASSERT_EQ(std::rename((c.file + ".new").c_str(), c.file.c_str()), 0);
            name = c.file;
        }
        run = PushLog(folder.path(), {"--branch", c.branch}, name);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("talvorin-log: " + name + ": " + c.says)) << run.err;
        EXPECT_EQ(CountOf(run.err, "\n"), 1u) << run.err;
        WriteFile(log, NumberedRecords(1, 5));
    }
    EXPECT_EQ(Pushed("leeds"), PlacedLinesOf(NumberedRecords(1, 5)));
    EXPECT_EQ(Pushed("york"), std::vector<PlacedLine>{});
    EXPECT_EQ(sql().Value("SELECT count(*) FROM intake_log"), "1");
}

// A new log that begins with the record an older one began with (an empty
// first entry) is a new log; while that record is all it has, it waits.
TEST_F(Push, ANewLogBeginningWithAnOldOnesRecordWaitsForItsSecondThenGoesAsNew)
{
    TempDir folder;
    const std::string empty_entry = IntakeRecord({"", "", "", ""});
    WriteFile(folder.File("TALVORIN.DAT"), empty_entry + NumberedRecords(1, 2));
    ProcessRun run = PushLog(folder.path(), {"--branch", "leeds"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(std::rename(folder.File("TALVORIN.DAT").c_str(), folder.File("TALVORIN.001").c_str()), 0);

    WriteFile(folder.File("TALVORIN.DAT"), empty_entry);
    run = PushLog(folder.path(), {"--branch", "leeds"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "TALVORIN.DAT: begins with the first record of the log pushed from " + folder.File("TALVORIN.DAT") +
                           " to " + Where("leeds") + ", and holds nothing more yet: it is pushed once its second"
                           " record tells which log it is\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(sql().Value("SELECT count(*) FROM intake_record"), "3");

    WriteFile(folder.File("TALVORIN.DAT"), empty_entry + NumberedRecords(50, 51));
    run = PushLog(folder.path(), {"--branch", "leeds"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, Sent("TALVORIN.DAT", 3, "leeds", 3));
    EXPECT_EQ(sql().Value("SELECT count(*) FROM intake_log"), "2");
    EXPECT_EQ(Pushed("leeds"), [&] {
        std::vector<PlacedLine> both = PlacedLinesOf(empty_entry + NumberedRecords(1, 2));
        for (const PlacedLine& line : PlacedLinesOf(empty_entry + NumberedRecords(50, 51))) both.push_back(line);
        return both;
    }());
}

// setup --rename moves a branch with its logs and marks: the next push under
// the new name sends only what is new, and the old name has nothing.
TEST_F(Push, ARenamedBranchGoesOnUnderItsNewName)
{
    TempDir folder;
    WriteFile(folder.File("TALVORIN.DAT"), NumberedRecords(1, 3));
    ProcessRun run = PushLog(folder.path(), {"--branch", "leeds"});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    run = SetUp({"--rename", "leeds", "leeds-city"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, database() + " at " + server().socket_folder + ":" + server().port +
                           ": the branch leeds is now leeds-city, with its role, its 1 logs and their marks\n");
    WriteFile(folder.File("TALVORIN.DAT"), NumberedRecords(1, 5));
    run = PushLog(folder.path(), {"--branch", "leeds-city"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, Sent("TALVORIN.DAT", 2, "leeds-city", 5));
    EXPECT_EQ(Pushed("leeds-city"), PlacedLinesOf(NumberedRecords(1, 5)));
    EXPECT_EQ(Pushed("leeds"), std::vector<PlacedLine>{});

    // A timer left with the old name is refused, naming the new.
    run = PushLog(folder.path(), {"--branch", "leeds"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.starts_with("talvorin-log: TALVORIN.DAT: is pushed as the branch leeds-city's log")) << run.err;
    EXPECT_EQ(Pushed("leeds"), std::vector<PlacedLine>{});
}

// Ways a log can change after 5 of its records were sent and 2 more were added.
struct Change {
    const char* name;
    std::string log;       // the log afterwards
    const char* in_place;  // what the refusal says of the file changed where it is
    const char* replaced;  // ... of a new file put in its place (an editor's way); none: not a change
};

TEST_F(Push, ALogWhoseSentPartChangedIsRefused)
{
    const std::string edited = IntakeRecord({"12-11-92", "Customer 1", "Item 1", "11"});
    const std::string other = IntakeRecord({"12-24-92", "Someone Else", "Watch", "5"});
    const std::string sent_part = "its part already sent (5 records up to offset ";
    const std::string first_changed = "no longer begins with the record it began with when 5 records of it were pushed to ";
    const std::string head_changed = "begins as the log last pushed from ";
    const std::string shorter = "is shorter than its part already sent (5 records up to offset ";
    const Change changes[] = {
        {"the first record edited", edited + NumberedRecords(2, 7), first_changed.c_str(), head_changed.c_str()},
        {"a middle record edited", NumberedRecords(1, 2) + other + NumberedRecords(4, 7), sent_part.c_str(), sent_part.c_str()},
        {"the last record sent edited", NumberedRecords(1, 4) + other + NumberedRecords(6, 7), sent_part.c_str(), sent_part.c_str()},
        {"a record removed", NumberedRecords(1, 2) + NumberedRecords(4, 7), sent_part.c_str(), sent_part.c_str()},
        {"the first record removed", NumberedRecords(2, 7), first_changed.c_str(), head_changed.c_str()},
        {"a record put in", NumberedRecords(1, 2) + other + NumberedRecords(3, 7), sent_part.c_str(), sent_part.c_str()},
        {"a record put in before the first", other + NumberedRecords(1, 7), first_changed.c_str(), head_changed.c_str()},
        {"cut back into what was sent", NumberedRecords(1, 3), shorter.c_str(), shorter.c_str()},
        {"cut inside a record", NumberedRecords(1, 3) + NumberedRecord(4).substr(0, 10), shorter.c_str(), shorter.c_str()},
        {"emptied", "", first_changed.c_str(), nullptr},
    };
    int branch = 0;
    for (const Change& change : changes) {
        for (const bool in_place : {true, false}) {
            const char* says = in_place ? change.in_place : change.replaced;
            if (says == nullptr) continue;
            SCOPED_TRACE(std::string(change.name) + (in_place ? ", in place" : ", as a new file"));
            UseNewDatabase();  // else the same records of another case would make this log a copy
            TempDir folder;
            const std::string log = folder.File("TALVORIN.DAT");
            const std::string name = "b" + std::to_string(++branch);
            WriteFile(log, NumberedRecords(1, 5));
            ProcessRun run = PushLog(folder.path(), {"--branch", name});
            ASSERT_EQ(run.exit_code, 0) << run.err;
            WriteFile(log, NumberedRecords(1, 7));

            if (in_place) {
                WriteFile(log, change.log);
            } else {
                WriteFile(log + ".new", change.log);
                ASSERT_EQ(std::rename((log + ".new").c_str(), log.c_str()), 0);
            }
            run = PushLog(folder.path(), {"--branch", name});
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(run.err.starts_with("talvorin-log: TALVORIN.DAT: " + std::string(says))) << run.err;
            EXPECT_TRUE(run.err.ends_with(kNothingSent)) << run.err;
            EXPECT_EQ(CountOf(run.err, "\n"), 1u) << run.err;
            EXPECT_EQ(Pushed(name), PlacedLinesOf(NumberedRecords(1, 5)));
            EXPECT_EQ(sql().Value("SELECT sent_to FROM intake_log WHERE branch = $1", {name}),
                      std::to_string(NumberedRecords(1, 5).size()));
        }
    }
}

// The real program's append, into `folder`'s log.
void Append(const std::string& folder, int i)
{
    const ScopedChdir here(folder);
    AppendIntakeRecord({"12-" + std::to_string(10 + i % 18) + "-92", "Customer " + std::to_string(i),
                        "Item " + std::to_string(i), std::to_string(10 * i)});
}

TEST_F(Push, ACutRecordStopsThePushThereUntilSkipBadPassesIt)
{
    TempDir folder;
    const std::string cut = "\"12-17-92\",\"Custo";  // a full disk stopped its append
    WriteFile(folder.File("TALVORIN.DAT"), NumberedRecords(1, 2) + cut);
    const std::string line_3 = "talvorin-log: TALVORIN.DAT: line 3 (offset " + std::to_string(NumberedRecords(1, 2).size()) + "): ";
    const std::string stops = " - the push stops here, the records before it are sent (--skip-bad leaves such lines out)\n";

    ProcessRun run = PushLog(folder.path(), {"--branch", "york"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, Sent("TALVORIN.DAT", 2, "york", 2));
    EXPECT_EQ(run.err, line_3 + "cut short: the text ends before the line's CR LF" + stops);
    EXPECT_EQ(Pushed("york"), PlacedLinesOf(NumberedRecords(1, 2)));

    // The next append ends the cut line first: a bad line with its line end now.
    Append(folder.path(), 4);
    const std::string log = ReadFile(folder.File("TALVORIN.DAT"));
    ASSERT_EQ(log, NumberedRecords(1, 2) + cut + "\r\n" + NumberedRecord(4));
    run = PushLog(folder.path(), {"--branch", "york"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, Sent("TALVORIN.DAT", 0, "york", 2));
    EXPECT_EQ(run.err, line_3 + "not a record: it does not end with a double quote" + stops);

    run = PushLog(folder.path(), {"--branch", "york", "--skip-bad"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, Sent("TALVORIN.DAT", 1, "york", 3, ", 1 bad line left out"));
    EXPECT_EQ(run.err, line_3 + "not a record: it does not end with a double quote - left out\n");

    run = PushLog(folder.path(), {"--branch", "york"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, Sent("TALVORIN.DAT", 0, "york", 3));
    EXPECT_EQ(run.err, "");
    std::vector<PlacedLine> want = PlacedLinesOf(NumberedRecords(1, 2));
    want.emplace_back(log.size() - NumberedRecord(4).size(), NumberedRecord(4));
    EXPECT_EQ(Pushed("york"), want);
}

// A line too long to be a record, passed over with --skip-bad, is part of the
// sent part all the same: the next push finds that part unchanged. A cut line
// at the end is not passed over until it has its line end.
TEST_F(Push, SkipBadPassesEachBadLineOnce)
{
    TempDir folder;
    const std::string path = folder.File("TALVORIN.DAT");
    const std::string long_line = std::string(100 * 1024, 'x') + "\r\n";
    WriteFile(path, NumberedRecord(1) + long_line + NumberedRecord(2) + "\"12-18-92\"");
    const std::string offset_of_cut = std::to_string(NumberedRecord(1).size() + long_line.size() + NumberedRecord(2).size());

    ProcessRun run = PushLog(folder.path(), {"--branch", "hull", "--skip-bad"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, Sent("TALVORIN.DAT", 2, "hull", 2, ", 1 bad line left out"));
    EXPECT_EQ(run.err, "talvorin-log: TALVORIN.DAT: line 2 (offset " + std::to_string(NumberedRecord(1).size()) +
                           "): too long to be a record - left out\n"
                           "talvorin-log: TALVORIN.DAT: line 4 (offset " + offset_of_cut +
                           "): cut short: the text ends before the line's CR LF - left for a later push\n");

    Append(folder.path(), 3);
    run = PushLog(folder.path(), {"--branch", "hull", "--skip-bad"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, Sent("TALVORIN.DAT", 1, "hull", 3, ", 1 bad line left out"));
    EXPECT_EQ(run.err, "talvorin-log: TALVORIN.DAT: line 4 (offset " + offset_of_cut +
                           "): not a record: 1 answer where a record has 4 - left out\n");

    Append(folder.path(), 4);
    run = PushLog(folder.path(), {"--branch", "hull"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, Sent("TALVORIN.DAT", 1, "hull", 4));
    EXPECT_EQ(run.err, "");
    const std::string log = ReadFile(path);
    std::vector<PlacedLine> want;
    std::string want_lines;  // each record's line in the log, the bad lines counted
    const std::vector<PlacedLine> lines = PlacedLinesOf(log);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].second.starts_with("\"12-") || lines[i].second.size() <= 20) continue;
        want.push_back(lines[i]);
        want_lines += (want_lines.empty() ? "" : " ") + std::to_string(i + 1);
    }
    EXPECT_EQ(want.size(), 4u);
    EXPECT_EQ(Pushed("hull"), want);
    EXPECT_EQ(sql().Value("SELECT string_agg(log_line::text, ' ' ORDER BY log_offset) FROM intake_record"
                          " WHERE branch = 'hull'"),
              want_lines)
        << "over three pushes, each going on from the last one's mark";
}

// A line too long to be a record at the very end of the log, once it has its
// line end, is passed over once: the next push neither reports it nor reads
// it again. Without its line end it waits, as a cut line does.
TEST_F(Push, ALongLastLineIsPassedOnce)
{
    TempDir folder;
    const std::string path = folder.File("TALVORIN.DAT");
    const std::string long_line = std::string(100 * 1024, 'x');
    WriteFile(path, NumberedRecord(1) + long_line);
    const std::string left = "talvorin-log: TALVORIN.DAT: line 2 (offset " + std::to_string(NumberedRecord(1).size()) +
                             "): too long to be a record - left out\n";
    ProcessRun run = PushLog(folder.path(), {"--branch", "hull", "--skip-bad"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, left);
    EXPECT_EQ(sql().Value("SELECT sent_to FROM intake_log"), std::to_string(NumberedRecord(1).size()));

    WriteFile(path, NumberedRecord(1) + long_line + "\r\n");
    for (const char* time : {"first", "again"}) {
        SCOPED_TRACE(time);
        run = PushLog(folder.path(), {"--branch", "hull", "--skip-bad"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, time == std::string("first") ? left : "");
        EXPECT_EQ(sql().Value("SELECT sent_to FROM intake_log"), std::to_string(ReadFile(path).size()));
    }
    Append(folder.path(), 2);
    run = PushLog(folder.path(), {"--branch", "hull"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, Sent("TALVORIN.DAT", 1, "hull", 2));
}

// libpq's own failover: the hosts are tried in turn, the one that answers and
// takes writes is used, and the summary names them all.
TEST_F(Push, SeveralHostsTheFirstOneDownGoesToTheNext)
{
    TempDir folder;
    TempDir nowhere;
    WriteFile(folder.File("TALVORIN.DAT"), NumberedRecords(1, 2));
    const std::string hosts = "host=" + nowhere.path() + "," + server().socket_folder + " port=" + server().port +
                              " dbname=" + database() + " user=postgres target_session_attrs=read-write";
    const ProcessRun run = RunLogTool(folder.path(), {"push", "--branch", "bath", hosts}, PushSettings(home()));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "TALVORIN.DAT: 2 new records sent to " + database() + " at " + nowhere.path() + ":" +
                           server().port + "," + server().socket_folder + ":" + server().port +
                           ", branch bath (2 in all from this log)\n");
    EXPECT_EQ(Pushed("bath"), PlacedLinesOf(NumberedRecords(1, 2)));
}

TEST_F(Push, WrongUsageIsRefusedInOneLine)
{
    TempDir folder;
    WriteFile(folder.File("TALVORIN.DAT"), NumberedRecords(1, 2));
    const std::vector<std::vector<std::string>> cases = {
        {"push"},
        {"push", "--branch"},
        {"push", "--branch=", Target()},
        {"push", "--branch", "a\tb", Target()},
        {"push", "--branch", "\xff", Target()},
        {"push", "--format", "csv", Target()},
        {"push", Target(), "A.DAT", "B.DAT"},
        {"push", "host=/nowhere dbname=intake password=hunter2"},
        {"push", "postgresql://counter:hunter2@central.example/intake"},
        {"push", "host=/nowhere password=hun ter2"},
        {"push", "host=/nowhere passwrd=hunter2"},
        {"push", "host=/nowhere sslpassword=hunter2"},
        {"push", "host=central.example dbname=intake sslmode=require"},
        {"push", "host=192.0.2.1 dbname=intake"},
        {"push", "--branch", "leeds ", Target()},
        {"push", ""},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProcessRun run = RunLogTool(folder.path(), args, PushSettings(home()));
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(CountOf(run.err, "\n"), 1u) << run.err;
        EXPECT_TRUE(run.err.starts_with("talvorin-log: push: ")) << run.err;
        for (const char* secret : {"hunter2", "hun", "ter2"}) EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
    }
    EXPECT_EQ(sql().Value("SELECT count(*) FROM intake_log"), "0");
}

// Over the network the server must be verified before a password goes to it;
// on this machine it need not. Text the server sends (here the name of a
// database it does not have, echoed) reaches the terminal without its
// control characters.
TEST_F(Push, ARemoteServerMustBeVerifiedAndServerTextIsShownVisibly)
{
    TempDir folder;
    WriteFile(folder.File("TALVORIN.DAT"), NumberedRecords(1, 2));
    const std::string how = " does not check that it is the chain's: add sslmode=verify-full sslrootcert=FILE (FILE:"
                            " the certificate of the authority that signed the server's)\n";
    struct Case {
        std::string database;
        std::string says;
    };
    const Case cases[] = {
        {"host=central.example dbname=intake sslmode=require",
         "the server central.example is reached over the network, and sslmode=require" + how},
        {"postgresql://central.example/intake", "the server central.example is reached over the network, and"
                                                " sslmode=prefer" + how},
        {"host=central.example hostaddr=127.0.0.1 dbname=intake",
         "the server central.example is reached over the network, and sslmode=prefer" + how},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.database);
        const ProcessRun run = RunLogTool(folder.path(), {"push", c.database}, PushSettings(home()));
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, "talvorin-log: push: " + c.says);
    }
    const ProcessRun local = RunLogTool(folder.path(), {"push", "--branch", "bath", "host=localhost port=1 dbname=x"},
                                        PushSettings(home()));
    EXPECT_EQ(local.exit_code, 1) << "loopback needs no TLS: it gets as far as connecting";

    const std::string hostile = "x\x1b]0;owned\x07\x1b[2J\xc2\x9b";
    const ProcessRun run = RunLogTool(folder.path(), {"push", "--branch", "bath", server().Connection(hostile)},
                                      PushSettings(home()));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x07'), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("FATAL: database \"x\\x1b]0;owned\\x07\\x1b[2J\\u009b\" does not exist"), std::string::npos)
        << run.err;
}

TEST_F(Push, ADatabaseThatRefusesIsNamedInOneLine)
{
    TempDir folder;
    const std::string log = NumberedRecords(1, 2);
    WriteFile(folder.File("TALVORIN.DAT"), log);
    const std::string latin1 = database() + "_latin1";
    sql().Run("CREATE DATABASE " + latin1 + " ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
    const std::string viewer = database() + "_viewer";
    sql().Run("CREATE ROLE " + viewer + " LOGIN PASSWORD 'looks only'");
    WriteFile(home() + "/.pgpass", "*:*:*:" + viewer + ":looks only\n");
    ASSERT_EQ(chmod((home() + "/.pgpass").c_str(), 0600), 0);

    struct Case {
        std::string database;
        std::string says;  // after "talvorin-log: NAME: "
    };
    const std::string at = " at " + server().socket_folder + ":" + server().port;
    const Case cases[] = {
        {server().Connection(latin1), latin1 + at + ": its encoding is LATIN1, and the records need UTF8"
                                                     " (CREATE DATABASE ... ENCODING 'UTF8' TEMPLATE template0)\n"},
        {server().Connection(database(), viewer),
         database() + at + ": this role may not push the branch " + ThisHost() +
             " (it is not registered; the chain's admin registers a shop with talvorin-log setup --branch NAME"
             " --role ROLE)\n"},
        {server().Connection(database() + "_none"),
         database() + "_none" + at + ": cannot connect: connection to server on socket \"" + server().socket_folder +
             "/.s.PGSQL." + server().port + "\" failed: FATAL: database \"" + database() + "_none\" does not exist\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const ProcessRun run = RunLogTool(folder.path(), {"push", c.database}, PushSettings(home()));
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "talvorin-log: " + c.says);
    }
    EXPECT_EQ(ReadFile(folder.File("TALVORIN.DAT")), log);
}

}  // namespace
}  // namespace talvorin::testing
