// The monotonic clock and sleeping on it; the wall clock.
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace talvorin {

// Joins each clock's seconds and smaller parts into one 64-bit count. A monotonic reading has no
// meaning as a date; the lock wait uses the difference between two of them.
int64_t MonotonicNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void SleepNanos(int64_t ns)
{
    if (ns <= 0) return;
    timespec left{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    // nanosleep puts the time still to sleep back into left, so a signal neither shortens the
    // pause nor starts it afresh.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

int64_t WallClockMillis()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace talvorin
