// Monotonic clock for the timed pause and the short delays.
#pragma once

#include <cstdint>

namespace talvorin {

int64_t MonotonicNanos();
void SleepNanos(int64_t ns);

}  // namespace talvorin
