// talvorin-log push when things go wrong: killed at chosen moments (each one
// a state of its session the server shows, made to last by a lock the test
// holds), cut off by the server, two and more at once while the log grows,
// and databases that cannot be reached or refuse the password. Whatever
// happened, the next push leaves every record in the database exactly once.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "log/intake_log.h"
#include "platform/process.h"
#include "push_fixture.h"

namespace talvorin::testing {
namespace {

using namespace std::chrono_literals;

// A push after SentInPart() has 19900 records to send. The gate in its COPY is set at the size of
// the first 10000, so it stops with many rows given and many still to come.
constexpr int kRecords = 20000;
constexpr int kSentFirst = 100;
constexpr const char* kBranch = "leeds";
constexpr const char* kGateKey = "4242";  // a session's advisory lock of the test's own

// A push started and left running; its output in files, its end seen.
class RunningPush {
public:
    RunningPush(const std::string& folder, const std::vector<std::string>& args, const std::string& home)
    {
        ProcessStart start;
        start.program = kLogTool;
        start.args = {kLogTool};
        start.args.insert(start.args.end(), args.begin(), args.end());
        // The environment is given whole instead of being inherited, so PG* variables set for the
        // test program cannot steer the push.
        start.environment = std::vector<std::string>{"LANG=C.UTF-8", "PATH=/usr/bin:/bin", "HOME=" + home};
        // Files rather than pipes: nobody reads the output while the push runs, and a full pipe
        // would stop it.
        const int out = open(output_.File("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const int err = open(output_.File("err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        start.stdout_fd = out;
        start.stderr_fd = err;
        // The child takes over the working directory it is started in, which is where it finds the
        // log.
        const ScopedChdir here(folder);
        EXPECT_EQ(StartProcess(start, pid_), 0);
        close(out);
        close(err);
    }
    ~RunningPush()
    {
        // Reached with a live push when a test gives up early; left alone, it would keep its
        // session and its locks on the server. The check of pid_ matters, as kill(-1) would signal
        // every process it may.
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }

    // Whether it has ended, looked at now.
    bool Ended()
    {
        // With WNOHANG, waitpid returns 0 while the push still runs. Once it has been reaped,
        // ended_ prevents a second wait on a process id that is no longer this child's.
        if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
        return ended_;
    }
    void Kill()
    {
        // A failed ASSERT leaves only this method; the calling test goes on.
        ASSERT_FALSE(Ended()) << "it ended before it could be killed: " << Err();
        kill(pid_, SIGKILL);
        Wait();
        // The push could still end by itself between the check above and the signal, so the status
        // must show that SIGKILL is what ended it.
        EXPECT_TRUE(WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL) << status_;
    }
    int Wait()
    {
        if (!ended_) {
            // A signal to the test program can interrupt the wait without the push having ended.
            while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
            }
            ended_ = true;
        }
        // -1 stands for an end by a signal and cannot be mistaken for an exit code, which is never
        // negative.
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    std::string Out() const { return ReadFile(output_.File("out")); }
    std::string Err() const { return ReadFile(output_.File("err")); }

private:
    TempDir output_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

// Sessions of talvorin-log on the server (its application name) in the state `condition` says.
int SessionsWhere(SqlSession& watcher, const std::string& condition)
{
    // pg_stat_activity covers the whole server, so pushes into other databases count too. The
    // parentheses keep a condition containing OR from escaping the test of the application name.
    return std::stoi(watcher.Value("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'talvorin-log' AND (" +
                                   condition + ")"));
}

// Waits until `count` sessions of the push are in the state `condition`
// says; false when `push` ends first, or the state does not come at all.
bool WaitForSessions(SqlSession& watcher, const std::string& condition, RunningPush& push, int count = 1)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The state is polled, so it must be one that a lock or gate holds in place; a passing state
    // could come and go between two looks.
    while (SessionsWhere(watcher, condition) < count) {
        if (push.Ended()) {
            ADD_FAILURE() << "the push ended before " << condition << ": " << push.Out() << push.Err();
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "no session came to " << condition;
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Where a push waits, made to last while the test holds what it waits for.
constexpr const char* kInCopy = "wait_event = 'advisory' AND query LIKE 'COPY%'";
constexpr const char* kAtBranchLock = "wait_event = 'advisory' AND query LIKE '%pg_advisory_lock%'";
// Waiting for a locked row can show under more than one wait_event, so only the type is compared.
constexpr const char* kAtStateRow = "wait_event_type = 'Lock' AND query LIKE 'UPDATE intake_log%'";
// A session waits here after its commit is written on its own server, before the client is told.
constexpr const char* kInCommit = "wait_event = 'SyncRep'";

// Rows from `offset` on wait in their COPY for the test's advisory lock.
void CloseCopyGate(SqlSession& owner, SqlSession& holder, int64_t offset)
{
    // The trigger takes the lock shared and gives it back at once, so it holds rows up only while
    // the holder has it exclusively, and once the gate is open they pass. The table must exist
    // already. The holder needs a session of its own, which has to stay open, for its lock lasts
    // until it is unlocked or the session ends.
    owner.Run(std::string("CREATE FUNCTION gate_rows() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                          " IF NEW.log_offset >= ") + std::to_string(offset) +
              " THEN PERFORM pg_advisory_lock_shared(" + kGateKey + "); PERFORM pg_advisory_unlock_shared(" +
              kGateKey + "); END IF; RETURN NEW; END $$;"
              "CREATE TRIGGER gate BEFORE INSERT ON intake_record FOR EACH ROW EXECUTE FUNCTION gate_rows()");
    holder.Run(std::string("SELECT pg_advisory_lock(") + kGateKey + ")");
}

// Has to be the session that closed the gate: an advisory lock can be released only by the session
// that holds it.
void OpenCopyGate(SqlSession& holder) { holder.Run(std::string("SELECT pg_advisory_unlock(") + kGateKey + ")"); }

// While it lasts, every commit waits for a standby that never comes.
class CommitGate {
public:
    explicit CommitGate(const PostgresServer& server) : server_(server)
    {
        Set("ALTER SYSTEM SET synchronous_standby_names = 'nobody_here'", "nobody_here");
    }
    // The setting is written to the server's configuration and outlasts the session that made it,
    // so leaving it would hold up the commits of later tests too.
    ~CommitGate() { Open(); }
    void Open()
    {
        // closed_ makes a second call do nothing, so the destructor may follow an explicit Open().
        if (closed_) Set("ALTER SYSTEM RESET synchronous_standby_names", "");
    }

private:
    // Sessions begun after the server has read its settings again have it.
    void Set(const char* statement, const std::string& value)
    {
        SqlSession admin(server_.Connection("postgres"));
        // Sent apart from the reload because ALTER SYSTEM cannot run inside a transaction block,
        // and several statements sent as one string count as one.
        admin.Run(statement);
        admin.Run("SELECT pg_reload_conf()");
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (SqlSession(server_.Connection("postgres"))
                   .Value("SELECT setting FROM pg_settings WHERE name = 'synchronous_standby_names'") != value) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the server kept its settings");
            std::this_thread::sleep_for(2ms);
        }
        closed_ = !value.empty();
    }

    const PostgresServer& server_;
    bool closed_ = false;
};

class PushFailure : public PushTest {
protected:
    // A log of kRecords records of which the first kSentFirst are in the
    // database already, its tables and its row made.
    void SentInPart()
    {
        WriteFile(folder.File("TALVORIN.DAT"), NumberedRecords(1, kSentFirst));
        const ProcessRun first = PushLog(folder.path(), {"--branch", kBranch});
        ASSERT_EQ(first.exit_code, 0) << first.err;
        log = NumberedRecords(1, kRecords);
        WriteFile(folder.File("TALVORIN.DAT"), log);
    }
    std::unique_ptr<RunningPush> StartPush()
    {
        return std::make_unique<RunningPush>(folder.path(), std::vector<std::string>{"push", "--branch", kBranch, Target()},
                                             home());
    }
    std::string Sent(int records, int in_all) const
    {
        return "TALVORIN.DAT: " + std::to_string(records) + (records == 1 ? " new record" : " new records") +
               " sent to " + database() + " at " + server().socket_folder + ":" + server().port + ", branch " +
               kBranch + " (" + std::to_string(in_all) + " in all from this log)\n";
    }
    // The next push leaves each record in exactly once; `sent` of them are new to it.
    void PushAgainAndFindEachRecordOnce(int sent)
    {
        const ProcessRun again = PushLog(folder.path(), {"--branch", kBranch});
        EXPECT_EQ(again.exit_code, 0) << again.err;
        EXPECT_EQ(again.out, Sent(sent, CountOf(log, "\r\n")));
        EXPECT_EQ(Pushed(kBranch), PlacedLinesOf(log));
    }

    TempDir folder;
    std::string log;
};

enum class Moment { AtBranchLock, InCopy, AtStateRow, InCommit };

// `state` must be the wait that the gate for `moment` brings about, or the test waits in vain.
struct KillCase {
    const char* name;
    Moment moment;
    const char* state;  // of the push's session on the server then
    bool committed;     // whether what it sent is in
};

TEST_F(PushFailure, KilledAtAnyMomentItsRecordsAreInOnceOrNotAtAll)
{
    const KillCase cases[] = {
        {"waiting for another push of its branch", Moment::AtBranchLock, kAtBranchLock, false},
        {"in its COPY, half of the rows given", Moment::InCopy, kInCopy, false},
        {"between its COPY and its commit", Moment::AtStateRow, kAtStateRow, false},
        {"in its commit, before it heard back", Moment::InCommit, kInCommit, true},
    };
    for (const KillCase& c : cases) {
        SCOPED_TRACE(c.name);
        UseNewDatabase();
        SentInPart();
        SqlSession holder(Target());
        std::optional<CommitGate> commit_gate;
        switch (c.moment) {
        case Moment::AtBranchLock:
            holder.Run(std::string("BEGIN; SELECT pg_advisory_xact_lock(1952541814, hashtext('") + kBranch + "'))");
            break;
        case Moment::InCopy: CloseCopyGate(sql(), holder, static_cast<int64_t>(NumberedRecords(1, kRecords / 2).size())); break;
        case Moment::AtStateRow: holder.Run("BEGIN; SELECT 1 FROM intake_log FOR NO KEY UPDATE"); break;  // the COPY's key checks still pass
        case Moment::InCommit: commit_gate.emplace(server()); break;
        }

        const std::unique_ptr<RunningPush> push = StartPush();
        ASSERT_TRUE(WaitForSessions(sql(), c.state, *push));
        push->Kill();

        switch (c.moment) {
        case Moment::AtBranchLock:
        case Moment::AtStateRow: holder.Run("COMMIT"); break;
        case Moment::InCopy: OpenCopyGate(holder); break;
        case Moment::InCommit: commit_gate->Open(); break;
        }
        PushAgainAndFindEachRecordOnce(c.committed ? 0 : kRecords - kSentFirst);
    }
}

// A large push killed again and again in the middle of a batch keeps every
// batch it committed: the rows in grow from try to try, and the last push
// leaves every record in exactly once.
TEST_F(PushFailure, KilledAgainAndAgainALargePushStillGetsThrough)
{
    constexpr int kBatch = 50'000;
    constexpr int kLarge = 3 * kBatch + 30'000;
    log = NumberedRecords(1, kLarge);
    WriteFile(folder.File("TALVORIN.DAT"), log);
    int64_t committed = 0;
    for (int kill = 1; kill <= 3; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        // Halfway through the batch after the ones this try can commit.
        SqlSession holder(Target());
        CloseCopyGate(sql(), holder, static_cast<int64_t>(NumberedRecords(1, kill * kBatch + kBatch / 2).size()));
        const std::unique_ptr<RunningPush> push = StartPush();
        ASSERT_TRUE(WaitForSessions(sql(), kInCopy, *push));
        push->Kill();
        OpenCopyGate(holder);
        sql().Run("DROP TRIGGER gate ON intake_record; DROP FUNCTION gate_rows()");
        const int64_t now_in = std::stoll(sql().Value("SELECT count(*) FROM intake_record"));
        EXPECT_EQ(now_in, int64_t{kill} * kBatch);
        EXPECT_GT(now_in, committed);
        committed = now_in;
    }
    PushAgainAndFindEachRecordOnce(kLarge - 3 * kBatch);
}

TEST_F(PushFailure, ConnectionCutByTheServerSendsNothing)
{
    SentInPart();
    SqlSession holder(Target());
    CloseCopyGate(sql(), holder, static_cast<int64_t>(NumberedRecords(1, kRecords / 2).size()));
    const std::unique_ptr<RunningPush> push = StartPush();
    ASSERT_TRUE(WaitForSessions(sql(), kInCopy, *push));
    sql().Run(std::string("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = "
                          "'talvorin-log' AND (") + kInCopy + ")");
    EXPECT_EQ(push->Wait(), 1);
    EXPECT_EQ(push->Out(), "");
    const std::string err = push->Err();
    EXPECT_TRUE(err.starts_with("talvorin-log: " + database() + " at " + server().socket_folder + ":" + server().port + ": "))
        << err;
    EXPECT_EQ(CountOf(err, "\n"), 1u) << err;
    OpenCopyGate(holder);
    PushAgainAndFindEachRecordOnce(kRecords - kSentFirst);
}

// The second push waits for the first, then takes the log's end as it is by
// then: it sends what was appended meanwhile, and nothing twice.
TEST_F(PushFailure, TwoPushesAtOnceRunOneAfterTheOther)
{
    SentInPart();
    SqlSession holder(Target());
    CloseCopyGate(sql(), holder, static_cast<int64_t>(NumberedRecords(1, kRecords / 2).size()));
    const std::unique_ptr<RunningPush> first = StartPush();
    ASSERT_TRUE(WaitForSessions(sql(), kInCopy, *first));
    log += NumberedRecords(kRecords + 1, kRecords + 5);
    WriteFile(folder.File("TALVORIN.DAT"), log);
    const std::unique_ptr<RunningPush> second = StartPush();
    ASSERT_TRUE(WaitForSessions(sql(), kAtBranchLock, *second));
    OpenCopyGate(holder);

    EXPECT_EQ(first->Wait(), 0) << first->Err();
    EXPECT_EQ(first->Out(), Sent(kRecords - kSentFirst, kRecords));
    EXPECT_EQ(second->Wait(), 0) << second->Err();
    EXPECT_EQ(second->Out(), Sent(5, kRecords + 5));
    EXPECT_EQ(Pushed(kBranch), PlacedLinesOf(log));
}

TEST_F(PushFailure, ManyPushesWhileProgramsAppendSendEachRecordOnce)
{
    constexpr int kPushers = 4;
    constexpr int kBatches = 5;
    constexpr int kBatch = 30;
    std::atomic<bool> done{false};
    std::mutex seen;
    std::vector<std::string> failures;
    std::vector<std::jthread> pushers;  // joined however the test ends
    // Declared after the threads and so destroyed before them: done is set before the jthreads
    // join. The other way round, leaving the test early would hang, as the loops watch only
    // `done`.
    const struct Stop {
        std::atomic<bool>& done;
        ~Stop() { done = true; }
    } stop{done};
    for (int i = 0; i < kPushers; ++i) {
        pushers.emplace_back([&] {
            while (!done) {
                const ProcessRun run = PushLog(folder.path(), {"--branch", kBranch});
                // Taken after the push has run, so it guards only the list and the pushes
                // themselves overlap.
                const std::lock_guard hold(seen);
                // Until the first record is appended there is no log, and a push that says so is
                // no failure.
                if (run.exit_code != 0 && run.err.find("No such file") == std::string::npos)
                    failures.push_back(run.err);
            }
        });
    }
    {
        // Each batch is appended while the pushes go on, and is in before the next one.
        const ScopedChdir here(folder.path());
        for (int batch = 0; batch < kBatches; ++batch) {
            for (int i = 1; i <= kBatch; ++i)
                AppendIntakeRecord({"12-15-92", "Customer " + std::to_string(batch * kBatch + i), "Ring", "1"});
            const auto pushed = [&] {
                // The first successful push makes the table. Until then to_regclass gives null,
                // where a count would be an error.
                if (sql().Value("SELECT to_regclass('intake_record') IS NULL") == "t") return 0;
                return std::stoi(sql().Value("SELECT count(*) FROM intake_record"));
            };
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            // Passing the deadline only ends the wait; the checks after the threads are joined
            // decide.
            while (pushed() < (batch + 1) * kBatch && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(2ms);
        }
    }
    done = true;
    for (std::jthread& pusher : pushers) pusher.join();
    log = ReadFile(folder.File("TALVORIN.DAT"));
    // Nothing appends any more, so this push brings in whatever the others had not yet reached.
    const ProcessRun last = PushLog(folder.path(), {"--branch", kBranch});
    EXPECT_EQ(last.exit_code, 0) << last.err;
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(Pushed(kBranch), PlacedLinesOf(log));
    // 150 records, so the comparison above cannot pass on a log that lost some of its appends.
    EXPECT_EQ(CountOf(log, "\r\n"), static_cast<size_t>(kBatches * kBatch));
}

// A socket that takes connections and never answers them.
class SilentServer {
public:
    explicit SilentServer(const std::string& folder)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The name under which libpq looks for a server's socket in a folder, here with its
        // default port.
        const std::string path = folder + "/.s.PGSQL.5432";
        // sun_path is short and strncpy adds no end to a name that fills it. The last byte is left
        // out of the copy and stays zero from the initialisation.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Listening is enough for a client's connect to succeed, since the kernel completes it
        // without an accept. The client then waits for an answer until its time runs out.
        EXPECT_EQ(listen(fd_, 8), 0);
    }
    ~SilentServer() { close(fd_); }

private:
    int fd_ = -1;
};

// A push that waits for its branch gives up after the session's lock_timeout
// (a minute unless the database's text says otherwise) and names who holds it.
TEST_F(PushFailure, AWaitForTheBranchGivesUpNamingWhoHoldsIt)
{
    SentInPart();
    SqlSession holder(Target() + " application_name=nightly-maintenance");
    holder.Run(std::string("SELECT pg_advisory_lock(1952541814, hashtext('") + kBranch + "'))");
    const ProcessRun run = RunLogTool(folder.path(), {"push", "--branch", kBranch, Target() + " options='-c lock_timeout=1s'"},
                                      PushSettings(home()));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    const std::regex says("talvorin-log: " + database() + " at [^ ]+: the branch leeds is held by nightly-maintenance"
                          " from the local socket, connected since 20[0-9][0-9]-[0-9-]+ [0-9:]+ UTC, and this push has"
                          " waited long enough for it - nothing is sent\n");
    EXPECT_TRUE(std::regex_match(run.err, says)) << run.err;
    holder.Run(std::string("SELECT pg_advisory_unlock(1952541814, hashtext('") + kBranch + "'))");
    PushAgainAndFindEachRecordOnce(kRecords - kSentFirst);
}

// A link that goes dead without a word: a proxy on a Unix socket that
// forwards between the push and the server, until the client has sent
// `stall_after` bytes; then it holds both ends open and forwards nothing.
class StallingProxy {
public:
    StallingProxy(const std::string& folder, const std::string& port, const std::string& server_socket,
                  size_t stall_after)
        : stall_after_(stall_after)
    {
        listener_ = Listen(folder + "/.s.PGSQL." + port);
        thread_ = std::thread([this, server_socket] { Forward(server_socket); });
    }
    ~StallingProxy()
    {
        done_ = true;
        thread_.join();
        for (const int fd : {listener_, client_, server_})
            if (fd >= 0) close(fd);
    }
    bool stalled() const { return stalled_; }

private:
    static int Listen(const std::string& path)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(fd, 1), 0);
        return fd;
    }
    // Waits for `fd` to be readable, or for the end of the test.
    bool Readable(int fd)
    {
        pollfd one{fd, POLLIN, 0};
        while (!done_)
            if (poll(&one, 1, 20) > 0) return true;
        return false;
    }
    void Forward(const std::string& server_socket)
    {
        if (!Readable(listener_)) return;
        client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        server_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, server_socket.c_str(), sizeof address.sun_path - 1);
        if (connect(server_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        size_t from_client = 0;
        char buffer[16384];
        while (!done_ && from_client < stall_after_) {
            pollfd both[2] = {{client_, POLLIN, 0}, {server_, POLLIN, 0}};
            if (poll(both, 2, 20) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if ((both[i].revents & (POLLIN | POLLHUP)) == 0) continue;
                const ssize_t got = read(both[i].fd, buffer, sizeof buffer);
                if (got <= 0) return;
                if (write(i == 0 ? server_ : client_, buffer, static_cast<size_t>(got)) != got) return;
                if (i == 0) from_client += static_cast<size_t>(got);
            }
        }
        stalled_ = true;
    }

    const size_t stall_after_;
    std::atomic<bool> done_{false};
    std::atomic<bool> stalled_{false};
    int listener_ = -1;
    int client_ = -1;
    int server_ = -1;
    std::thread thread_;
};

// The link of a push goes dead in the middle of its COPY, and the server,
// which does not end a statement that waits for its client, keeps the
// session. The next push ends it once it has waited past the statement
// bound (10 minutes; the test gives it 2 seconds through the database's
// text), takes the branch and sends every record once.
TEST_F(PushFailure, AStalledLinkFreesTheBranchInBoundedTime)
{
    SentInPart();
    TempDir proxy_folder;
    std::optional<StallingProxy> proxy;
    proxy.emplace(proxy_folder.path(), server().port, server().socket_folder + "/.s.PGSQL." + server().port,
                  256 * 1024);
    const std::string through_proxy = "host=" + proxy_folder.path() + " port=" + server().port + " dbname=" +
                                      database() + " user=postgres";
    RunningPush stalled(folder.path(), {"push", "--branch", kBranch, through_proxy}, home());
    ASSERT_TRUE(WaitForSessions(sql(), "wait_event = 'ClientRead' AND query LIKE 'COPY%' AND state_change < now() -"
                                       " interval '2 s'", stalled));
    ASSERT_TRUE(proxy->stalled());

    const ProcessRun next = RunLogTool(folder.path(), {"push", "--branch", kBranch,
                                                       Target() + " options='-c statement_timeout=2s'"},
                                       PushSettings(home()));
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(next.out, Sent(kRecords - kSentFirst, kRecords));
    EXPECT_EQ(Pushed(kBranch), PlacedLinesOf(log));
    proxy.reset();
    EXPECT_EQ(stalled.Wait(), 1) << "the stalled push ends with a failure once its link is gone";
}

TEST_F(PushFailure, ADatabaseThatCannotBeReachedIsNamedInOneLine)
{
    WriteFile(folder.File("TALVORIN.DAT"), NumberedRecords(1, 3));
    TempDir nowhere;
    TempDir silent_folder;
    const SilentServer silent(silent_folder.path());
    struct Case {
        std::string database;
        std::string says;  // after "talvorin-log: "
    };
    const Case cases[] = {
        {"host=" + nowhere.path() + " dbname=intake",
         "intake at " + nowhere.path() + ":5432: cannot connect: connection to server on socket \"" + nowhere.path() +
             "/.s.PGSQL.5432\" failed: No such file or directory; Is the server running locally and accepting"
             " connections on that socket?\n"},
        {"postgresql:///intake?host=" + silent_folder.path(),
         "intake at " + silent_folder.path() + ":5432: cannot connect: connection to server on socket \"" +
             silent_folder.path() + "/.s.PGSQL.5432\" failed: timeout expired\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.database);
        const ProcessRun run = RunLogTool(folder.path(), {"push", c.database}, PushSettings(home()));
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "talvorin-log: " + c.says);
    }
    EXPECT_EQ(ReadFile(folder.File("TALVORIN.DAT")), NumberedRecords(1, 3));
}

TEST_F(PushFailure, APasswordComesFromPgpassAndAWrongOneIsRefused)
{
    WriteFile(folder.File("TALVORIN.DAT"), NumberedRecords(1, 3));
    const std::string role = database() + "_counter";
    sql().Run("CREATE ROLE " + role + " LOGIN PASSWORD 'right horse battery'");
    ASSERT_EQ(SetUp({"--branch", kBranch, "--role", role}).exit_code, 0);
    const std::string pgpass = home() + "/.pgpass";
    const std::string at = database() + " at " + server().socket_folder + ":" + server().port;
    const std::string refused = at + ": cannot connect: connection to server on socket \"" + server().socket_folder +
                                "/.s.PGSQL." + server().port + "\" failed: ";
    struct Case {
        const char* name;
        std::string pgpass;  // none: no file
        int exit_code;
        std::string err;
    };
    const Case cases[] = {
        {"no .pgpass", "", 1, "talvorin-log: " + refused + "fe_sendauth: no password supplied\n"},
        {"a wrong password", "*:*:*:" + role + ":wrong\n", 1,
         "talvorin-log: " + refused + "FATAL: password authentication failed for user \"" + role +
             "\"; password retrieved from file \"" + pgpass + "\"\n"},
        {"the right one", "*:*:*:" + role + ":right horse battery\n", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(pgpass.c_str());
        if (!c.pgpass.empty()) {
            WriteFile(pgpass, c.pgpass);
            ASSERT_EQ(chmod(pgpass.c_str(), 0600), 0);
        }
        const ProcessRun run = RunLogTool(folder.path(), {"push", "--branch", kBranch, server().Connection(database(), role)},
                                              PushSettings(home()));
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(Pushed(kBranch), PlacedLinesOf(NumberedRecords(1, 3)));
}

}  // namespace
}  // namespace talvorin::testing
