// A private PostgreSQL server for tests: made with initdb in a folder of its
// own under $TMPDIR, run by an unprivileged account (nobody when the tests run
// as root, else the tests' own), listening only on a Unix socket in that
// folder. The superuser "postgres" comes in without a password; every other
// role needs its password (scram-sha-256), so that a test can show a wrong
// one refused. The server is started once per test program, on first use, and
// stopped when the program ends; should the program be killed, a watchdog
// stops it, and a server left from an earlier run whose program is gone is
// stopped and removed when the next one starts.
//
// A test that forks must end its child with _exit, or the child's exit would
// stop the server of the parent.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct pg_conn;

namespace talvorin::testing {

inline constexpr const char* kPostgresSuperuser = "postgres";

struct PostgresServer {
    std::string folder;  // data folder, socket and log
    std::string socket_folder;
    std::string port;
    std::string log_file;  // what the server wrote
    std::string binaries;  // the folder of its programs (postgres, psql)
    int server_pid = 0;    // the postmaster
    int watchdog_pid = 0;  // what stops it should this program be killed

    // The connection string of `database` as `user`.
    std::string Connection(const std::string& database, const std::string& user = kPostgresSuperuser) const;
};

// The server; throws std::runtime_error with the reason when it cannot start.
const PostgresServer& PrivatePostgres();

// A server of a test's own, beside the private one and made as it is, that
// also listens on 127.0.0.1 (at info().port, a free one) with TLS: it shows
// `certificate` (its key `key`), and takes every role but the superuser over
// TLS by its password there. Stopped when the object goes.
class PostgresInstance;
class TlsPostgres {
public:
    TlsPostgres(const std::string& certificate, const std::string& key);
    ~TlsPostgres();
    TlsPostgres(const TlsPostgres&) = delete;
    TlsPostgres& operator=(const TlsPostgres&) = delete;
    const PostgresServer& info() const;

private:
    std::unique_ptr<PostgresInstance> instance_;
};

// A new, empty database (UTF8) on the server, owned by `owner`; its name.
std::string NewDatabase(const PostgresServer& server, const std::string& owner = kPostgresSuperuser);

// A value of a query's row, as text; none for NULL.
using SqlRow = std::vector<std::optional<std::string>>;

// One connection of a test to the server. A statement that fails throws
// std::runtime_error with the server's words.
class SqlSession {
public:
    explicit SqlSession(const std::string& connection);
    ~SqlSession();
    SqlSession(const SqlSession&) = delete;
    SqlSession& operator=(const SqlSession&) = delete;

    // The rows of `sql` in text form, `values` in $1, $2...
    std::vector<SqlRow> Query(const std::string& sql, const std::vector<std::string>& values = {});
    // The one value of a query of one row and one column ("" for NULL).
    std::string Value(const std::string& sql, const std::vector<std::string>& values = {});
    // Runs `sql`, which may be several statements.
    void Run(const std::string& sql);

private:
    pg_conn* connection_ = nullptr;
};

// The bytes a bytea shows in text form ("\x4142" is "AB").
std::string ByteaBytes(const std::string& text);

}  // namespace talvorin::testing
