// A private PostgreSQL server on a Unix socket for the tests and benchmarks.
#include "testbed/postgres_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "testbed/temp_dir.h"

namespace talvorin::testing {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Brings up throwaway PostgreSQL servers and gives tests the means to talk to them. The first
// PrivatePostgres call, or a TlsPostgres object, builds a PostgresInstance, which clears stale
// folders, makes its own, runs initdb, writes the configuration, starts the server and its
// watchdog, and polls until the server answers. What it learns goes into a PostgresServer, whose
// Connection string is what NewDatabase and SqlSession connect with. The owner file written early
// in that sequence is what a later run reads to tell a live folder from an abandoned one.
constexpr const char* kFolderPrefix = "talvorin-pg-";
constexpr const char* kPort = "5432";

// What the server accepts: the superuser on trust, every other role by its password.
constexpr const char* kHostRules =
    "local all postgres trust\n"
    "local all all scram-sha-256\n";

// The server binaries of the newest PostgreSQL installed.
std::string ServerBinaries()
{
    std::string best;
    std::error_code error;
    // With the error code given, a missing folder yields no entries instead of throwing, so that
    // case ends in the exception below.
    for (const fs::directory_entry& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        const std::string bin = entry.path().string() + "/bin";
        if (access((bin + "/postgres").c_str(), X_OK) != 0 || access((bin + "/initdb").c_str(), X_OK) != 0) continue;
        // The version is the folder above bin, compared as a number: ".../16/bin" gives 16, which
        // beats 9, while as text "9" would come out above "16".
        const auto version = [](const std::string& path) { return std::atoi(fs::path(path).parent_path().filename().c_str()); };
        if (best.empty() || version(bin) > version(best)) best = bin;
    }
    if (best.empty()) throw std::runtime_error("PostgreSQL fixture: no server in /usr/lib/postgresql/*/bin");
    return best;
}

std::string TemporaryBase()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folders would land directly under "/".
    return base != nullptr && *base != '\0' ? base : "/tmp";
}

// A process told by its pid and the time it started, which a later process of
// the same pid does not share.
std::string ProcessMark(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The program name stands in parentheses and may itself hold spaces or ")", so the fields are
    // counted from the last ")".
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Field 3, the state, comes first after the name; the loop leaves field 22, the start time in
    // clock ticks since boot, in `field`.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    return std::to_string(pid) + " " + field;
}

