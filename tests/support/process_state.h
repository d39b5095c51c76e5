// What a process a test started is doing at this moment, as /proc shows it,
// for tests that wait for a state rather than for a guessed delay.
#pragma once

#include <sys/types.h>

namespace talvorin::testing {

// Whether process `pid` waits in the kernel's queue for a lock on a file
// (fcntl with F_OFD_SETLKW or F_SETLKW).
bool WaitsForAFileLock(pid_t pid);

}  // namespace talvorin::testing
