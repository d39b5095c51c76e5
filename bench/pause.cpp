// CPU time a 5-second wait for a key costs on an idle pseudo-terminal: the
// keyboard's WaitForPress alone, and the console's TimedPause(5) over it.
// Both should sleep in poll the whole time (close to 0 ms of CPU).
#include <benchmark/benchmark.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>

#include "console/console.h"
#include "platform/clock.h"
#include "terminal/terminal_keyboard.h"
#include "platform/signals.h"

namespace talvorin {
namespace {

constexpr int64_t kFiveSeconds = 5'000'000'000;

int64_t ProcessCpuNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A display that shows nothing: the pause's own cost is what is measured.
class NoDisplay : public Display {
public:
    void Show(const DisplayFrame&) override {}
    void Bell() override {}
    void WriteOutput(const uint8_t*, size_t) override {}
    void Adopt(const DisplayFrame&) override {}
};

// An idle pseudo-terminal in raw mode with the keyboard on its slave side.
struct IdleTerminal {
    int master = -1;
    int slave = -1;

    IdleTerminal()
    {
        InstallSignalHandlers();
        setenv("TERM", "xterm-256color", 1);
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
        termios modes{};
        tcgetattr(slave, &modes);
        cfmakeraw(&modes);
        tcsetattr(slave, TCSANOW, &modes);
    }
    ~IdleTerminal()
    {
        close(master);
        close(slave);
    }
};

void Measure(benchmark::State& state, const std::function<void()>& wait)
{
    int64_t cpu = 0;
    int64_t wall = 0;
    for (auto _ : state) {
        const int64_t cpu_start = ProcessCpuNanos();
        const int64_t wall_start = MonotonicNanos();
        wait();
        wall += MonotonicNanos() - wall_start;
        cpu += ProcessCpuNanos() - cpu_start;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = static_cast<double>(cpu) / 1e6 / n;
    state.counters["wall_s"] = static_cast<double>(wall) / 1e9 / n;
}

void BM_WaitForPressFiveSeconds(benchmark::State& state)
{
    IdleTerminal terminal;
    TerminalKeyboard keyboard(terminal.slave, true, -1, nullptr);
    Measure(state, [&] { keyboard.WaitForPress(MonotonicNanos() + kFiveSeconds); });
}

void BM_TimedPauseFive(benchmark::State& state)
{
    IdleTerminal terminal;
    TerminalKeyboard keyboard(terminal.slave, true, -1, nullptr);
    NoDisplay display;
    Console console;
    console.display = &display;
    console.keyboard = &keyboard;
    StartConsole(console, 1, 1);
    Measure(state, [&] { TimedPause(console, 5); });
}

BENCHMARK(BM_WaitForPressFiveSeconds)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TimedPauseFive)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace talvorin

BENCHMARK_MAIN();