// Signal 0 delivers nothing and just checks that the pid exists. EPERM means it does, under an
// account this one may not signal.
bool ProcessAlive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Servers of earlier runs whose test program has gone (killed before it could
// stop them, its watchdog with it): stopped, and their folders removed.
void RemoveStaleServers()
{
    const std::string base = TemporaryBase();
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(base, error)) {
        const std::string name = entry.path().filename();
        if (!name.starts_with(kFolderPrefix)) continue;
        const std::string folder = entry.path().string();
        // A missing owner file reads as empty text, the same as one not yet written.
        std::string owner = ReadFile(folder + "/owner");
        while (!owner.empty() && owner.back() == '\n') owner.pop_back();
        if (owner.empty()) continue;  // just being made
        // The owner text begins with the pid, so atol picks it out of "1234 56789" as 1234. The
        // mark is then made afresh: a dead process gives an empty one and a reused pid another
        // start time, and neither equals the stored text.
        if (ProcessMark(static_cast<pid_t>(std::atol(owner.c_str()))) == owner) continue;
        std::ifstream lock(folder + "/data/postmaster.pid");
        pid_t server = 0;
        lock >> server;
        std::error_code gone;
        // The pid in the lock file may belong to another process by now. A postmaster works inside
        // its data folder, so the signal goes out only if the process's current folder is this
        // one.
        if (server > 0 && fs::read_symlink("/proc/" + std::to_string(server) + "/cwd", gone) == fs::path(folder + "/data")) {
            kill(server, SIGQUIT);
            // The server gets up to ten seconds to go before its folder is removed from under it.
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (ProcessAlive(server) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        }
        fs::remove_all(folder, gone);
    }
}

// The account the server runs as: nobody for root (initdb refuses root), else this one.
struct ServerAccount {
    // False leaves uid and gid unused, and AsAccount then returns the command unchanged.
    bool switch_to = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

ServerAccount FindAccount()
{
    ServerAccount account;
    if (geteuid() != 0) return account;
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) throw std::runtime_error("PostgreSQL fixture: running as root and there is no account nobody");
    account = {true, nobody->pw_uid, nobody->pw_gid};
    return account;
}

// argv run as the account.
std::vector<std::string> AsAccount(const ServerAccount& account, std::vector<std::string> argv)
{
    if (!account.switch_to) return argv;
    // setpriv replaces itself with the command, so the pid Start returns is that of the server
    // itself. "--" keeps options such as -D from being read as setpriv's own, and --clear-groups
    // drops root's supplementary groups.
    std::vector<std::string> wrapped = {"/usr/bin/setpriv", "--reuid=" + std::to_string(account.uid),
                                        "--regid=" + std::to_string(account.gid), "--clear-groups", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

const std::vector<std::string> kServerEnvironment = {"PATH=/usr/bin:/bin", "LC_ALL=C", "TZ=UTC"};

pid_t Start(const std::vector<std::string>& argv, const std::string& output, int stdin_fd = -1)
{
    // Output and errors share this one descriptor, opened here under the caller's account and in
    // append mode, so neither stream overwrites the other.
    const int out = output.empty() ? -1 : open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ProcessStart start;
    start.program = argv.front();
    start.args = argv;
    start.environment = kServerEnvironment;
    start.stdin_fd = stdin_fd;
    start.stdout_fd = out;
    start.stderr_fd = out;
    start.own_process_group = true;
    pid_t pid = -1;
    const int error = StartProcess(start, pid);
    if (out >= 0) close(out);
    if (error != 0) throw std::runtime_error("PostgreSQL fixture: cannot start " + argv.front() + ": " + std::strerror(error));
    return pid;
}

// Stops it when this program ends without stopping it (a kill, a crash): it
// waits for the end of a pipe that only this program holds open.
constexpr const char* kWatchdog =
    "trap '' INT TERM HUP QUIT\n"
    "read _\n"
    "kill -QUIT \"$1\" 2>/dev/null\n"
    "i=0\n"
    "while kill -0 \"$1\" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n"
    "rm -rf \"$2\"\n";

// A port of 127.0.0.1 that no one listens on now.
std::string FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is still 0, which lets the kernel choose a free port; getsockname then reads back
    // which one it chose.
    const bool found = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(fd);
    if (!found) throw std::runtime_error("PostgreSQL fixture: no free port on 127.0.0.1");
    return std::to_string(ntohs(address.sin_port));
}

}  // namespace

// One server: its folder, its process and its watchdog.
class PostgresInstance {
public:
    // `tls`: also on 127.0.0.1 with TLS, from these certificate and key files.
    explicit PostgresInstance(const std::optional<std::pair<std::string, std::string>>& tls = std::nullopt)
    {
        // Done before this instance has a folder, so the sweep cannot come upon a half-made one of
        // its own.
        RemoveStaleServers();
        const std::string binaries = ServerBinaries();
        const ServerAccount account = FindAccount();

        std::string pattern = TemporaryBase() + "/" + kFolderPrefix + "XXXXXX";
        // mkdtemp writes the chosen name over the X's in place, so `pattern` holds the real path
        // from here on.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("PostgreSQL fixture: mkdtemp failed");
        info_.folder = pattern;
        info_.socket_folder = pattern;
        info_.port = tls ? FreeLoopbackPort() : kPort;
        info_.log_file = info_.folder + "/server.log";
        info_.binaries = binaries;
        // Written before the slow initdb step, so that other test programs starting meanwhile see
        // a living owner and leave the folder alone.
        WriteFile(info_.folder + "/owner", ProcessMark(getpid()) + "\n");
        // mkdtemp makes the folder accessible to its owner alone, so nobody must own it before
        // initdb can create the data folder there.
        if (account.switch_to && chown(info_.folder.c_str(), account.uid, account.gid) != 0)
            throw std::runtime_error("PostgreSQL fixture: cannot hand " + info_.folder + " to nobody");

        const std::string data = info_.folder + "/data";
        const pid_t initdb = Start(AsAccount(account, {binaries + "/initdb", "-D", data, "-U", kPostgresSuperuser,
                                                       "-A", "trust", "-E", "UTF8", "--locale=C", "-N"}),
                                   info_.folder + "/initdb.log");
        const int status = WaitForProcess(initdb);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("PostgreSQL fixture: initdb failed: " + ReadFile(info_.folder + "/initdb.log"));
        // Appended after initdb's own settings: PostgreSQL takes the last value given for a name,
        // so these win. Syncing is off because the data need not outlive the run.
        std::ofstream(data + "/postgresql.conf", std::ios::app)
            << "listen_addresses = '" << (tls ? "127.0.0.1" : "") << "'\n"
               "unix_socket_directories = '" << info_.socket_folder << "'\n"
               "port = " << info_.port << "\n"
               "fsync = off\n"
               "full_page_writes = off\n"
               "shared_buffers = 16MB\n"
               "max_connections = 60\n"
               "dynamic_shared_memory_type = mmap\n";
        // Replaces the rules initdb wrote, whose "-A trust" would let every role in without a
        // password. Rewriting the existing file keeps its owner, so the server can still read it.
        WriteFile(data + "/pg_hba.conf", std::string(kHostRules) + (tls ? "hostssl all all 127.0.0.1/32 scram-sha-256\n" : ""));
        if (tls) {
            // The key as the server wants it: its account's alone.
            for (const auto& [from, to] : {std::pair{tls->first, "server.crt"}, std::pair{tls->second, "server.key"}}) {
                // Unlike the configuration files, these two are created by this program, so when
                // it runs as root they must be handed over explicitly.
                const std::string path = data + "/" + to;
                WriteFile(path, ReadFile(from));
                if (chmod(path.c_str(), 0600) != 0 || (account.switch_to && chown(path.c_str(), account.uid, account.gid) != 0))
                    throw std::runtime_error("PostgreSQL fixture: cannot hand " + path + " to the server's account");
            }
            std::ofstream(data + "/postgresql.conf", std::ios::app)
                << "ssl = on\nssl_cert_file = 'server.crt'\nssl_key_file = 'server.key'\n";
        }

        server_ = Start(AsAccount(account, {binaries + "/postgres", "-D", data}), info_.log_file);
        info_.server_pid = server_;
        // Started before the wait for readiness, so a kill during startup is covered too.
        StartWatchdog();
        info_.watchdog_pid = watchdog_;
        WaitUntilReady();
    }

    ~PostgresInstance()
    {
        // The watchdog goes first: closing the pipe while it lives would wake it to signal the
        // same pid and delete the same folder. It takes SIGKILL because its script ignores the
        // gentler signals.
        if (watchdog_ > 0) {
            kill(watchdog_, SIGKILL);
            WaitForProcess(watchdog_);
        }
        if (watch_fd_ >= 0) close(watch_fd_);
        if (server_ > 0) {
            kill(server_, SIGQUIT);  // an immediate stop: the data is thrown away
            WaitForProcess(server_);
        }
        // Removed only after the server has been waited for, as a running one could still write
        // files here.
        std::error_code ignored;
        fs::remove_all(info_.folder, ignored);
    }

    PostgresInstance(const PostgresInstance&) = delete;
    PostgresInstance& operator=(const PostgresInstance&) = delete;

    const PostgresServer& info() const { return info_; }

private:
    void StartWatchdog()
    {
        int pipe_fds[2];
        // Close-on-exec matters for the write end: a child that inherited it would keep the pipe
        // open after this program died, and the watchdog would wait on.
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("PostgreSQL fixture: no pipe for the watchdog");
        try {
            // After the script come $0, $1 (the server's pid) and $2 (the folder). It runs under
            // this program's account, not the server's, and once woken it polls 100 times at 0.1
            // s, about ten seconds, before deleting the folder.
            watchdog_ = Start({"/bin/sh", "-c", kWatchdog, "watchdog", std::to_string(server_), info_.folder}, "",
                              pipe_fds[0]);
        } catch (...) {
            close(pipe_fds[0]);
            close(pipe_fds[1]);
            throw;
        }
        close(pipe_fds[0]);
        // Kept open for the life of the instance. The kernel closes it however the program ends,
        // and that end of file is the watchdog's signal.
        watch_fd_ = pipe_fds[1];
    }

    void WaitUntilReady()
    {
        // The timeout bounds a single probe, while the deadline below bounds the whole wait.
        const std::string probe = info_.Connection("postgres") + " connect_timeout=5";
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (PQping(probe.c_str()) != PQPING_OK) {
            int status = 0;
            // Notices a server that has already exited, say over a bad setting, so the log is
            // reported at once and not after a minute of probing.
            if (waitpid(server_, &status, WNOHANG) == server_) {
                // waitpid has reaped the process, so the number no longer stands for the server.
                server_ = -1;
                throw std::runtime_error("PostgreSQL fixture: the server ended at once: " + ReadFile(info_.log_file));
            }
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("PostgreSQL fixture: the server does not answer: " + ReadFile(info_.log_file));
            std::this_thread::sleep_for(10ms);
        }
    }

    PostgresServer info_;
    pid_t server_ = -1;
    pid_t watchdog_ = -1;
    int watch_fd_ = -1;
};

namespace {

std::unique_ptr<PostgresInstance> g_server;
// Why the first start failed. Later callers get the same reason at once instead of each trying the
// start again.
std::string g_failure;

std::string Quoted(const std::string& identifier) { return "\"" + identifier + "\""; }

}  // namespace

TlsPostgres::TlsPostgres(const std::string& certificate, const std::string& key)
    : instance_(std::make_unique<PostgresInstance>(std::make_pair(certificate, key)))
{
}

// Defined here because unique_ptr needs the complete PostgresInstance to delete it, and the header
// only declares that class.
TlsPostgres::~TlsPostgres() = default;

const PostgresServer& TlsPostgres::info() const { return instance_->info(); }

std::string PostgresServer::Connection(const std::string& database, const std::string& user) const
{
    // A host that begins with "/" makes libpq use the Unix socket in that folder, with the port
    // choosing the socket file. This holds for a TLS server as well; its TCP side needs a
    // connection string of the test's own.
    return "host=" + socket_folder + " port=" + port + " dbname=" + database + " user=" + user;
}

const PostgresServer& PrivatePostgres()
{
    if (!g_server && g_failure.empty()) {
        try {
            g_server = std::make_unique<PostgresInstance>();
        } catch (const std::exception& e) {
            g_failure = e.what();
        }
    }
    if (!g_server) throw std::runtime_error(g_failure);
    return g_server->info();
}

std::string NewDatabase(const PostgresServer& server, const std::string& owner)
{
    // Shared by all servers of the program, so names run t1, t2 and so on without repeating, even
    // from several threads.
    static std::atomic<int> made{0};
    const std::string name = "t" + std::to_string(++made);
    SqlSession(server.Connection("postgres")).Run("CREATE DATABASE " + Quoted(name) + " OWNER " + Quoted(owner));
    return name;
}

SqlSession::SqlSession(const std::string& connection) : connection_(PQconnectdb(connection.c_str()))
{
    if (PQstatus(connection_) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish frees it. The
        // freeing is done here because a constructor that throws gets no destructor call.
        const std::string reason = PQerrorMessage(connection_);
        PQfinish(connection_);
        throw std::runtime_error("cannot connect (" + connection + "): " + reason);
    }
    // libpq prints notices to stderr by default; this drops them from the test output.
    PQsetNoticeProcessor(connection_, [](void*, const char*) {}, nullptr);
}

SqlSession::~SqlSession() { PQfinish(connection_); }

std::vector<SqlRow> SqlSession::Query(const std::string& sql, const std::vector<std::string>& values)
{
    std::vector<const char*> pointers;
    // These pointers borrow from `values`, which outlives the call below.
    for (const std::string& value : values) pointers.push_back(value.c_str());
    // The null type list leaves the server to infer parameter types, and the final 0 asks for
    // results as text. This call takes a single statement; Run is the way to send several.
    PGresult* result = PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                    pointers.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const std::string reason = PQerrorMessage(connection_);
        PQclear(result);
        throw std::runtime_error(sql + ": " + reason);
    }
    std::vector<SqlRow> rows;
    for (int row = 0; row < PQntuples(result); ++row) {
        SqlRow values_of_row;
        for (int column = 0; column < PQnfields(result); ++column) {
            // PQgetvalue gives an empty string for NULL too, so the null test is what keeps the
            // two apart in the row.
            if (PQgetisnull(result, row, column)) values_of_row.emplace_back();
            else values_of_row.emplace_back(std::string(PQgetvalue(result, row, column),
                                                        static_cast<size_t>(PQgetlength(result, row, column))));
        }
        rows.push_back(std::move(values_of_row));
    }
    PQclear(result);
    return rows;
}

std::string SqlSession::Value(const std::string& sql, const std::vector<std::string>& values)
{
    const std::vector<SqlRow> rows = Query(sql, values);
    // A statement that returns no rows, such as an UPDATE without RETURNING, fails here too,
    // though it has already run.
    if (rows.size() != 1 || rows[0].size() != 1) throw std::runtime_error(sql + ": not one value");
    return rows[0][0].value_or("");
}

void SqlSession::Run(const std::string& sql)
{
    // Several statements in one string run as one transaction unless the text controls
    // transactions itself, and the result describes the last one run.
    PGresult* result = PQexec(connection_, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw std::runtime_error(sql + ": " + PQerrorMessage(connection_));
}

std::string ByteaBytes(const std::string& text)
{
    if (!text.starts_with("\\x")) throw std::runtime_error("not a bytea in hex: " + text);
    std::string bytes;
    // Starts behind the two-character prefix and takes two digits a turn: "\x00ff" has size 6, so
    // i is 2 and then 4, giving bytes 0 and 255. A bare "\x" gives an empty string.
    for (size_t i = 2; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

}  // namespace talvorin::testing
