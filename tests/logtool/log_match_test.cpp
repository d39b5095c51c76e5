// Which log a log file is: the rules that tell a log that goes on (renamed,
// copied) from a new one (rotated) and from a changed one (edited in place or
// written anew by an editor), also on a file system that keeps no birth time.
#include <gtest/gtest.h>

#include "central/log_match.h"
#include "support/intake_session.h"

namespace talvorin::testing {
namespace {

const std::string kR1 = IntakeRecord({"12-15-92", "One", "Ring", "75"});
const std::string kR2 = IntakeRecord({"12-16-92", "Two", "Watch", "20"});
const std::string kNew = IntakeRecord({"01-02-93", "Three", "Drill", "5"});
const std::string kOld1 = IntakeRecord({"01-01-90", "Older", "Chain", "9"});
const std::string kOld2 = IntakeRecord({"01-02-90", "Older", "Saw", "8"});
const std::string kName = "/srv/counter/TALVORIN.DAT";

// The log pushed last from kName (first), and an older one pushed from there before it.
std::vector<SentLog> Known()
{
    SentLog last;
    last.id = 2;
    last.first_record = kR1;
    last.second_record = kR2;
    last.file_name = kName;
    last.file_key = "counter 2049:12 1700000000";
    SentLog older;
    older.id = 1;
    older.first_record = kOld1;
    older.second_record = kOld2;
    older.file_name = kName;
    older.file_key = "counter 2049:11 1600000000";
    return {last, older};
}

struct Case {
    const char* name;
    std::optional<std::string> first;
    std::optional<std::string> second;
    std::string file_name;
    std::string file_key;
    LogMatch match;
    int64_t log;  // the id of the log it is taken for, 0 for none
};

TEST(MatchLog, GoesOnWhereTheSameLogWasLeftAndRefusesAChangedOne)
{
    const std::string same = "counter 2049:12 1700000000";
    const std::string other = "counter 2049:99 1800000000";
    const std::string edited = IntakeRecord({"12-15-92", "One", "Ring", "76"});
    const Case cases[] = {
        {"the same file", kR1, kR2, kName, same, LogMatch::Known, 2},
        {"the file renamed", kR1, kR2, "/srv/counter/TALVORIN.001", same, LogMatch::Known, 2},
        {"a copy elsewhere", kR1, kR2, "/media/stick/OLD.DAT", other, LogMatch::Known, 2},
        {"the older log again", kOld1, kOld2, "/srv/counter/TALVORIN.000", "counter 2049:11 1600000000",
         LogMatch::Known, 1},
        {"a new log at the name", kNew, std::nullopt, kName, other, LogMatch::New, 0},
        {"a new empty log at the name", std::nullopt, std::nullopt, kName, other, LogMatch::New, 0},
        {"the file's first record edited", edited, kR2, kName, same, LogMatch::FileChanged, 2},
        {"the file emptied", std::nullopt, std::nullopt, kName, same, LogMatch::FileChanged, 2},
        {"the file filled with the older log", kOld1, kOld2, kName, same, LogMatch::FileChanged, 2},
        {"written anew, first record edited", edited, kR2, kName, other, LogMatch::HeadChanged, 2},
        {"written anew, first record removed", kR2, std::nullopt, kName, other, LogMatch::HeadChanged, 2},
        {"written anew, one put before", kNew, kR1, kName, other, LogMatch::HeadChanged, 2},
        {"no birth time: the same log", kR1, kR2, kName, "", LogMatch::Known, 2},
        {"no birth time: first record edited", edited, kR2, kName, "", LogMatch::HeadChanged, 2},
        {"no birth time: a new log", kNew, std::nullopt, kName, "", LogMatch::New, 0},
        {"a new log that begins with the same record", kR1, kNew, kName, other, LogMatch::New, 0},
        {"no birth time: begins with the same record only", kR1, kNew, kName, "", LogMatch::New, 0},
        {"another file of that one record so far", kR1, std::nullopt, kName, other, LogMatch::Waits, 2},
        {"the same file, its second record edited", kR1, kNew, kName, same, LogMatch::Known, 2},
    };
    const std::vector<SentLog> known = Known();
    std::vector<SentLog> known_without_keys = known;  // pushed from a file system without birth times
    known_without_keys[0].file_key = "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LogHead head{c.first, c.second, c.file_name, c.file_key};
        const MatchedLog identity = MatchLog(head, c.file_key.empty() ? known_without_keys : known);
        EXPECT_EQ(identity.match, c.match);
        EXPECT_EQ(identity.log != nullptr ? identity.log->id : 0, c.log);
    }
}

}  // namespace
}  // namespace talvorin::testing
