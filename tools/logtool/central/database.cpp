// libpq for the push: the connection, its name for messages, statements and COPY.
#include "central/database.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

namespace talvorin {

namespace {

// libpq's messages can run over several lines (a hint, one line per host
// tried): one line of them, blanks between words.
std::string OneLine(std::string_view message)
{
    std::string line;
    bool line_break = false;
    bool blank = false;
    for (const char c : message) {
        if (c == '\n' || c == '\r') {
            line_break = !line.empty();
            continue;
        }
        if (c == ' ' || c == '\t') {
            blank = !line.empty();
            continue;
        }
        if (line_break) line += ";";
        if (line_break || blank) line += ' ';
        line_break = blank = false;
        line += c;
    }
    return line.empty() ? "no reason given" : line;
}

// What libpq says of a connection string it cannot read quotes bits of it,
// and those may be bits of a secret: each quoted bit but "=" is left out.
std::string WithoutQuotedParts(std::string_view message)
{
    std::string out;
    for (size_t at = 0; at < message.size();) {
        const size_t open = message.find('"', at);
        const size_t close = open == std::string_view::npos ? open : message.find('"', open + 1);
        if (close == std::string_view::npos) {
            out += message.substr(at);
            break;
        }
        out += message.substr(at, open - at);
        const std::string_view quoted = message.substr(open, close - open + 1);
        out += quoted == "\"=\"" ? quoted : "\"...\"";
        at = close + 1;
    }
    return out;
}

// libpq takes a text as a whole connection string when it holds "=" or begins
// as a URI; anything else is the name of a database.
bool IsConnectionString(const std::string& text)
{
    return text.find('=') != std::string::npos || text.starts_with("postgresql://") ||
           text.starts_with("postgres://");
}

std::vector<std::string> Split(const std::string& list)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        parts.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// "intake at central.example:5432", from what libpq took from the string, the
// service file and the environment: the database and each host with its port.
std::string NameOf(PGconn* connection)
{
    std::string database;
    std::string hosts;
    std::string addresses;
    std::string ports;
    std::string service;
    if (PQconninfoOption* options = PQconninfo(connection); options != nullptr) {
        for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
            if (option->val == nullptr) continue;
            const std::string_view keyword = option->keyword;
            if (keyword == "dbname") database = option->val;
            if (keyword == "host") hosts = option->val;
            if (keyword == "hostaddr") addresses = option->val;
            if (keyword == "port") ports = option->val;
            if (keyword == "service") service = option->val;
        }
        PQconninfoFree(options);
    }
    if (hosts.empty()) hosts = addresses;
    if (hosts.empty() && PQhost(connection) != nullptr) hosts = PQhost(connection);  // the default socket folder
    if (database.empty() && hosts.empty()) return service.empty() ? "the database" : "service " + service;

    const std::vector<std::string> port_list = Split(ports);
    std::string where;
    const std::vector<std::string> host_list = Split(hosts);
    for (size_t i = 0; i < host_list.size(); ++i) {
        if (i > 0) where += ',';
        where += host_list[i];
        const std::string& port = port_list.size() == host_list.size() ? port_list[i] : port_list.front();
        if (!port.empty()) where += ":" + port;
    }
    return (database.empty() ? std::string("the database") : database) + " at " + where;
}

void IgnoreNotice(void*, const char*) {}

void Clear(pg_result* result) { PQclear(result); }

int64_t ReadInt64(const char* bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return static_cast<int64_t>(value);
}

}  // namespace

bool CheckConnectionText(const std::string& text, std::string& problem)
{
    if (!IsConnectionString(text)) return true;
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
    if (options == nullptr) {
        problem = "DATABASE is not a connection string or URI that libpq reads: " +
                  (error != nullptr ? OneLine(WithoutQuotedParts(error)) : std::string("out of memory"));
        PQfreemem(error);
        return false;
    }
    bool password = false;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option)
        password |= std::strcmp(option->keyword, "password") == 0 && option->val != nullptr && *option->val != '\0';
    PQconninfoFree(options);
    if (password) {
        problem = "DATABASE holds a password, which any user of this machine may see on a command line:"
                  " put it in ~/.pgpass or the service file";
        return false;
    }
    return true;
}

SqlValue SqlText(std::string_view text) { return {std::string(text), false}; }
SqlValue SqlBytes(std::string_view bytes) { return {std::string(bytes), true}; }
SqlValue SqlNumber(int64_t number) { return {std::to_string(number), false}; }
SqlValue SqlNull() { return {std::nullopt, false}; }

