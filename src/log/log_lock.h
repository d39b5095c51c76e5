// The lock on the intake log: an append holds it while it finds the end of the
// text and writes its record, a reader takes it to find where the text ends.
// Whoever waits for it waits in the kernel's queue as long as the queue moves.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace talvorin {

// How long a wait for the lock goes on while the queue does not move (the log
// does not change and the lock stays with the same holder). Another counter's
// append holds it for milliseconds, or as long as a slow disk takes to sync,
// and changes the log meanwhile; a lock held this long with nothing changing
// is another program's, and the waiting one gives up.
constexpr int64_t kLogLockWaitNs = 5'000'000'000;

// kLogLockWaitNs, or a shorter wait that the environment's
// TALVORIN_LOCK_WAIT_MS sets for tests (1 to 5000 ms).
int64_t LogLockWaitNs();

// Takes the lock of `kind` on the log open at `fd`: Exclusive for an append,
// Shared for a reader. EAGAIN once the queue has not moved for LogLockWaitNs();
// the system's errno when it refuses the lock itself (ENOLCK where the file
// system has no byte-range locks).
int WaitForLogLock(int fd, LockKind kind);

}  // namespace talvorin
