// The timer tick of the timed pause: 65536 / 1193182 s, counted on the
// monotonic clock from its origin, so that ticks fall on a fixed grid.
#pragma once

#include <cstdint>

namespace talvorin {

constexpr int64_t kTickNumerator = 65536LL * 1'000'000'000LL;  // tick period in ns, times kTickDenominator
constexpr int64_t kTickDenominator = 1193182;

// Ticks that have come by `now_ns`.
int64_t TicksAt(int64_t now_ns);

// The first instant (ns) at which the `limit`-th tick after `now_ns` has come.
int64_t PauseDeadline(int64_t now_ns, uint32_t limit);

}  // namespace talvorin