int QueryRows::count() const { return result_ ? PQntuples(result_.get()) : 0; }

bool QueryRows::IsNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }

std::string_view QueryRows::Bytes(int row, int column) const
{
    return {PQgetvalue(result_.get(), row, column), static_cast<size_t>(PQgetlength(result_.get(), row, column))};
}

int64_t QueryRows::Int64(int row, int column) const
{
    const std::string_view bytes = Bytes(row, column);
    return bytes.size() == 8 ? ReadInt64(bytes.data()) : 0;
}

bool QueryRows::Bool(int row, int column) const
{
    const std::string_view bytes = Bytes(row, column);
    return bytes.size() == 1 && bytes[0] != 0;
}

Database::~Database()
{
    if (connection_ != nullptr) PQfinish(connection_);
}

bool Database::Fail(const std::string& what)
{
    error_ = what;
    return false;
}

bool Database::FailWith(pg_result* result)
{
    const char* primary = result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    error_ = OneLine(primary != nullptr ? primary : PQerrorMessage(connection_));
    PQclear(result);
    return false;
}

bool Database::Connect(const std::string& text)
{
    // Settings before the database's own text are defaults it may change; the
    // encoding after it is the push's own. A connection that cannot be made
    // gives up within the timeout (per host), and one that dies is noticed.
    const char* timeout = std::getenv("PGCONNECT_TIMEOUT");
    const char* keys[] = {"connect_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count",
                          "tcp_user_timeout", "fallback_application_name", "dbname", "client_encoding", nullptr};
    const char* values[] = {timeout != nullptr && *timeout != '\0' ? timeout : "5", "60", "10", "6", "60000",
                            "talvorin-log", text.c_str(), "UTF8", nullptr};
    connection_ = PQconnectdbParams(keys, values, 1);
    if (connection_ == nullptr) return Fail("out of memory");
    name_ = NameOf(connection_);
    if (PQstatus(connection_) != CONNECTION_OK) return Fail(OneLine(PQerrorMessage(connection_)));
    // Notices ("already exists, skipping") are not for the operator.
    PQsetNoticeProcessor(connection_, IgnoreNotice, nullptr);
    return true;
}

std::string Database::ServerSetting(const char* setting) const
{
    const char* value = connection_ != nullptr ? PQparameterStatus(connection_, setting) : nullptr;
    return value != nullptr ? value : "";
}

pg_result* Database::Execute(const char* sql, const std::vector<SqlValue>& values, int result_format)
{
    if (values.empty() && result_format == 0) return PQexec(connection_, sql);
    std::vector<const char*> pointers;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const SqlValue& value : values) {
        pointers.push_back(value.value ? value.value->data() : nullptr);
        lengths.push_back(value.value ? static_cast<int>(value.value->size()) : 0);
        formats.push_back(value.binary ? 1 : 0);
    }
    return PQexecParams(connection_, sql, static_cast<int>(values.size()), nullptr, pointers.data(), lengths.data(),
                        formats.data(), result_format);
}

bool Database::Run(const char* sql, const std::vector<SqlValue>& values)
{
    pg_result* result = Execute(sql, values, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return FailWith(result);
    PQclear(result);
    return true;
}

bool Database::Query(const char* sql, const std::vector<SqlValue>& values, QueryRows& rows)
{
    pg_result* result = Execute(sql, values, 1);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) return FailWith(result);
    rows.result_ = std::shared_ptr<pg_result>(result, Clear);
    return true;
}

bool Database::BeginCopy(const char* sql)
{
    pg_result* result = PQexec(connection_, sql);
    if (PQresultStatus(result) != PGRES_COPY_IN) return FailWith(result);
    PQclear(result);
    return true;
}

bool Database::SendCopy(const char* bytes, size_t count)
{
    if (PQputCopyData(connection_, bytes, static_cast<int>(count)) != 1)
        return Fail(OneLine(PQerrorMessage(connection_)));
    return true;
}

bool Database::EndCopy(uint64_t& rows)
{
    if (PQputCopyEnd(connection_, nullptr) != 1) return Fail(OneLine(PQerrorMessage(connection_)));
    pg_result* result = PQgetResult(connection_);
    const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (done) rows = std::strtoull(PQcmdTuples(result), nullptr, 10);
    if (!done) FailWith(result);
    else PQclear(result);
    // The end of the command's results.
    while (pg_result* more = PQgetResult(connection_)) PQclear(more);
    return done;
}

}  // namespace talvorin
