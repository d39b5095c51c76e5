// Counters appending to the same log at once, as separate processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "log_support.h"

namespace talvorin {
namespace {

using testing::LogFolder;
using testing::ReadFile;

constexpr int kCounters = 16;
constexpr int kRecordsEach = 25;

// Records of differing lengths, some past the 512-byte buffer, each telling
// its counter and number apart.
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
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find("\r\n", at);
        end = end == std::string::npos ? log.size() : end + 2;
        const std::string line = log.substr(at, end - at);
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
        at = end;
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

// Whether /proc/locks shows an append waiting for the lock on the log's inode.
bool AppendWaitsOnLock(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    const std::string needle = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(needle) != std::string::npos) return true;
    }
    return false;
}

bool WaitUntil(const auto& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Another append holds the log (here the test itself, with the same kind of
// lock); what happens to the one that waits for it.
enum class WhileWaiting { ReleaseTheLock, EndTheRunFromOutside };

class LockWaitTest : public ::testing::TestWithParam<WhileWaiting> {};

TEST_P(LockWaitTest, AppendWaitsForTheOtherToFinish)
{
    LogFolder folder;
    const std::string old_log = "\"1\",\"2\",\"3\",\"4\"\r\n\x1A";
    testing::WriteFile(folder.Log(), old_log);
    const int holder = open(folder.Log().c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &lock), 0);
    struct stat info{};
    ASSERT_EQ(fstat(holder, &info), 0);

    const IntakeRecord record{"12-15-92", "Customer One", "Gold ring", "75"};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(holder);
        _exit(testing::AppendCatching(record) ? 1 : 0);
    }
    const bool waits = WaitUntil([&] { return AppendWaitsOnLock(info.st_ino); });
    EXPECT_TRUE(waits) << "the append did not wait for the lock";
    // Readers that take no lock are not hindered, and nothing was written yet.
    EXPECT_EQ(ReadFile(folder.Log()), old_log) << "the append wrote while another held the log";

    if (GetParam() == WhileWaiting::ReleaseTheLock) {
        close(holder);
        const int status = WaitForChild(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(ReadFile(folder.Log()), "\"1\",\"2\",\"3\",\"4\"\r\n" + FormatIntakeRecord(record));
    } else {
        // Waiting is not the critical stretch: an end from outside is not held off.
        ASSERT_EQ(kill(child, SIGTERM), 0);
        const int status = WaitForChild(child);
        close(holder);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        EXPECT_EQ(ReadFile(folder.Log()), old_log);
    }
}

INSTANTIATE_TEST_SUITE_P(Lock, LockWaitTest,
                         ::testing::Values(WhileWaiting::ReleaseTheLock, WhileWaiting::EndTheRunFromOutside),
                         [](const auto& test) {
                             return test.param == WhileWaiting::ReleaseTheLock ? "ReleaseTheLock"
                                                                               : "EndTheRunFromOutside";
                         });

}  // namespace
}  // namespace talvorin
