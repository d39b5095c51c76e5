// talvorin-log against iconv over the same 1 GiB intake log, side by side:
// iconv -f CP437 -t UTF-8 only converts the characters; export parses every
// record, converts and quotes it, check parses every record; and the
// workbook export of a part of it. Each runs as its
// own process with standard output to /dev/null; the figures are bytes of the
// log per second and the process's peak memory, which should not grow with
// the log (the export of a 64 MiB log is there to compare). Beside wc -l,
// which counts the lines of the same bytes: the start-up of check on a log of
// one record, and check of a log of 10 million records.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "logtool_bench.h"

namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kGiB = kMiB << 10;

// A log of about `size` bytes in a folder of its own, made once and removed at the end.
class BenchLog {
public:
    static const std::string& Path(int64_t size)
    {
        static BenchLog small(64 * kMiB);
        static BenchLog large(kGiB);
        return size <= small.size_ ? small.path_ : large.path_;
    }
    // A log of exactly `records` records (one, or ten million).
    static const std::string& PathOfRecords(int64_t records)
    {
        static BenchLog one(0, 1);
        static BenchLog ten_million(0, 10'000'000);
        return records == 1 ? one.path_ : ten_million.path_;
    }
    ~BenchLog()
    {
        if (!path_.empty()) unlink(path_.c_str());
        if (!folder_.empty()) rmdir(folder_.c_str());
    }

private:
    explicit BenchLog(int64_t size, int64_t records = 0) : size_(size)
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/talvorin-bench-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) return;
        folder_ = name.data();
        path_ = folder_ + "/TALVORIN.DAT";
        std::FILE* out = std::fopen(path_.c_str(), "wb");
        if (!out) return;
        std::mt19937 random(1992);
        std::string block;
        for (int64_t written = 0, made = 0; records > 0 ? made < records : written < size;) {
            block.clear();
            while (block.size() < kMiB && (records == 0 || made < records)) {
                block += talvorin::MakeBenchRecord(random);
                ++made;
            }
            std::fwrite(block.data(), 1, block.size(), out);
            written += static_cast<int64_t>(block.size());
        }
        std::fclose(out);
    }

    int64_t size_;
    std::string folder_;
    std::string path_;
};

// Runs `argv` with the log as its last argument: of about range(0) bytes, or
// with `counted` of range(0) records.
void RunCommand(benchmark::State& state, std::vector<std::string> argv, bool counted = false)
{
    const int64_t size = state.range(0);
    const std::string& log = counted ? BenchLog::PathOfRecords(size) : BenchLog::Path(size);
    if (log.empty()) {
        state.SkipWithError("cannot make the log");
        return;
    }
    argv.push_back(log);
    long peak = 0;
    for (auto _ : state) {
        const talvorin::ProcessCost cost = talvorin::RunToNull(argv);
        if (!cost.ok) {
            state.SkipWithError((argv[0] + " failed").c_str());
            return;
        }
        state.SetIterationTime(cost.seconds);
        peak = std::max(peak, cost.peak_kib);
    }
    if (!counted) state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_rss_kib"] = static_cast<double>(peak);
}

void BM_Iconv(benchmark::State& state) { RunCommand(state, {"iconv", "-f", "CP437", "-t", "UTF-8"}); }
void BM_ExportCsv(benchmark::State& state) { RunCommand(state, {TALVORIN_LOG_TOOL, "export", "--format", "csv"}); }
void BM_ExportJsonLines(benchmark::State& state)
{
    RunCommand(state, {TALVORIN_LOG_TOOL, "export", "--format", "jsonl"});
}
void BM_Check(benchmark::State& state) { RunCommand(state, {TALVORIN_LOG_TOOL, "check"}); }
// The workbook of one year of the 64 MiB log (about 210 000 records) and of
// three months of the 1 GiB log (about 870 000): the peak memory of the two
// should be the same.
void BM_ExportXlsx(benchmark::State& state)
{
    const bool large = state.range(0) > 64 * kMiB;
    RunCommand(state, {TALVORIN_LOG_TOOL, "export", "--format", "xlsx", "--from", "01-01-26", "--to",
                       large ? "03-31-26" : "12-31-26"});
}

// Start-up and check beside wc -l, of logs of range(0) records.
void BM_WcLines(benchmark::State& state) { RunCommand(state, {"wc", "-l"}, true); }
void BM_CheckRecords(benchmark::State& state) { RunCommand(state, {TALVORIN_LOG_TOOL, "check"}, true); }
BENCHMARK(BM_WcLines)->Arg(1)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckRecords)->Arg(1)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WcLines)->Arg(10'000'000)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckRecords)->Arg(10'000'000)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// The log sizes are rounded up to whole blocks of records: bytes per second
// are of the nominal size, a little under the real one.
BENCHMARK(BM_Iconv)->Arg(kGiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv)->Arg(kGiB)->Arg(64 * kMiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportJsonLines)->Arg(kGiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check)->Arg(kGiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportXlsx)->Arg(64 * kMiB)->Arg(kGiB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
