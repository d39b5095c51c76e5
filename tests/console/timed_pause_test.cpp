// The timed pause: its tick limit, its deadline and the key it leaves waiting.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "console/pause.h"
#include "console/console.h"
#include "platform/clock.h"
#include "support/console_fakes.h"

namespace talvorin {
namespace {

using testing::MakeConsole;
using testing::RecordingDisplay;
using testing::ScriptedKeyboard;

TEST(PauseTickLimit, TicksForSeconds)
{
    // The limit is 18.2 ticks a second, rounded to the nearest whole tick: 3 seconds give 54.6, so
    // 55, and 2 give 36.4, so 36. Outside 1 to 131071 seconds the result is 0, which stands for no
    // limit.
    const struct {
        int32_t seconds;
        uint32_t ticks;
    } cases[] = {
        {1, 18}, {2, 36}, {3, 55}, {4, 73}, {5, 91}, {8, 146}, {10, 182}, {131071, 2385492},
        {0, 0}, {131072, 0}, {-1, 0}, {std::numeric_limits<int32_t>::min(), 0}, {std::numeric_limits<int32_t>::max(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(PauseTickLimit(c.seconds), c.ticks) << c.seconds;
}

TEST(PauseDeadline, LiesOnTheTickGridLimitTicksAhead)
{
    // A tick is 65536 / 1193182 s, 54925401.15 ns.
    EXPECT_EQ(TicksAt(0), 0);
    // The first tick border lies at 54925401.15 ns, so the whole nanosecond before it still
    // belongs to tick 0 and the next one to tick 1.
    EXPECT_EQ(TicksAt(54'925'401), 0);
    EXPECT_EQ(TicksAt(54'925'402), 1);
    EXPECT_EQ(TicksAt(1'000'000'000), 18);

    // The starts include both sides of a tick border and a clock value so large that multiplying
    // it by 1193182 would overflow 64 bits.
    const int64_t starts[] = {0, 1, 54'925'401, 54'925'402, 1'000'000'000, 123'456'789'012'345,
                              4'000'000'000'000'000'000};
    for (const int64_t start : starts) {
        for (const uint32_t limit : {1u, 18u, 91u, 2385492u}) {
            SCOPED_TRACE(::testing::PrintToString(start) + " +" + ::testing::PrintToString(limit));
            const int64_t deadline = PauseDeadline(start, limit);
            EXPECT_EQ(TicksAt(deadline), TicksAt(start) + limit);
            EXPECT_EQ(TicksAt(deadline - 1), TicksAt(start) + limit - 1) << "the first instant of that tick";
            const double elapsed = static_cast<double>(deadline - start);
            const double period = 65536e9 / 1193182;
            // A start can lie anywhere within its tick, so the wait may be up to one period short
            // of the full limit. With a limit of 1, starting at 54925401 leaves 1 ns. The extra
            // nanosecond on both sides allows for rounding to whole ones.
            EXPECT_GT(elapsed, (limit - 1) * period - 1);
            EXPECT_LE(elapsed, limit * period + 1);
        }
    }
    // The pause of 5 seconds: 91 ticks, between 4.943 s and 4.998 s.
    for (const int64_t start : starts) {
        const int64_t elapsed = PauseDeadline(start, 91) - start;
        EXPECT_GE(elapsed, 4'943'000'000);
        EXPECT_LE(elapsed, 4'998'300'000);
    }
}

TEST(TimedPause, HandsTheKeyboardTheDeadlineAndPresentsFirst)
{
    for (const int32_t seconds : {1, 5, 131071}) {
        ScriptedKeyboard keyboard;
        RecordingDisplay display;
        Console console = MakeConsole(&keyboard, &display);
        size_t frames_at_wait = 0;
        // Notes how many frames exist when the wait begins, which shows that the screen was
        // presented before the pause and not after it.
        keyboard.on_wait = [&] { frames_at_wait = display.frames.size(); };
        // The pause reads the clock itself somewhere between these two readings, so its deadline
        // must lie between the ones worked out from them.
        const int64_t before = MonotonicNanos();
        TimedPause(console, seconds);
        const int64_t after = MonotonicNanos();
        ASSERT_EQ(keyboard.deadlines.size(), 1u);
        const int64_t deadline = keyboard.deadlines[0];
        const uint32_t limit = PauseTickLimit(seconds);
        EXPECT_GE(deadline, PauseDeadline(before, limit));
        EXPECT_LE(deadline, PauseDeadline(after, limit));
        EXPECT_EQ(TicksAt(deadline - 1) + 1, TicksAt(deadline)) << "on the tick grid";
        EXPECT_EQ(frames_at_wait, 1u);
        EXPECT_FALSE(display.last().cursor_shown);
    }
}

TEST(TimedPause, WithoutLimitWaitsOnlyForAKey)
{
    // All three values give a tick limit of 0, and the keyboard is then handed the deadline -1,
    // meaning that only a key ends the wait.
    for (const int32_t seconds : {0, -1, 131072}) {
        ScriptedKeyboard keyboard;
        Console console = MakeConsole(&keyboard, nullptr);
        TimedPause(console, seconds);
        ASSERT_EQ(keyboard.deadlines.size(), 1u);
        EXPECT_EQ(keyboard.deadlines[0], -1) << seconds;
    }
}

TEST(TimedPause, ConsumesNoKey)
{
    // A key typed before the pause stays, and so does the one that ends it.
    ScriptedKeyboard keyboard;
    keyboard.Type("a").Later().Type("b");
    Console console = MakeConsole(&keyboard, nullptr);
    const auto before = console.screen;
    TimedPause(console, 5);
    // The counters are checked before ReadKey is called below, since those reads take the keys
    // away. Finding a and then b shows that the order was kept too.
    EXPECT_EQ(keyboard.reads, 0);
    EXPECT_EQ(keyboard.remaining(), 2u);
    EXPECT_TRUE(keyboard.KeyWaiting());
    EXPECT_EQ(keyboard.ReadKey(), Key::Character('a'));
    EXPECT_EQ(keyboard.ReadKey(), Key::Character('b'));
    EXPECT_EQ(console.screen.cells, before.cells);
}

}  // namespace
}  // namespace talvorin
