// Appending records to real logs: where the record goes, byte for byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "log_support.h"

namespace talvorin {
namespace {

using namespace std::string_literals;
using testing::LogFolder;
using testing::ReadFile;
using testing::RecordBytes;
using testing::RecordOfLength;
using testing::WriteFile;

const IntakeRecord kShort{"1", "2", "3", "4"};
const std::string kShortBytes = "\"1\",\"2\",\"3\",\"4\"\r\n";  // 17 bytes

std::string Marks(size_t count) { return std::string(count, '\x1A'); }

std::string BytesOf(const IntakeRecord& record)
{
    return RecordBytes(record.date, record.customer, record.item, record.amount);
}

// `log` with `record` written over it from `at` on; what lies beyond stays.
std::string Overlay(const std::string& log, size_t at, const std::string& record)
{
    std::string out = log.substr(0, at) + record;
    if (at + record.size() < log.size()) out += log.substr(at + record.size());
    return out;
}

struct AppendCase {
    const char* name;
    std::optional<std::string> log;  // none: no log in the folder
    IntakeRecord record;
    std::string expected;
};

void PrintTo(const AppendCase& c, std::ostream* out) { *out << (c.name ? c.name : "long record"); }

std::vector<AppendCase> AppendCases()
{
    const std::string tail128 = "\x1A" + std::string(127, 'y');
    const std::string long_run = "AB\r\n" + Marks(600);
    std::vector<AppendCase> cases = {
        {"NoLog", std::nullopt, kShort, kShortBytes},
        {"EmptyLog", "", kShort, kShortBytes},
        {"Example", "", {"12-15-92", "Customer One", "Gold ring", "75"},
         "\"12-15-92\",\"Customer One\",\"Gold ring\",\"75\"\r\n"},
        {"CommaAndQuoteInFields", "", {"12-15-92", "One, Customer", "12\" TV", "75"},
         "\"12-15-92\",\"One, Customer\",\"12\" TV\",\"75\"\r\n"},
        {"EndMarkInAnswerLeftOut", "", {"12\x1A", "x", "y", "z"}, "\"12\",\"x\",\"y\",\"z\"\r\n"},
        {"AfterLastLine", "\"a\",\"b\",\"c\",\"d\"\r\n", kShort, "\"a\",\"b\",\"c\",\"d\"\r\n" + kShortBytes},
        {"MarkAtEndReplaced", "AB\r\n\x1A", kShort, "AB\r\n" + kShortBytes},
        {"RunOfMarksStaysBehind", "AB\r\n" + Marks(20), kShort, "AB\r\n" + kShortBytes + Marks(3)},
        {"RunLongerThanSearch", long_run, kShort, Overlay(long_run, long_run.size() - 128, "\r\n" + kShortBytes)},
        {"MarkExactly128FromEnd", std::string(48, 'x') + "\r\n" + tail128, kShort,
         std::string(48, 'x') + "\r\n" + kShortBytes + std::string(111, 'y')},
        {"Mark129FromEndNotFound", "\x1A" + std::string(126, 'y') + "\r\n", kShort,
         "\x1A" + std::string(126, 'y') + "\r\n" + kShortBytes},
        {"Log128StartingWithMark", tail128, kShort, kShortBytes + std::string(111, 'y')},
        {"OnlyFirstMarkCounts", "AB\r\n\x1A" "CD\x1A", kShort, "AB\r\n" + kShortBytes},
        // A text that does not end with CR LF (a record cut short, a hand-edited
        // log) has its line end completed first, so that the new record stands
        // alone and no empty line comes between.
        {"LastLineWithoutLineEnd", "\"a\",\"b\",\"c\",\"d\"", kShort, "\"a\",\"b\",\"c\",\"d\"\r\n" + kShortBytes},
        {"RecordCutAfterItsCr", "\"a\",\"b\",\"c\",\"d\"\r", kShort, "\"a\",\"b\",\"c\",\"d\"\r\n" + kShortBytes},
        {"LineEndedByAUnixEditor", "\"a\",\"b\",\"c\",\"d\"\n", kShort, "\"a\",\"b\",\"c\",\"d\"\n" + kShortBytes},
        {"LoneLfLog", "\n", kShort, "\n" + kShortBytes},
        {"LoneCrLog", "\r", kShort, "\r\n" + kShortBytes},
        {"CrBeforeAMark", "AB\r\n\"cut\r\x1A", kShort, "AB\r\n\"cut\r\n" + kShortBytes},
        {"LfBeforeAMarkAtTheSearchStart", std::string(199, 'x') + "\n\x1A" + std::string(127, 'y'), kShort,
         std::string(199, 'x') + "\n" + kShortBytes + std::string(111, 'y')},
        {"OneByteLog", "\"", kShort, "\"\r\n" + kShortBytes},
        {"CutLineBeforeAMark", "AB\r\n\"12-1\x1A\x1A", kShort, "AB\r\n\"12-1\r\n" + kShortBytes},
        {"MarkRightAfterTheSearchStart", std::string(200, 'x') + "\x1A" + std::string(127, 'y'), kShort,
         std::string(200, 'x') + "\r\n" + kShortBytes + std::string(109, 'y')},
        {"Log129OnlyMarkFirst", "\x1A" + std::string(128, 'y'), kShort,
         "\x1A" + std::string(128, 'y') + "\r\n" + kShortBytes},
    };
    // Long records written over a mark, up to the longest four answers give.
    for (const size_t length : {size_t{512}, size_t{513}, size_t{1024}, size_t{1025}, size_t{1033}}) {
        const IntakeRecord record = RecordOfLength(length);
        cases.push_back({nullptr, "AB\r\n\x1A", record, "AB\r\n" + BytesOf(record)});
    }
    return cases;
}

class AppendIntakeRecordTest : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendIntakeRecordTest, LeavesTheLogBytes)
{
    const AppendCase& c = GetParam();
    LogFolder folder;
    if (c.log) WriteFile(folder.Log(), *c.log);
    ASSERT_EQ(testing::AppendCatching(c.record), std::nullopt);
    EXPECT_EQ(ReadFile(folder.Log()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Logs, AppendIntakeRecordTest, ::testing::ValuesIn(AppendCases()), [](const auto& test) {
    return test.param.name ? std::string(test.param.name)
                           : "RecordOf" + std::to_string(FormatIntakeRecord(test.param.record).size()) + "Bytes";
});

TEST(AppendIntakeRecord, AppendsInOrderEachAtTheEndOfTheLastOnesText)
{
    LogFolder folder;
    WriteFile(folder.Log(), "\"0\",\"0\",\"0\",\"0\"\r\n\x1A\x1A");
    const IntakeRecord first{"12-15-92", "Customer\x1AOne", "\x1A", "75"};  // would cut the log if kept
    const IntakeRecord second = RecordOfLength(700);
    const IntakeRecord third{"12-16-92", "Customer Two", "Watch", "40"};
    for (const IntakeRecord* record : {&first, &second, &third})
        ASSERT_EQ(testing::AppendCatching(*record), std::nullopt);
    EXPECT_EQ(ReadFile(folder.Log()), "\"0\",\"0\",\"0\",\"0\"\r\n"
                                      "\"12-15-92\",\"CustomerOne\",\"\",\"75\"\r\n" +
                                          BytesOf(second) + "\"12-16-92\",\"Customer Two\",\"Watch\",\"40\"\r\n");
}

// However long the record, it goes to the file in one write: an end at any
// moment leaves either none of it or all of it, never a piece of a line.
TEST(AppendIntakeRecord, WritesEachRecordInOneWrite)
{
    const struct {
        const char* log;
        size_t length;
        const char* text_before;  // what stands before the record afterwards
    } cases[] = {
        {"", 13, ""}, {"", 512, ""}, {"", 513, ""}, {"AB\r\n\x1A", 1033, "AB\r\n"}, {"\"cut", 1033, "\"cut\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " bytes after a log of " + std::to_string(std::strlen(c.log)));
        LogFolder folder;
        WriteFile(folder.Log(), c.log);
        const IntakeRecord record = RecordOfLength(c.length);
        EXPECT_EQ(testing::LogWritesOfAppend(record), 1);
        EXPECT_EQ(ReadFile(folder.Log()), c.text_before + BytesOf(record));
    }
}

// TALVORIN.DAT as a link to a log not made yet, in a folder that is there: the
// log is made at the link's end, as appending with >> does; the link stays.
TEST(AppendIntakeRecord, LinkToALogNotYetMadeGetsItMade)
{
    LogFolder folder;
    ASSERT_EQ(mkdir(folder.dir.File("logs").c_str(), 0755), 0);
    ASSERT_EQ(symlink("logs/intake.dat", folder.Log().c_str()), 0);
    ASSERT_EQ(testing::AppendCatching(kShort), std::nullopt);
    ASSERT_EQ(testing::AppendCatching(kShort), std::nullopt);
    EXPECT_EQ(ReadFile(folder.dir.File("logs/intake.dat")), kShortBytes + kShortBytes);
    struct stat info{};
    ASSERT_EQ(lstat(folder.Log().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// A new log holds customers' names: read and write for its owner and its
// group (counters that share one), none for other accounts, narrowed further
// by the umask. A log there already keeps the rights it has.
TEST(AppendIntakeRecord, ANewLogIsPrivateAndAnOldOneKeepsItsRights)
{
    const struct {
        mode_t umask;
        std::optional<mode_t> old_log;  // none: the append makes the log
        mode_t rights;
    } cases[] = {
        {022, std::nullopt, 0640}, {002, std::nullopt, 0660}, {077, std::nullopt, 0600}, {0, std::nullopt, 0660},
        {077, 0644, 0644},         {022, 0666, 0666},
    };
    for (const auto& c : cases) {
        std::ostringstream what;
        what << std::oct << "umask " << c.umask << (c.old_log ? ", a log there" : "");
        SCOPED_TRACE(what.str());
        LogFolder folder;
        if (c.old_log) {
            WriteFile(folder.Log(), kShortBytes);
            ASSERT_EQ(chmod(folder.Log().c_str(), *c.old_log), 0);
        }
        const mode_t mask = umask(c.umask);
        const auto result = testing::AppendCatching(kShort);
        umask(mask);
        ASSERT_EQ(result, std::nullopt);
        struct stat info{};
        ASSERT_EQ(lstat(folder.Log().c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, c.rights) << std::oct << (info.st_mode & 0777);
    }
}

// Logs past 4 GiB, sparse so that they take no room on the disk.
struct LargeCase {
    const char* name;
    int64_t length;
    std::optional<int64_t> mark;  // offset of an end mark, if any
    int64_t expected_at;
};

void PrintTo(const LargeCase& c, std::ostream* out) { *out << c.name; }

constexpr int64_t k4GiB = int64_t{1} << 32;

const LargeCase kLargeCases[] = {
    {"RecordAtTheEnd", k4GiB + 10, std::nullopt, k4GiB + 10},
    {"RecordOverAMarkPast4GiB", k4GiB + 10, k4GiB + 3, k4GiB + 3},
    {"MarkJustBelow4GiB", k4GiB + 10, k4GiB - 5, k4GiB - 5},
};

class LargeLogTest : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeLogTest, GetsTheRecordAtTheEndOfItsText)
{
    const LargeCase& c = GetParam();
    LogFolder folder;
    {
        const int fd = open(folder.Log().c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, c.length), 0);
        if (c.mark) {
            ASSERT_EQ(pwrite(fd, "\x1A", 1, *c.mark), 1);
        }
        // The text ends its last line.
        ASSERT_EQ(pwrite(fd, "\r\n", 2, c.expected_at - 2), 2);
        close(fd);
    }
    ASSERT_EQ(testing::AppendCatching(kShort), std::nullopt);

    const int64_t record_end = c.expected_at + static_cast<int64_t>(kShortBytes.size());
    const int64_t new_length = record_end > c.length ? record_end : c.length;
    struct stat info{};
    ASSERT_EQ(stat(folder.Log().c_str(), &info), 0);
    EXPECT_EQ(info.st_size, new_length);

    // The bytes around the record: the line end before it, the record, zeros after it.
    const int64_t from = c.expected_at - 4;
    std::string around(static_cast<size_t>(new_length - from), '?');
    const int fd = open(folder.Log().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pread(fd, around.data(), around.size(), from), static_cast<ssize_t>(around.size()));
    close(fd);
    EXPECT_EQ(around, std::string(2, '\0') + "\r\n" + kShortBytes + std::string(static_cast<size_t>(new_length - record_end), '\0'));
}

INSTANTIATE_TEST_SUITE_P(Past4GiB, LargeLogTest, ::testing::ValuesIn(kLargeCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace talvorin
