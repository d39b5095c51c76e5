// What a process a test started is doing at this moment, as /proc shows it,
// and a wait for such a state, for tests that wait for a state rather than
// for a guessed delay.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <thread>

namespace talvorin::testing {

// Looks at `condition` every few milliseconds until it holds (true) or 20
// seconds have gone by (false): long enough for a loaded machine, and a test
// that gives up says so.
template <typename Condition>
bool WaitUntil(const Condition& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Whether process `pid` waits in the kernel's queue for a lock on a file
// (fcntl with F_OFD_SETLKW or F_SETLKW).
bool WaitsForAFileLock(pid_t pid);

}  // namespace talvorin::testing
