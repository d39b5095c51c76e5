// talvorin-log against iconv over the same 1 GiB intake log, side by side:
// iconv -f CP437 -t UTF-8 only converts the characters; export parses every
// record, converts and quotes it, check parses every record; and the
// workbook export of a part of it. Each runs as its
// own process with standard output to /dev/null; the figures are bytes of the
// log per second and the process's peak memory, which should not grow with
// the log (the export of a 64 MiB log is there to compare).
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

#include "log/intake_log.h"

namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kGiB = kMiB << 10;

// Records as a counter takes them: dates of several years, one name in five
// with an accent, one answer in ten typed in quotes with a comma in it, one
// item in twenty with an inch mark, one amount in ten with a pound sign.
std::string MakeRecord(std::mt19937& random)
{
    static const std::vector<std::string> names = {
        "Customer One", "John Smith", "Mary Johnson", "Robert Brown", "Linda Davis", "Michael Miller",
        "Barbara Wilson", "James Moore", "Susan Taylor", "David Anderson", "Karen Thomas", "Paul Jackson",
        "Nancy White", "Mark Harris", "Lisa Martin", "Steven Thompson", "Betty Garcia", "Kevin Martinez"};
    static const std::vector<std::string> accented = {"Ren\x82 Dupont", "J\x81rgen M\x81ller", "Jos\x82 Pe\xa4" "a",
                                                      "Fran\x87ois L\x82vesque", "Ang\x82lica Ni\xa4o"};
    static const std::vector<std::string> items = {"Gold ring", "Silver necklace", "Acoustic guitar", "Watch",
                                                   "Drill set", "Camera and lens", "Diamond earrings", "Laptop",
                                                   "Electric guitar", "Chain saw"};
    const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    char date[16];
    std::snprintf(date, sizeof date, "%02u-%02u-%02u", 1 + static_cast<unsigned>(random() % 12),
                  1 + static_cast<unsigned>(random() % 28), 20 + static_cast<unsigned>(random() % 7));
    std::string customer = random() % 5 == 0 ? pick(accented) : pick(names);
    if (random() % 10 == 0) customer = customer.substr(customer.find(' ') + 1) + ", " + customer.substr(0, customer.find(' '));
    std::string item = pick(items);
    if (random() % 20 == 0) item = std::to_string(19 + random() % 40) + "\" TV";
    if (random() % 10 == 0) item += ", with case";
    std::string amount = std::to_string(5 + random() % 2000);
    if (random() % 10 == 0) amount = "\x9c" + amount;
    return talvorin::FormatIntakeRecord({date, customer, item, amount});
}

// A log of about `size` bytes in a folder of its own, made once and removed at the end.
class BenchLog {
public:
    static const std::string& Path(int64_t size)
    {
        static BenchLog small(64 * kMiB);
        static BenchLog large(kGiB);
        return size <= small.size_ ? small.path_ : large.path_;
    }
    ~BenchLog()
    {
        if (!path_.empty()) unlink(path_.c_str());
        if (!folder_.empty()) rmdir(folder_.c_str());
    }

private:
    explicit BenchLog(int64_t size) : size_(size)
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
        for (int64_t written = 0; written < size;) {
            block.clear();
            while (block.size() < kMiB) block += MakeRecord(random);
            std::fwrite(block.data(), 1, block.size(), out);
            written += static_cast<int64_t>(block.size());
        }
        std::fclose(out);
    }

    int64_t size_;
    std::string folder_;
    std::string path_;
};

struct ProcessCost {
    bool ok = false;
    double seconds = 0;
    long peak_kib = 0;
};

// Runs `argv` with standard output to /dev/null and waits for it.
ProcessCost RunToNull(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0) _exit(126);
        execvp(args[0], args.data());
        _exit(127);
    }
    ProcessCost cost;
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return cost;
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.peak_kib = usage.ru_maxrss;
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return cost;
}

void RunCommand(benchmark::State& state, std::vector<std::string> argv)
{
    const int64_t size = state.range(0);
    const std::string& log = BenchLog::Path(size);
    if (log.empty()) {
        state.SkipWithError("cannot make the log");
        return;
    }
    argv.push_back(log);
    long peak = 0;
    for (auto _ : state) {
        const ProcessCost cost = RunToNull(argv);
        if (!cost.ok) {
            state.SkipWithError((argv[0] + " failed").c_str());
            return;
        }
        state.SetIterationTime(cost.seconds);
        peak = std::max(peak, cost.peak_kib);
    }
    state.SetBytesProcessed(state.iterations() * size);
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

// The log sizes are rounded up to whole blocks of records: bytes per second
// are of the nominal size, a little under the real one.
BENCHMARK(BM_Iconv)->Arg(kGiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv)->Arg(kGiB)->Arg(64 * kMiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportJsonLines)->Arg(kGiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check)->Arg(kGiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportXlsx)->Arg(64 * kMiB)->Arg(kGiB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
