// Monotonic clock for the timed pause and the short delays; the wall clock for
// what is stamped with the time of day.
#pragma once

#include <cstdint>

namespace talvorin {

int64_t MonotonicNanos();
void SleepNanos(int64_t ns);

// Milliseconds since 1970-01-01 UTC.
int64_t WallClockMillis();

}  // namespace talvorin
