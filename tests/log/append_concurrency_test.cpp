// Counters appending to the same log at once, as separate processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "log_support.h"
#include "support/log_lines.h"
#include "platform/signals.h"
#include "support/lock_holder.h"
#include "support/process_state.h"

namespace talvorin {
namespace {

using testing::LogFolder;
using testing::ReadFile;

constexpr int kCounters = 16;
constexpr int kRecordsEach = 25;

// Records of differing lengths, each telling its counter and number apart.
IntakeRecord RecordOf(int counter, int number)
{
    const std::string tag = std::to_string(counter) + "-" + std::to_string(number);
    return {"D" + tag, "C" + tag, std::string(static_cast<size_t>((counter * 37 + number * 53) % 255), 'i'),
            "A" + tag};
}

int WaitForChild(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST(ConcurrentAppend, ManyProcessesLoseNoRecord)
{
    LogFolder folder;  // no log yet: the counters also race to create it
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t children[kCounters];
    for (int counter = 0; counter < kCounters; ++counter) {
        children[counter] = fork();
        ASSERT_GE(children[counter], 0);
        if (children[counter] == 0) {
            close(gate[1]);
            char byte;
            while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            for (int number = 0; number < kRecordsEach; ++number) {
                if (testing::AppendCatching(RecordOf(counter, number))) _exit(1);
            }
            _exit(0);
        }
    }
    close(gate[0]);
    close(gate[1]);  // opens the gate for all at once
    for (const pid_t child : children) {
        const int status = WaitForChild(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a counter's append failed";
    }

    // Every record whole and exactly once; each counter's in its own order.
    std::map<std::string, int> outstanding;  // each record, and how often it is still to be found
    size_t expected_bytes = 0;
    for (int counter = 0; counter < kCounters; ++counter) {
        for (int number = 0; number < kRecordsEach; ++number) {
            const std::string bytes = FormatIntakeRecord(RecordOf(counter, number));
            ++outstanding[bytes];
            expected_bytes += bytes.size();
        }
    }
    const std::string log = ReadFile(folder.Log());
    EXPECT_EQ(log.size(), expected_bytes);
    int last_number[kCounters];
    std::fill(std::begin(last_number), std::end(last_number), -1);
    int torn = 0;
    std::string first_torn;
    for (const std::string& line : testing::LogLinesOf(log)) {
        const auto known = outstanding.find(line);
        if (known == outstanding.end()) {
            if (torn++ == 0) first_torn = line;
        } else {
            --known->second;
            int counter = -1, number = -1;
            std::sscanf(line.c_str(), "\"D%d-%d\"", &counter, &number);
            EXPECT_GT(number, last_number[counter]) << "counter " << counter << " out of order";
            last_number[counter] = number;
        }
    }
    int missing = 0, doubled = 0;
    for (const auto& [line, left] : outstanding) {
        if (left > 0) missing += left;
        if (left < 0) doubled -= left;
    }
    EXPECT_EQ(torn, 0) << "first torn line: " << first_torn.substr(0, 80);
    EXPECT_EQ(missing, 0) << "records lost";
    EXPECT_EQ(doubled, 0) << "records written twice";
}

// An append of `record` in a child, with the program's own signal handlers or
// the defaults; it exits 0 when the append returned.
pid_t AppendMeanwhile(const IntakeRecord& record, bool program_handlers = false)
{
    const pid_t child = fork();
    if (child == 0) {
        if (program_handlers) InstallSignalHandlers();
        _exit(testing::AppendCatching(record) ? 1 : 0);
    }
    return child;
}

// Another append holds the log (here a process of the test's, with the same
// kind of lock); what happens to the one that waits for it: the lock is let go, or a
// signal from outside comes (0: none).
struct WhileWaiting {
    const char* name;
    int signal;
    bool program_handlers;
};

void PrintTo(const WhileWaiting& c, std::ostream* out) { *out << c.name; }

const WhileWaiting kWhileWaiting[] = {
    {"ReleaseTheLock", 0, false},
    // Waiting is not the critical stretch: an end from outside is not held off,
    // SIGALRM (which the wait's own timer sends too) no more than the others.
    {"EndTheRunFromOutside", SIGTERM, true},
    {"AlarmFromOutsideToTheProgram", SIGALRM, true},
    {"AlarmFromOutsideAtItsDefault", SIGALRM, false},
};

class LockWaitTest : public ::testing::TestWithParam<WhileWaiting> {};

TEST_P(LockWaitTest, AppendWaitsForTheOtherToFinish)
{
    const WhileWaiting& c = GetParam();
    LogFolder folder;
    const std::string old_log = "\"1\",\"2\",\"3\",\"4\"\r\n\x1A";
    testing::WriteFile(folder.Log(), old_log);
    testing::LockHolder holder(folder.Log(), {.command = F_OFD_SETLK});
    ASSERT_TRUE(holder.held());

    const IntakeRecord record{"12-15-92", "Customer One", "Gold ring", "75"};
    const pid_t child = AppendMeanwhile(record, c.program_handlers);
    ASSERT_GE(child, 0);
    const bool waits = testing::WaitUntil([&] { return testing::WaitsForAFileLock(child); });
    EXPECT_TRUE(waits) << "the append did not wait for the lock";
    // Readers that take no lock are not hindered, and nothing was written yet.
    EXPECT_EQ(ReadFile(folder.Log()), old_log) << "the append wrote while another held the log";

    if (c.signal == 0) {
        holder.Release();
        const int status = WaitForChild(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(ReadFile(folder.Log()), "\"1\",\"2\",\"3\",\"4\"\r\n" + FormatIntakeRecord(record));
    } else {
        ASSERT_EQ(kill(child, c.signal), 0);
        const int status = WaitForChild(child);
        holder.Release();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
        EXPECT_EQ(ReadFile(folder.Log()), old_log);
    }
}

INSTANTIATE_TEST_SUITE_P(Lock, LockWaitTest, ::testing::ValuesIn(kWhileWaiting),
                         [](const auto& test) { return std::string(test.param.name); });

// Another program's lock on the log, of any kind and on any part of it, held
// for longer than an append of ours takes: the append waits a while (here the
// shorter wait the tests may set), then gives up with "Permission denied" and
// leaves the log as it was.
TEST(ForeignLock, EndsTheAppendWithPermissionDenied)
{
    struct Case {
        const char* what;
        short type;
        off_t start;
        off_t length;
    };
    const Case cases[] = {
        {"a read lock on the whole log", F_RDLCK, 0, 0},
        {"a write lock on its last byte", F_WRLCK, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogFolder folder;
        const std::string old_log = "\"1\",\"2\",\"3\",\"4\"\r\n";
        testing::WriteFile(folder.Log(), old_log);
        // The holder is another process, with a lock of the kind other programs take.
        testing::LockHolder holder(testing::kLogName,
                                   {.type = c.type, .whence = static_cast<short>(c.start < 0 ? SEEK_END : SEEK_SET), .start = c.start,
                                    .length = c.length});
        ASSERT_TRUE(holder.held()) << "the holder could not take its lock";

        const testing::ChildAppend result = testing::AppendInChild({"12-15-92", "Customer One", "Gold ring", "75"},
                                                                   testing::ShortenLockWait);
        holder.Release();
        EXPECT_EQ(result.message, Message::PermissionDenied);
        EXPECT_EQ(ReadFile(folder.Log()), old_log);
    }
}

// A log renamed while the append waits for the lock (a backup taken, or the log
// rotated): the record goes to the log of that name once the lock is held,
// and the renamed file keeps what it had.
TEST(LockWaitRename, RecordGoesToTheLogOfTheName)
{
    struct Case {
        const char* what;
        std::optional<std::string> new_log;  // put in the old one's place, if any
    };
    const Case cases[] = {
        {"renamed away: a new log is made", std::nullopt},
        {"rotated: a new log stands in its place", "\"5\",\"6\",\"7\",\"8\"\r\n"},
    };
    const IntakeRecord record{"12-15-92", "Customer One", "Gold ring", "75"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogFolder folder;
        const std::string old_log = "\"1\",\"2\",\"3\",\"4\"\r\n";
        testing::WriteFile(folder.Log(), old_log);
        testing::LockHolder holder(folder.Log(), {.command = F_OFD_SETLK});
        ASSERT_TRUE(holder.held());
        const pid_t child = AppendMeanwhile(record);
        ASSERT_GE(child, 0);
        EXPECT_TRUE(testing::WaitUntil([&] { return testing::WaitsForAFileLock(child); })) << "the append did not wait for the lock";
        const std::string backup = folder.dir.File("TALVORIN.BAK");
        ASSERT_EQ(rename(folder.Log().c_str(), backup.c_str()), 0);
        if (c.new_log) testing::WriteFile(folder.Log(), *c.new_log);
        holder.Release();

        const int status = WaitForChild(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(ReadFile(backup), old_log);
        EXPECT_EQ(ReadFile(folder.Log()), c.new_log.value_or("") + FormatIntakeRecord(record));
    }
}

}  // namespace
}  // namespace talvorin
