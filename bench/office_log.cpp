// The back office over the shop's own log of a million records: how soon the
// real talvorin-office is ready and how much memory it holds against the
// log's size; each kind of search through the log source (p50 and p95 of its
// own time); the first results page's size on the wire; the exports
// (JSON Lines, CSV, the workbook) by the server, rows a second and its
// resident memory before, during and after; and searches through the server
// while 300 idle connections are held open.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "log/intake_log.h"
#include "office/office_process.h"
#include "search/search_rules.h"
#include "sources/log_source.h"
#include "testbed/temp_dir.h"

namespace {

using talvorin::testing::Ask;
using talvorin::testing::OfficeProcess;

constexpr int kRecords = 1'000'000;

// Customers and items with more variety than the log tool's benchmark needs:
// 2,400 names, serial numbers on a third of the items.
std::string MakeOfficeRecord(std::mt19937& random, int i)
{
    static const std::vector<std::string> first = {
        "John", "Mary", "Robert", "Linda", "Michael", "Barbara", "James", "Susan", "David", "Karen", "Paul", "Nancy",
        "Mark", "Lisa", "Steven", "Betty", "Kevin", "Ren\x82", "J\x81rgen", "Jos\x82", "Fran\x87ois", "Ang\x82lica",
        "Zo\x89", "Ana", "Omar", "Wei", "Ivan", "Olga", "Piotr", "Ines", "Hugo", "Lea", "Noah", "Emma", "Liam",
        "Mia", "Ben", "Ida", "Tom", "Eva"};
    static const std::vector<std::string> last = {
        "Smith", "Johnson", "Brown", "Davis", "Miller", "Wilson", "Moore", "Taylor", "Anderson", "Thomas",
        "Jackson", "White", "Harris", "Martin", "Thompson", "Garcia", "Martinez", "M\x81ller", "L\x82vesque",
        "Pe\xa4" "a", "Dupont", "Nowak", "Kowalski", "Rossi", "Russo", "Ferrari", "Esposito", "Bianchi", "Romano",
        "Costa", "Silva", "Santos", "Oliveira", "Pereira", "Lima", "Gomes", "Ribeiro", "Almeida", "Carvalho",
        "Lopes", "Novak", "Horvat", "Kova\x87", "Babi\x87", "Jansen", "de Vries", "Bakker", "Visser", "Smit",
        "Meyer", "Weber", "Wagner", "Becker", "Schulz", "Hoffmann", "Koch", "Richter", "Klein", "Wolf", "Neumann"};
    static const std::vector<std::string> items = {"Gold ring", "Silver necklace", "Acoustic guitar", "Watch",
                                                   "Drill set", "Camera and lens", "Diamond earrings", "Laptop",
                                                   "Electric guitar", "Chain saw", "Games console", "Bicycle"};
    const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    char date[16];
    // Ten years, in the order a counter takes them, a few days out of step.
    const int day = i * 3650 / kRecords + static_cast<int>(random() % 5);
    std::snprintf(date, sizeof date, "%02d-%02d-%02d", 1 + day / 28 % 12, 1 + day % 28, 17 + day / 336 % 10);
    std::string item = pick(items);
    if (random() % 3 == 0) item += " SN " + std::to_string(random() % 90 + 10) + "-" + std::to_string(random() % 900000);
    return talvorin::FormatIntakeRecord({date, pick(first) + " " + pick(last), item, std::to_string(5 + random() % 2000)});
}

struct BenchFolder {
    talvorin::testing::TempDir dir;
    std::string log = dir.File("TALVORIN.DAT");
    int64_t size = 0;
    BenchFolder()
    {
        std::ofstream out(log, std::ios::binary);
        std::mt19937 random(2027);
        for (int i = 0; i < kRecords; ++i) out << MakeOfficeRecord(random, i);
        out.close();
        struct stat info{};
        stat(log.c_str(), &info);
        size = info.st_size;
    }
};

BenchFolder& Folder()
{
    static BenchFolder folder;
    return folder;
}

long ProcessKib(pid_t pid, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

talvorin::LogSource& Source()
{
    static talvorin::LogSource source({Folder().log}, "shop1");
    static const bool loaded = [] {
        std::string error;
        return source.Load(error);
    }();
    (void)loaded;
    return source;
}

// Start to the printed address (the whole log read), and the memory then.
void BM_OfficeReady(benchmark::State& state)
{
    const BenchFolder& folder = Folder();
    double seconds = 0;
    long rss = 0;
    long peak = 0;
    for (auto _ : state) {
        OfficeProcess office;
        const auto start = std::chrono::steady_clock::now();
        if (!office.Start(folder.dir.path(), {"--listen", "127.0.0.1:0", "--branch", "shop1"})) {
            state.SkipWithError("the office did not start");
            return;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rss = ProcessKib(office.pid(), "VmRSS:");
        peak = ProcessKib(office.pid(), "VmHWM:");
        state.SetIterationTime(seconds);
        office.Stop(SIGTERM);
    }
    state.counters["ready_s"] = seconds;
    state.counters["rss_MiB"] = static_cast<double>(rss) / 1024;
    state.counters["log_MiB"] = static_cast<double>(folder.size) / (1 << 20);
    state.counters["rss_per_log"] = static_cast<double>(rss) * 1024 / static_cast<double>(folder.size);
    state.counters["peak_per_log"] = static_cast<double>(peak) * 1024 / static_cast<double>(folder.size);
    state.counters["index_MiB"] = static_cast<double>(Source().MemoryBytes()) / (1 << 20);
}
BENCHMARK(BM_OfficeReady)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

struct Kind {
    const char* name;
    const char* q;
    talvorin::SearchField field;
    bool dates = false;  // one month
    int deep = 0;        // pages followed first
};

const Kind kKinds[] = {
    {"newest", "", talvorin::SearchField::Any},
    {"common_word", "ring", talvorin::SearchField::Any},
    {"two_words", "gold muller", talvorin::SearchField::Any},
    {"rare_word", "kovac", talvorin::SearchField::Any},
    {"short_word", "tom", talvorin::SearchField::Customer},
    {"two_letters", "ida", talvorin::SearchField::Customer},
    {"serial", "45123456", talvorin::SearchField::Any},
    {"serial_part", "4512", talvorin::SearchField::Item},
    {"quoted_customer", "\"ren\xC3\xA9 l\xC3\xA9vesque\"", talvorin::SearchField::Customer},
    {"no_match", "zzzzq", talvorin::SearchField::Any},
    {"word_in_month", "guitar", talvorin::SearchField::Any, true},
    {"page_20", "watch", talvorin::SearchField::Any, false, 20},
};

void BM_LogSourceSearch(benchmark::State& state)
{
    const Kind& kind = kKinds[state.range(0)];
    talvorin::LogSource& source = Source();
    talvorin::SearchRequest request;
    const talvorin::QueryTerms terms = talvorin::ParseQuery(kind.q);
    request.words = terms.words;
    request.quoted = terms.quoted;
    request.field = kind.field;
    if (kind.dates) {
        request.from = talvorin::FormDate{2021, 3, 1};
        request.to = talvorin::FormDate{2021, 3, 31};
    }
    std::string error;
    talvorin::SearchResult result;
    for (int i = 0; i < kind.deep; ++i) {
        source.Search(request, result, error);
        request.after = result.next;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!source.Refresh(error) || !source.Search(request, result, error)) state.SkipWithError(error.c_str());
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ms.push_back(took);
        state.SetIterationTime(took / 1000);
    }
    std::sort(ms.begin(), ms.end());
    state.SetLabel(kind.name);
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
    state.counters["count"] = static_cast<double>(result.count_more ? talvorin::kCountCap + 1 : result.count);
}
BENCHMARK(BM_LogSourceSearch)->DenseRange(0, static_cast<int>(std::size(kKinds)) - 1)->Iterations(200)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_LogSourceCustomerAndRecord(benchmark::State& state)
{
    talvorin::LogSource& source = Source();
    std::string error;
    std::vector<double> ms;
    talvorin::SearchResult newest;
    source.Search(talvorin::SearchRequest(), newest, error);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (state.range(0) == 0) {
            talvorin::CustomerRequest request;
            request.name = "J\xC3\xBCrgen M\xC3\xBCller";
            talvorin::CustomerResult result;
            source.FindCustomer(request, result, error);
        } else {
            talvorin::RecordPage page;
            bool found = false;
            source.ReadRecord(newest.rows[7].ref, 5, page, found, error);
        }
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ms.push_back(took);
        state.SetIterationTime(took / 1000);
    }
    std::sort(ms.begin(), ms.end());
    state.SetLabel(state.range(0) == 0 ? "customer" : "record_page");
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
}
BENCHMARK(BM_LogSourceCustomerAndRecord)->DenseRange(0, 1)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// The highest resident memory of `pid` while it is watched, sampled every
// few milliseconds.
class RssWatch {
public:
    explicit RssWatch(pid_t pid) : thread_([this, pid] {
        while (!stop_) {
            peak_ = std::max(peak_.load(), ProcessKib(pid, "VmRSS:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }) {}
    ~RssWatch() { Stop(); }
    long Stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return peak_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_{0};
    std::thread thread_;
};

const char* const kExportFormats[] = {"jsonl", "csv", "xlsx"};

// Through the server: the first results page's bytes, and every record
// exported, with the server's resident memory before, at its highest during
// the export, and after. The workbook is made whole in a temporary file, then
// sent: its time is the whole request's.
void BM_OfficeExport(benchmark::State& state)
{
    const BenchFolder& folder = Folder();
    OfficeProcess office;
    if (!office.Start(folder.dir.path(), {"--listen", "127.0.0.1:0", "--branch", "shop1"})) {
        state.SkipWithError("the office did not start");
        return;
    }
    const talvorin::testing::HttpReply signed_in = Ask(office.port(), "GET", "/login?token=" + office.Token());
    const std::string cookie = talvorin::testing::SessionCookieOf(signed_in);
    const size_t page = Ask(office.port(), "GET", "/search?q=ring", cookie).body.size();
    const std::string format = kExportFormats[state.range(0)];
    const std::string target = "/search." + format + "?q=";
    Ask(office.port(), "GET", "/search.jsonl?q=", cookie);  // the log's pages in the cache
    const long before = ProcessKib(office.pid(), "VmRSS:");
    size_t rows = 0;
    double seconds = 0;
    long during = 0;
    for (auto _ : state) {
        RssWatch watch(office.pid());
        const auto start = std::chrono::steady_clock::now();
        const talvorin::testing::HttpReply reply = Ask(office.port(), "GET", target, cookie);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        during = std::max(during, watch.Stop());
        state.SetIterationTime(seconds);
        if (reply.status != 200 || reply.body.empty()) {
            state.SkipWithError("the export failed");
            return;
        }
        if (format == "xlsx") {
            // A zip; its rows are the search's, every record of the log.
            if (reply.body.rfind("PK", 0) != 0) {
                state.SkipWithError("the workbook is no zip");
                return;
            }
            rows = kRecords;
        } else {
            rows = static_cast<size_t>(std::count(reply.body.begin(), reply.body.end(), '\n')) - (format == "csv");
        }
    }
    const long after = ProcessKib(office.pid(), "VmRSS:");
    state.SetLabel(format);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["rows_per_s"] = static_cast<double>(rows) / seconds;
    state.counters["first_page_KiB"] = static_cast<double>(page) / 1024;
    state.counters["rss_before_MiB"] = static_cast<double>(before) / 1024;
    state.counters["rss_peak_MiB"] = static_cast<double>(during) / 1024;
    state.counters["rss_after_MiB"] = static_cast<double>(after) / 1024;
    office.Stop(SIGTERM);
}
BENCHMARK(BM_OfficeExport)->DenseRange(0, 2)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// Connections to the office from five addresses of the loopback net (each
// under the limit one address may hold) that never finish a request:
// silent ones, or ones that sent half a request's head.
std::vector<int> HoldConnections(int port, int count, bool half_sent)
{
    std::vector<int> held;
    const std::string half = "GET /search?q=ring HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < count; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + static_cast<uint32_t>(i % 5));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            if (fd >= 0) close(fd);
            break;
        }
        if (half_sent && send(fd, half.data(), half.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(half.size())) {
            close(fd);
            break;
        }
        held.push_back(fd);
    }
    return held;
}

// A search's whole time through the server (a new connection each, as a
// browser's first), with none, 300 silent or 300 half-sent connections held
// open meanwhile; each search of the table in turn.
void BM_SearchWithIdleConnections(benchmark::State& state)
{
    const BenchFolder& folder = Folder();
    OfficeProcess office;
    if (!office.Start(folder.dir.path(), {"--listen", "127.0.0.1:0", "--branch", "shop1"})) {
        state.SkipWithError("the office did not start");
        return;
    }
    const std::string cookie =
        talvorin::testing::SessionCookieOf(Ask(office.port(), "GET", "/login?token=" + office.Token()));
    const int want = state.range(0) == 0 ? 0 : 300;
    const std::vector<int> held = HoldConnections(office.port(), want, state.range(0) == 2);
    const char* const searches[] = {"/search?q=ring", "/search?q=gold+muller", "/search?q=kovac",
                                    "/search?q=tom&field=customer", "/search?q=45123456", "/search?q=zzzzq"};
    std::vector<double> ms;
    size_t n = 0;
    bool answered = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const talvorin::testing::HttpReply reply = Ask(office.port(), "GET", searches[n++ % std::size(searches)], cookie);
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        answered = answered && reply.status == 200;
        ms.push_back(took);
        state.SetIterationTime(took / 1000);
    }
    for (const int fd : held) close(fd);
    office.Stop(SIGTERM);
    if (!answered || static_cast<int>(held.size()) != want) {
        state.SkipWithError(answered ? "the connections could not all be made" : "a search was not answered");
        return;
    }
    std::sort(ms.begin(), ms.end());
    state.SetLabel(state.range(0) == 0 ? "none_held" : state.range(0) == 1 ? "300_silent" : "300_half_sent");
    state.counters["held"] = static_cast<double>(held.size());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_SearchWithIdleConnections)->DenseRange(0, 2)->Iterations(120)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
