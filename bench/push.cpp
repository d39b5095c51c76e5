// talvorin-log push of 1,000,000 records into a PostgreSQL server on this
// machine, against talvorin-log export --format csv piped into psql's \copy
// of the same log into a table of the four answers, and against psql's \copy
// of the push's own rows (their columns, as CSV) into intake_record, with its
// key and its guard, and without the guard, which is what the guard costs;
// and a push of the same log again, which sends nothing but reads and digests
// the part already sent, against sha256sum of the log.
// The server is a private one (on a Unix socket, fsync off, as the tests run
// it); each run goes into a new database, made and dropped outside the time,
// with its tables made beforehand by talvorin-log setup, and a checkpoint
// before it, so that no run pays for the one before.
// The figures: wall time, records per second, the push's peak memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "logtool_bench.h"
#include "testbed/postgres_server.h"
#include "testbed/temp_dir.h"

namespace {

using talvorin::testing::PostgresServer;
using talvorin::testing::SqlSession;

constexpr int kRecords = 1'000'000;

// The log of kRecords records, made once.
const std::string& BenchLog()
{
    static talvorin::testing::TempDir folder;
    static const std::string path = [] {
        const std::string log = folder.File("TALVORIN.DAT");
        std::mt19937 random(1992);
        std::string records;
        for (int i = 0; i < kRecords; ++i) records += talvorin::MakeBenchRecord(random);
        talvorin::testing::WriteFile(log, records);
        return log;
    }();
    return path;
}

// A database made for one run and dropped after it.
class RunDatabase {
public:
    explicit RunDatabase(const PostgresServer& server) : server_(server), name_(talvorin::testing::NewDatabase(server)) {}
    ~RunDatabase() { SqlSession(server_.Connection("postgres")).Run("DROP DATABASE " + name_); }
    std::string Connection() const { return server_.Connection(name_); }

private:
    const PostgresServer& server_;
    std::string name_;
};

// The chain's tables, made by talvorin-log setup.
bool MakeTables(const RunDatabase& database)
{
    return talvorin::RunToNull({TALVORIN_LOG_TOOL, "setup", database.Connection()}).ok;
}

// The tables and the log row that psql's copy of the push's rows refers to
// (the first log of a database is log 1); with the guard on the new rows, or
// without it, which is what the guard costs.
bool MakeTablesForRows(const RunDatabase& database, bool guard)
{
    if (!MakeTables(database)) return false;
    SqlSession session(database.Connection());
    session.Run("INSERT INTO branch VALUES ('bench', current_user);"
                " INSERT INTO intake_log (log_id, branch, first_record, file_name, file_key, sent_digest)"
                " OVERRIDING SYSTEM VALUE VALUES (1, 'bench', '\\x00', 'bench', '', '\\x00')");
    if (!guard) session.Run("ALTER TABLE intake_record DISABLE TRIGGER intake_record_guard");
    return true;
}

// The columns the push's COPY gives.
constexpr const char* kPushColumns = "(log_id, log_offset, log_line, branch, date, customer, item, amount, intake_date, raw)";

const PostgresServer* Server(benchmark::State& state)
{
    try {
        return &talvorin::testing::PrivatePostgres();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
}

void Checkpoint(const PostgresServer& server) { SqlSession(server.Connection("postgres")).Run("CHECKPOINT"); }

void Count(benchmark::State& state, long peak)
{
    state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(kRecords) * static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
    if (peak > 0) state.counters["peak_rss_kib"] = static_cast<double>(peak);
}

using Command = std::vector<std::string>;

// Times `command(server, database)` once per iteration, each in a new
// database made ready by `prepare` first (outside the time). The peak memory
// is of the process started, which for a pipeline is only its shell's: none.
template <typename Prepare, typename MakeCommand>
void TimeInNewDatabases(benchmark::State& state, const Prepare& prepare, const MakeCommand& command, bool peak_counts = true)
{
    const PostgresServer* server = Server(state);
    if (server == nullptr) return;
    long peak = 0;
    for (auto _ : state) {
        const RunDatabase database(*server);
        if (!prepare(database)) {
            state.SkipWithError("the database cannot be made ready");
            return;
        }
        Checkpoint(*server);
        const talvorin::ProcessCost cost = talvorin::RunToNull(command(*server, database));
        if (!cost.ok) {
            state.SkipWithError("the command failed");
            return;
        }
        state.SetIterationTime(cost.seconds);
        peak = std::max(peak, cost.peak_kib);
    }
    Count(state, peak_counts ? peak : 0);
}

Command Push(const RunDatabase& database, const std::string& log)
{
    return {TALVORIN_LOG_TOOL, "push", "--branch", "bench", database.Connection(), log};
}

void BM_Push(benchmark::State& state)
{
    TimeInNewDatabases(state, MakeTables, [](const PostgresServer&, const RunDatabase& database) {
        return Push(database, BenchLog());
    });
}

void BM_ExportIntoPsqlCopy(benchmark::State& state)
{
    const auto table = [](const RunDatabase& database) {
        SqlSession(database.Connection()).Run("CREATE TABLE intake_copy (date text, customer text, item text, amount text)");
        return true;
    };
    TimeInNewDatabases(state, table, [](const PostgresServer& server, const RunDatabase& database) {
        return Command{"/bin/sh", "-c",
                       "\"$0\" export --format csv \"$1\" | \"$2\" -X -q -v ON_ERROR_STOP=1 \"$3\""
                       " -c '\\copy intake_copy FROM STDIN WITH (FORMAT csv, HEADER true)'",
                       TALVORIN_LOG_TOOL, BenchLog(), server.binaries + "/psql", database.Connection()};
    }, false);
}

template <typename Prepare>
void TimePsqlCopyOfThePushsRows(benchmark::State& state, const Prepare& prepare)
{
    const PostgresServer* server = Server(state);
    if (server == nullptr) return;
    static talvorin::testing::TempDir folder;
    const std::string rows = folder.File("rows.csv");
    const std::string psql = server->binaries + "/psql";
    {
        const RunDatabase pushed(*server);
        if (!MakeTables(pushed) || !talvorin::RunToNull(Push(pushed, BenchLog())).ok ||
            !talvorin::RunToNull({psql, "-X", "-q", pushed.Connection(), "-c",
                                  "\\copy intake_record " + std::string(kPushColumns) + " TO '" + rows +
                                      "' WITH (FORMAT csv)"}).ok) {
            state.SkipWithError("the rows cannot be made");
            return;
        }
    }
    TimeInNewDatabases(state, prepare, [&](const PostgresServer&, const RunDatabase& database) {
        return Command{psql, "-X", "-q", "-v", "ON_ERROR_STOP=1", database.Connection(), "-c",
                       "\\copy intake_record " + std::string(kPushColumns) + " FROM '" + rows + "' WITH (FORMAT csv)"};
    });
}

void BM_PsqlCopyOfThePushsRows(benchmark::State& state)
{
    TimePsqlCopyOfThePushsRows(state, [](const RunDatabase& database) { return MakeTablesForRows(database, true); });
}

void BM_PsqlCopyOfThePushsRowsWithoutTheGuard(benchmark::State& state)
{
    TimePsqlCopyOfThePushsRows(state, [](const RunDatabase& database) { return MakeTablesForRows(database, false); });
}

void BM_PushAgainNothingNew(benchmark::State& state)
{
    const PostgresServer* server = Server(state);
    if (server == nullptr) return;
    const RunDatabase database(*server);
    if (!MakeTables(database) || !talvorin::RunToNull(Push(database, BenchLog())).ok) {
        state.SkipWithError("the first push failed");
        return;
    }
    long peak = 0;
    for (auto _ : state) {
        Checkpoint(*server);
        const talvorin::ProcessCost cost = talvorin::RunToNull(Push(database, BenchLog()));
        if (!cost.ok) {
            state.SkipWithError("the push failed");
            return;
        }
        state.SetIterationTime(cost.seconds);
        peak = std::max(peak, cost.peak_kib);
    }
    Count(state, peak);
}

// What a push with nothing new is held to: reading and digesting the log.
void BM_Sha256sumOfTheLog(benchmark::State& state)
{
    for (auto _ : state) {
        const talvorin::ProcessCost cost = talvorin::RunToNull({"/usr/bin/sha256sum", BenchLog()});
        if (!cost.ok) {
            state.SkipWithError("sha256sum failed");
            return;
        }
        state.SetIterationTime(cost.seconds);
    }
    Count(state, 0);
}

BENCHMARK(BM_Push)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportIntoPsqlCopy)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsqlCopyOfThePushsRows)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsqlCopyOfThePushsRowsWithoutTheGuard)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushAgainNothingNew)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256sumOfTheLog)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
