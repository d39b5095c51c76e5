// A connection to a PostgreSQL database through libpq, as the push uses it:
// opened with a connect timeout, in UTF-8 and under the tool's name; named in
// messages by its database, hosts and ports only (never by the connection
// string, which may hold more); statements with their values passed apart
// from the SQL text; COPY into a table. Each failure is kept in one line, with
// the server's control characters shown as visible stand-ins.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace talvorin {

// Whether `text` is a connection string or URI that libpq reads and that holds
// no password (nor sslpassword); else why not, in words that quote nothing of it.
bool CheckConnectionText(const std::string& text, std::string& problem);

// A value for a statement: text, or bytes passed as they are; none for NULL.
struct SqlValue {
    std::optional<std::string> value;
    bool binary = false;
};
SqlValue SqlText(std::string_view text);
SqlValue SqlBytes(std::string_view bytes);
SqlValue SqlNumber(int64_t number);
SqlValue SqlNull();

// The rows a query gave, in the binary forms of their types.
class QueryRows {
public:
    int count() const;
    bool IsNull(int row, int column) const;
    std::string_view Bytes(int row, int column) const;  // text, bytea
    int64_t Int64(int row, int column) const;           // bigint
    bool Bool(int row, int column) const;               // boolean

private:
    friend class Database;
    std::shared_ptr<pg_result> result_;
};

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Connects as `text` says; false with error() when it cannot. A server
    // reached over the network must be verified (sslmode=verify-full or
    // verify-ca): else nothing is sent, and unverified() is true.
    bool Connect(const std::string& text);
    bool unverified() const { return unverified_; }

    // "intake at central.example:5432"; set by Connect, also when it fails.
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }
    // A setting the server reported at the start ("server_encoding").
    std::string ServerSetting(const char* setting) const;

    // One statement, or several without values; false with error().
    bool Run(const char* sql, const std::vector<SqlValue>& values = {});
    bool Query(const char* sql, const std::vector<SqlValue>& values, QueryRows& rows);

    // COPY ... FROM STDIN: begun, fed, ended with the number of rows taken.
    bool BeginCopy(const char* sql);
    bool SendCopy(const char* bytes, size_t count);
    bool EndCopy(uint64_t& rows);
    // Ends the COPY as failed with `reason`, which the server shows in its
    // error; what was sent of it is not kept.
    void AbortCopy(const std::string& reason);

    // Keeps `what` as the error; false.
    bool Fail(const std::string& what);

private:
    bool FailWith(pg_result* result);
    pg_result* Execute(const char* sql, const std::vector<SqlValue>& values, int result_format);

    pg_conn* connection_ = nullptr;
    std::string name_ = "the database";
    std::string error_;
    bool unverified_ = false;
};

}  // namespace talvorin
