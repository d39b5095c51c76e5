// Counters queueing for the log's lock on a disk whose every sync is slow
// (each a process of its own, the delay put in below the system calls): a
// queue that moves is never turned away, however long it is; a holder that
// stalls for good still has the next counter refused.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "log/log_lock.h"
#include "log_support.h"
#include "support/log_lines.h"
#include "support/process_run.h"
#include "support/process_state.h"

namespace talvorin {
namespace {

using testing::DiskFaults;
using testing::LogFolder;
using testing::ReadFile;

IntakeRecord RecordOf(int counter)
{
    const std::string tag = std::to_string(counter);
    return {"12-15-92", "Customer " + tag, "Item " + tag, tag + "0"};
}

std::vector<std::string> SortedLines(const std::string& log)
{
    std::vector<std::string> lines = testing::LogLinesOf(log);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Sixteen counters meet at once; each sync takes 200 ms, so the last in the
// queue waits about 3 s, longer than the 2 s its wait allows a lock that does
// not move. The queue moves with every record, and nobody is refused.
TEST(LockQueue, AQueueThatMovesIsNeverRefused)
{
    constexpr int kCounters = 16;
    LogFolder folder;
    DiskFaults slow;
    slow.sync_delay_ms = 200;
    const std::vector<std::string> environment = testing::FaultyDiskEnvironment(slow, 2000);

    std::vector<testing::ProcessRun> runs(kCounters);
    std::vector<std::thread> counters;
    for (int i = 0; i < kCounters; ++i) {
        counters.emplace_back([&, i] {
            runs[static_cast<size_t>(i)] =
                testing::RunProcess(testing::AppendCommand({RecordOf(i)}), environment, folder.dir.path());
        });
    }
    for (std::thread& counter : counters) counter.join();

    std::vector<std::string> expected;
    for (int i = 0; i < kCounters; ++i) {
        SCOPED_TRACE("counter " + std::to_string(i));
        EXPECT_EQ(runs[static_cast<size_t>(i)].out, "appended\n") << runs[static_cast<size_t>(i)].err;
        EXPECT_EQ(runs[static_cast<size_t>(i)].exit_code, 0);
        expected.push_back(FormatIntakeRecord(RecordOf(i)));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedLines(ReadFile(folder.Log())), expected);
}

// A counter started in `folder` that does not end by itself; killed and
// waited for at the end of the test.
class RunningCounter {
public:
    RunningCounter(const std::string& folder, const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment)
    {
        std::vector<std::string> args = argv;
        std::vector<std::string> entries = environment;
        std::vector<char*> arg_pointers;
        std::vector<char*> env_pointers;
        for (std::string& arg : args) arg_pointers.push_back(arg.data());
        for (std::string& entry : entries) env_pointers.push_back(entry.data());
        arg_pointers.push_back(nullptr);
        env_pointers.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int quiet = open("/dev/null", O_RDWR);
            if (quiet < 0 || chdir(folder.c_str()) != 0) _exit(126);
            dup2(quiet, 0);
            dup2(quiet, 1);
            execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
            _exit(127);
        }
    }
    ~RunningCounter()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    RunningCounter(const RunningCounter&) = delete;
    RunningCounter& operator=(const RunningCounter&) = delete;

    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// A counter whose sync never comes back holds the lock for good, after it has
// written its record: the next counter is refused once the queue has stood
// still for its wait, and writes nothing.
TEST(LockQueue, AHolderThatStallsForGoodHasTheNextRefused)
{
    LogFolder folder;
    const std::string old_log = testing::RecordBytes("12-14-92", "Customer Zero", "Watch", "40");
    testing::WriteFile(folder.Log(), old_log);
    DiskFaults stalled;
    stalled.sync_delay_ms = -1;
    stalled.sync_note = folder.dir.File("sync-begun");
    RunningCounter holder(folder.dir.path(), testing::AppendCommand({RecordOf(1)}),
                          testing::FaultyDiskEnvironment(stalled));
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(testing::WaitUntil([&] { return ReadFile(stalled.sync_note) == "sync\n"; })) << "the holder never synced";

    const testing::ProcessRun next = testing::RunProcess(testing::AppendCommand({RecordOf(2)}),
                                                         testing::FaultyDiskEnvironment({}, testing::kShortLockWaitMs),
                                                         folder.dir.path());
    EXPECT_EQ(next.out, "Permission denied\n") << next.err;
    EXPECT_EQ(next.exit_code, 1);
    EXPECT_EQ(ReadFile(folder.Log()), old_log + FormatIntakeRecord(RecordOf(1)));
}

// The wait is the five seconds the manual page states; the tests may shorten
// it, and nothing in the environment makes a counter wait longer.
TEST(LockQueue, TheWaitIsFiveSecondsOrShorterForTests)
{
    const struct {
        const char* setting;  // nullptr: not set
        int64_t wait_ns;
    } cases[] = {
        {nullptr, 5'000'000'000}, {"1000", 1'000'000'000}, {"1", 1'000'000},      {"5000", 5'000'000'000},
        {"5001", 5'000'000'000},  {"60000", 5'000'000'000}, {"0", 5'000'000'000}, {"-100", 5'000'000'000},
        {"2s", 5'000'000'000},    {"", 5'000'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "not set");
        if (c.setting) {
            setenv("TALVORIN_LOCK_WAIT_MS", c.setting, 1);
        } else {
            unsetenv("TALVORIN_LOCK_WAIT_MS");
        }
        EXPECT_EQ(LogLockWaitNs(), c.wait_ns);
    }
    unsetenv("TALVORIN_LOCK_WAIT_MS");
}

}  // namespace
}  // namespace talvorin
