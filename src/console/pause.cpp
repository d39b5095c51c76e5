// The timed pause: a wait on the timer tick grid that a key press ends without being taken.
#include "console/pause.h"

#include "console/console.h"
#include "console/screen_steps.h"
#include "platform/clock.h"

namespace talvorin {

namespace {

__extension__ typedef __int128 Wide;  // tick arithmetic overflows 64 bits

constexpr int32_t kLongestPause = 131071;  // seconds; above it there is no limit

}  // namespace

int64_t TicksAt(int64_t now_ns)
{
    return static_cast<int64_t>(static_cast<Wide>(now_ns) * kTickDenominator / kTickNumerator);
}

int64_t PauseDeadline(int64_t now_ns, uint32_t limit)
{
    const Wide tick = static_cast<Wide>(TicksAt(now_ns)) + limit;
    return static_cast<int64_t>((tick * kTickNumerator + kTickDenominator - 1) / kTickDenominator);
}

uint32_t PauseTickLimit(int32_t seconds)
{
    if (seconds < 1 || seconds > kLongestPause) return 0;
    const auto s = static_cast<uint32_t>(seconds);
    return 18 * s + s / 5 + (s % 5 >= 3 ? 1 : 0);
}

void TimedPause(Console& console, int32_t seconds)
{
    BeginOperation(console);
    const uint32_t limit = PauseTickLimit(seconds);
    const int64_t deadline = limit == 0 ? -1 : PauseDeadline(MonotonicNanos(), limit);
    Present(console);
    // The key that ends the pause stays queued for the next answer.
    if (console.keyboard) console.keyboard->WaitForPress(deadline);
}

}  // namespace talvorin
