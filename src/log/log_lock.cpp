// Waiting for the intake log's lock while the queue in front of it moves.
#include "log/log_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/signals.h"

namespace talvorin {

namespace {

// How often a waiter looks at the queue.
constexpr int64_t kLookEveryNs = 100'000'000;

// What shows the queue moving: the log written (its length or its change
// time), or the lock gone over to another holder.
struct QueueState {
    int64_t length = 0;
    int64_t changed_ns = 0;
    LockHolder holder;
    bool operator==(const QueueState&) const = default;
};

QueueState LookAtQueue(int fd, LockKind kind)
{
    QueueState state;
    FileFacts facts;
    if (FactsOfFile(fd, facts) == 0) {
        state.length = facts.length;
        state.changed_ns = facts.changed_ns;
    }
    FindLockHolder(fd, kind, state.holder);
    return state;
}

}  // namespace

int64_t LogLockWaitNs()
{
    const char* setting = std::getenv("TALVORIN_LOCK_WAIT_MS");
    if (setting == nullptr) return kLogLockWaitNs;
    char* end = nullptr;
    const long ms = std::strtol(setting, &end, 10);
    // Never longer than the shipped wait: a counter is not kept waiting for good.
    if (end == setting || *end != '\0' || ms < 1 || ms > kLogLockWaitNs / 1'000'000) return kLogLockWaitNs;
    return static_cast<int64_t>(ms) * 1'000'000;
}

int WaitForLogLock(int fd, LockKind kind)
{
    // Free, or a file system without locks: no queue to wait in.
    if (const int error = TryLockWholeFile(fd, kind); error != EAGAIN) return error;

    const int64_t patience = LogLockWaitNs();
    TimerTicks ticks(std::min(kLookEveryNs, patience / 4));
    if (ticks.error() != 0) return ticks.error();
    QueueState seen = LookAtQueue(fd, kind);
    int64_t moved_at = MonotonicNanos();
    for (;;) {
        const int error = WaitForWholeFileLock(fd, kind);
        if (error != EINTR) return error;
        const QueueState now = LookAtQueue(fd, kind);
        if (now != seen) {
            seen = now;
            moved_at = MonotonicNanos();
        } else if (MonotonicNanos() - moved_at >= patience) {
            return EAGAIN;
        }
    }
}

}  // namespace talvorin
