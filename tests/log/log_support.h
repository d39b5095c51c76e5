// Helpers of the intake log tests: a folder of its own for each test (the log is
// a relative name), and appends run in a forked child for what the test process
// itself may not do: act as a user that is not root, or see a file system of
// its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "log/intake_log.h"
#include "testbed/temp_dir.h"

namespace talvorin::testing {

inline constexpr char kLogName[] = "TALVORIN.DAT";

// A temp folder that is the current directory while the test runs.
struct LogFolder {
    TempDir dir;
    ScopedChdir here{dir.path()};

    std::string Log() const { return dir.File(kLogName); }
};

// The message the append ended the run with, or none when it returned.
std::optional<Message> AppendCatching(const IntakeRecord& record);

struct ChildAppend {
    std::string skip_reason;         // the child could not set itself up
    std::optional<Message> message;  // as AppendCatching
    std::optional<std::string> log;  // the log's bytes in the child's folder, when collected and present
};

// Forks; the child runs `prepare` (a non-empty answer is a reason to skip the
// test), appends `record` in its current directory and, with `collect_log`,
// sends the log's bytes back.
ChildAppend AppendInChild(const IntakeRecord& record, const std::function<std::string()>& prepare,
                          bool collect_log = false);

struct ChildAppends {
    std::string skip_reason;
    std::vector<ChildAppend> appends;  // one for each record (their skip_reason empty)
};

// The same for appends one after another in one child; `between` runs before
// each append but the first.
ChildAppends AppendsInChild(const std::vector<IntakeRecord>& records, const std::function<std::string()>& prepare,
                            const std::function<void()>& between, bool collect_log);

// Appends `record` in a forked child traced by this process and counts the
// write calls the child makes to the log file; -1 when it cannot be traced.
int LogWritesOfAppend(const IntakeRecord& record);

// The wait for a lock that does not move, made 1 s for this process (the
// environment's TALVORIN_LOCK_WAIT_MS), for tests that wait it out; the answer
// is empty on success.
inline constexpr int kShortLockWaitMs = 1000;
std::string ShortenLockWait();

// Becomes user and group 65534 (nobody); the answer is empty on success.
std::string DropRoot();

// Gives the child a file system of its own: a tmpfs with `options` mounted on
// `folder` in a private mount namespace, made the current directory.
std::string EnterPrivateTmpfs(const std::string& folder, const std::string& options);

// A disk made slow or faulty below the append (tests/support/file_faults.c);
// every fault touches the log and its folder only.
struct DiskFaults {
    int sync_delay_ms = 0;     // each sync of the log takes this much longer; -1: it never ends
    int interrupted_syncs = 0;  // the first syncs of the log fail with EINTR
    int sync_errno = 0;         // then every sync of the log fails with this
    int close_errno = 0;        // closing the log closes it, then reports this
    int folder_sync_errno = 0;  // a sync of the folder reports this
    std::string sync_note;      // a file that gets a line as each sync of the log begins
};

// The environment of a counter's process on that disk; `lock_wait_ms`, when
// given, is its wait for a lock that does not move (TALVORIN_LOCK_WAIT_MS).
std::vector<std::string> FaultyDiskEnvironment(const DiskFaults& faults, std::optional<int> lock_wait_ms = {});

// The arguments of tests/programs/append.cpp for `records`.
std::vector<std::string> AppendCommand(const std::vector<IntakeRecord>& records);

// A record whose line is `length` bytes long: from 13 (four empty answers) to
// 1033 (four of 255).
IntakeRecord RecordOfLength(size_t length);

// The record's bytes as the log must hold them, built here independently.
std::string RecordBytes(const std::string& date, const std::string& customer, const std::string& item,
                        const std::string& amount);

}  // namespace talvorin::testing
