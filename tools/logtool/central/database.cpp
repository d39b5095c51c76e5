// libpq for the push: the connection, its name for messages, statements and COPY.
#include "central/database.h"

#include <libpq-fe.h>

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/charset.h"

namespace talvorin {

namespace {

// A character that must not reach a terminal as it is (C0, DEL, C1, or a
// byte that is not UTF-8) as a visible stand-in: \x1b, \u009b.
std::string VisibleText(std::string_view text)
{
    std::string out;
    char escape[8];
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
            ++at;
            continue;
        }
        size_t length = byte < 0x80 ? 1 : byte >= 0xC2 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3
                                                                       : byte >= 0xF0 && byte <= 0xF4 ? 4 : 0;
        std::u32string decoded;
        if (length == 0 || at + length > text.size() || !DecodeUtf8(text.substr(at, length), decoded)) {
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
            ++at;
            continue;
        }
        if (decoded[0] >= 0x80 && decoded[0] <= 0x9F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(decoded[0]));
            out += escape;
        } else {
            out += text.substr(at, length);
        }
        at += length;
    }
    return out;
}

// libpq's messages can run over several lines (a hint, one line per host
// tried): one line of them, blanks between words, and nothing in them that a
// terminal would take for a command.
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
    return line.empty() ? "no reason given" : VisibleText(line);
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
    if (database.empty() && hosts.empty()) return service.empty() ? "the database" : VisibleText("service " + service);

    const std::vector<std::string> port_list = Split(ports);
    std::string where;
    const std::vector<std::string> host_list = Split(hosts);
    for (size_t i = 0; i < host_list.size(); ++i) {
        if (i > 0) where += ',';
        where += host_list[i];
        const std::string& port = port_list.size() == host_list.size() ? port_list[i] : port_list.front();
        if (!port.empty()) where += ":" + port;
    }
    return VisibleText((database.empty() ? std::string("the database") : database) + " at " + where);
}

// Whether `host` is this machine: a socket folder, or the loopback's name or address.
bool IsThisMachine(const std::string& host)
{
    return host.empty() || host.starts_with('/') || host.starts_with('@') || host == "localhost" ||
           host.starts_with("127.") || host == "::1";
}

// libpq's options `keys` of a connection: as libpq took them from the text,
// the service file and the environment. Without a service they are read
// from the text and the environment; a service file is read by libpq alone,
// so then a connection is begun (its startup, which holds no password) and
// left before it goes further.
std::map<std::string, std::string> PlannedOptions(const char* const* keys, const char* const* values,
                                                  const std::string& text)
{
    std::map<std::string, std::string> options;
    const auto take = [&](const PQconninfoOption* list) {
        for (const PQconninfoOption* option = list; option->keyword != nullptr; ++option)
            if (option->val != nullptr && *option->val != '\0') options[option->keyword] = option->val;
    };
    if (IsConnectionString(text)) {
        if (PQconninfoOption* parsed = PQconninfoParse(text.c_str(), nullptr); parsed != nullptr) {
            take(parsed);
            PQconninfoFree(parsed);
        }
    }
    const char* service = std::getenv("PGSERVICE");
    if (options.count("service") || (service != nullptr && *service != '\0')) {
        options.clear();
        if (PGconn* planned = PQconnectStartParams(keys, values, 1); planned != nullptr) {
            if (PQconninfoOption* resolved = PQconninfo(planned); resolved != nullptr) {
                take(resolved);
                PQconninfoFree(resolved);
            }
            PQfinish(planned);
        }
        return options;
    }
    for (const auto& [key, variable] : {std::pair{"host", "PGHOST"}, std::pair{"hostaddr", "PGHOSTADDR"},
                                        std::pair{"sslmode", "PGSSLMODE"}}) {
        const char* value = std::getenv(variable);
        if (!options.count(key) && value != nullptr && *value != '\0') options[key] = value;
    }
    return options;
}

// A connection over the network must know the server it talks to before it
// sends a password: sslmode=verify-full or verify-ca.
bool VerifiesRemoteServer(std::map<std::string, std::string> options, std::string& problem)
{
    const std::string mode = options["sslmode"];
    if (mode == "verify-full" || mode == "verify-ca") return true;
    const std::vector<std::string> host_list = Split(options["host"]);
    const std::vector<std::string> address_list = Split(options["hostaddr"]);
    for (size_t i = 0; i < std::max(host_list.size(), address_list.size()); ++i) {
        const std::string host = i < host_list.size() ? host_list[i] : "";
        const std::string address = i < address_list.size() ? address_list[i] : "";
        if (IsThisMachine(host) && (host.starts_with('/') || IsThisMachine(address))) continue;
        problem = "the server " + VisibleText(host.empty() ? address : host) +
                  " is reached over the network, and sslmode=" + (mode.empty() ? "prefer" : VisibleText(mode)) +
                  " does not check that it is the chain's: add sslmode=verify-full sslrootcert=FILE"
                  " (FILE: the certificate of the authority that signed the server's)";
        return false;
    }
    return true;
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
    const char* secret = nullptr;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        const bool set = option->val != nullptr && *option->val != '\0';
        if (set && std::strcmp(option->keyword, "password") == 0) secret = "a password";
        if (set && std::strcmp(option->keyword, "sslpassword") == 0) secret = "the key's password (sslpassword)";
    }
    PQconninfoFree(options);
    if (secret != nullptr) {
        problem = std::string("DATABASE holds ") + secret +
                  ", which any user of this machine may see on a command line: put it in ~/.pgpass or the service file";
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
    // Where the connection goes is known before it is made: a server that is
    // not checked never sees a password.
    if (std::string problem; !VerifiesRemoteServer(PlannedOptions(keys, values, text), problem)) {
        unverified_ = true;
        return Fail(problem);
    }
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

void Database::AbortCopy(const std::string& reason)
{
    if (PQputCopyEnd(connection_, reason.c_str()) != 1) return;
    while (pg_result* more = PQgetResult(connection_)) PQclear(more);
}

}  // namespace talvorin
