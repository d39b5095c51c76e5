// The timed pause on an idle pseudo-terminal: the CPU time a 5-second wait for
// a key costs (the keyboard's WaitForPress alone, and the console's
// TimedPause(5) over it; both should sleep the whole time, close to 0 ms of
// CPU), and the length of many TimedPause(5) against its window of 90 to 91
// timer ticks.
#include <benchmark/benchmark.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/pause.h"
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
    IdleTerminal(const IdleTerminal&) = delete;
    IdleTerminal& operator=(const IdleTerminal&) = delete;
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

// The console as the program has it, its keyboard on `terminal`.
struct PauseConsole {
    TerminalKeyboard keyboard;
    NoDisplay display;
    Console console;

    explicit PauseConsole(const IdleTerminal& terminal) : keyboard(terminal.slave, true, -1, nullptr)
    {
        console.display = &display;
        console.keyboard = &keyboard;
        StartConsole(console, 1, 1);
    }
};

void BM_TimedPauseFive(benchmark::State& state)
{
    IdleTerminal terminal;
    PauseConsole pausing(terminal);
    Measure(state, [&] { TimedPause(pausing.console, 5); });
}

// One pause of 5 seconds ends on the 91st tick after its start: between 90 and
// 91 tick periods later, 4.943 s to 4.998 s.
constexpr double kTickSeconds = static_cast<double>(kTickNumerator) / kTickDenominator / 1e9;
constexpr double kShortestPause = 90 * kTickSeconds;
constexpr double kLongestPause = 91 * kTickSeconds;
constexpr int kPauseThreads = 8;
constexpr int kPausesPerThread = 6;

// The lengths of `count` pauses one after another, each started at a random
// point of the tick period, so that the starts cover the whole window.
std::vector<double> PauseLengths(const IdleTerminal& terminal, int count, unsigned seed)
{
    PauseConsole pausing(terminal);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> phase(0, static_cast<int64_t>(kTickSeconds * 1e9));
    std::vector<double> lengths;
    for (int i = 0; i < count; ++i) {
        SleepNanos(phase(random));
        const int64_t start = MonotonicNanos();
        TimedPause(pausing.console, 5);
        lengths.push_back(static_cast<double>(MonotonicNanos() - start) / 1e9);
    }
    return lengths;
}

// Many pauses, several at a time: the shortest and longest against the
// window, and how many ended outside it (the goal is none).
void BM_TimedPauseWindow(benchmark::State& state)
{
    std::vector<double> lengths;
    for (auto _ : state) {
        // The terminals are made here: making one sets the environment.
        std::vector<IdleTerminal> terminals(kPauseThreads);
        std::vector<std::vector<double>> each(kPauseThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kPauseThreads; ++t) {
            threads.emplace_back([&terminals, &each, t] {
                each[t] = PauseLengths(terminals[t], kPausesPerThread, 1000 + static_cast<unsigned>(t));
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (const auto& some : each) lengths.insert(lengths.end(), some.begin(), some.end());
    }
    const auto [shortest, longest] = std::minmax_element(lengths.begin(), lengths.end());
    const auto outside = std::count_if(lengths.begin(), lengths.end(),
                                       [](double s) { return s < kShortestPause || s > kLongestPause; });
    state.counters["pauses"] = static_cast<double>(lengths.size());
    state.counters["window_from_s"] = kShortestPause;
    state.counters["window_to_s"] = kLongestPause;
    state.counters["shortest_s"] = *shortest;
    state.counters["longest_s"] = *longest;
    state.counters["outside"] = static_cast<double>(outside);
}

BENCHMARK(BM_WaitForPressFiveSeconds)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TimedPauseFive)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TimedPauseWindow)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace talvorin

BENCHMARK_MAIN();
