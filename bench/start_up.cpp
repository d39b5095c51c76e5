// Exec to first frame in a pseudo-terminal: the milliseconds from starting
// the program until its first screen has come (talvorin's title with
// "Please Wait....."; a dialog infobox with the same text), side by side in
// one run, rounds taking turns. talvorin runs twice a round: at a terminal
// that answers its queries as xterm does, and at one that never answers.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/image_folder.h"

namespace talvorin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kMarker[] = "Please Wait.....";
constexpr int kRounds = 25;
constexpr int kGiveUpMs = 10'000;

// The queries a terminal gets at start and what xterm answers to each.
struct Answer {
    std::string query;
    std::string reply;
};
const Answer kAnswers[] = {
    {"\x1b[6n", "\x1b[1;1R"},                    // cursor position
    {"\x1b[c", "\x1b[?1;2c"},                    // primary device attributes
    {"\x1bP$q q\x1b\\", "\x1bP1$r2 q\x1b\\"},    // the cursor style
};

// Answers every query that has come complete in `seen` since `scanned`, in
// the order they came.
void AnswerQueries(int master, const std::string& seen, size_t& scanned)
{
    for (;;) {
        size_t first = std::string::npos;
        const Answer* which = nullptr;
        for (const Answer& answer : kAnswers) {
            const size_t at = seen.find(answer.query, scanned);
            if (at < first) {
                first = at;
                which = &answer;
            }
        }
        if (which == nullptr) return;
        [[maybe_unused]] const ssize_t n = write(master, which->reply.data(), which->reply.size());
        scanned = first + which->query.size();
    }
}

// Milliseconds from the start of `argv` in a new 80x25 pseudo-terminal in
// `folder` until kMarker has come (negative: it never came).
double MillisToFirstFrame(const std::vector<std::string>& argv, const std::string& folder, bool answering)
{
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                                            "HOME=" + folder};
    std::vector<char*> env;
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    const Clock::time_point start = Clock::now();
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return -1;
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    std::string seen;
    size_t scanned = 0;
    double millis = -1;
    char buffer[65536];
    while (millis < 0) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, kGiveUpMs) <= 0) break;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<size_t>(n));
        if (seen.find(kMarker) != std::string::npos)
            millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        else if (answering)
            AnswerQueries(master, seen, scanned);
    }
    kill(pid, SIGKILL);
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return millis;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

struct Runs {
    const char* name;
    std::vector<std::string> argv;
    bool answering;
    std::vector<double> millis;
};

void BM_ExecToFirstFrame(benchmark::State& state)
{
    ImageFolder folder;
    std::vector<Runs> runs = {
        {"dialog", {"/usr/bin/dialog", "--infobox", kMarker, "3", "24"}, true, {}},
        {"talvorin", {TALVORIN_BINARY}, true, {}},
        {"unanswering", {TALVORIN_BINARY}, false, {}},
    };
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            // Each takes its turn first, so that none always comes after another.
            for (size_t k = 0; k < runs.size(); ++k) {
                Runs& run = runs[(k + static_cast<size_t>(round)) % runs.size()];
                const double millis = MillisToFirstFrame(run.argv, folder.path(), run.answering);
                if (millis < 0) {
                    state.SkipWithError((std::string(run.name) + ": the first frame never came").c_str());
                    return;
                }
                run.millis.push_back(millis);
            }
        }
    }
    for (const Runs& run : runs) {
        state.counters[std::string(run.name) + "_ms"] = Median(run.millis);
        state.counters[std::string(run.name) + "_least_ms"] = *std::min_element(run.millis.begin(), run.millis.end());
    }
    state.counters["talvorin_vs_dialog"] = Median(runs[1].millis) / Median(runs[0].millis);
    state.counters["unanswering_vs_answering"] = Median(runs[2].millis) / Median(runs[1].millis);
}
BENCHMARK(BM_ExecToFirstFrame)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace talvorin

BENCHMARK_MAIN();
