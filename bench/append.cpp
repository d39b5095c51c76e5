// The cost of one append, as the program makes it (record on the disk before it
// returns), against the length of the log: an empty log and a 1 GiB sparse one.
// Only the last 128 bytes are read, so the two should cost the same.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "flow/messages.h"
#include "log/intake_log.h"

namespace {

using talvorin::IntakeRecord;

// A folder of its own under $TMPDIR, the current directory while it lives.
class BenchFolder {
public:
    BenchFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/talvorin-bench-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data())) path_ = name.data();
        char here[4096];
        if (getcwd(here, sizeof here)) previous_ = here;
        ok_ = !path_.empty() && chdir(path_.c_str()) == 0;
    }
    ~BenchFolder()
    {
        unlink("TALVORIN.DAT");
        if (!previous_.empty()) [[maybe_unused]] int rc = chdir(previous_.c_str());
        if (!path_.empty()) rmdir(path_.c_str());
    }
    bool ok() const { return ok_; }

private:
    std::string path_;
    std::string previous_;
    bool ok_ = false;
};

// Bytes this process has read through read calls so far (/proc/self/io rchar).
int64_t BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return -1;
}

void BM_AppendIntakeRecord(benchmark::State& state)
{
    const off_t length = static_cast<off_t>(state.range(0));
    BenchFolder folder;
    if (!folder.ok()) {
        state.SkipWithError("no temp folder");
        return;
    }
    const IntakeRecord record{"12-15-92", "Customer One", "Gold ring", "75"};
    try {
        talvorin::AppendIntakeRecord(record);  // the log exists from here on
        // Reading the counter is itself a read: measure that once and take it off.
        const int64_t first = BytesReadSoFar();
        const int64_t counter_cost = BytesReadSoFar() - first;
        int64_t read_by_appends = 0;
        for (auto _ : state) {
            state.PauseTiming();
            if (truncate("TALVORIN.DAT", length) != 0) {
                state.SkipWithError("cannot set the log's length");
                break;
            }
            const int64_t before = BytesReadSoFar();
            state.ResumeTiming();
            talvorin::AppendIntakeRecord(record);
            state.PauseTiming();
            read_by_appends += BytesReadSoFar() - before - counter_cost;
            state.ResumeTiming();
        }
        // What one append read of the log: the end mark is looked for in its last bytes only.
        state.counters["bytes_read"] =
            benchmark::Counter(static_cast<double>(read_by_appends), benchmark::Counter::kAvgIterations);
    } catch (const talvorin::RunFailure& failure) {
        state.SkipWithError(std::string(talvorin::MessageText(failure.message)).c_str());
    }
}

BENCHMARK(BM_AppendIntakeRecord)
    ->ArgName("log_bytes")
    ->Arg(0)
    ->Arg(int64_t{1} << 30)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
