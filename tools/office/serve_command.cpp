// talvorin-office serving: the source and the audit opened, the server
// started, its address printed, and an end on SIGTERM or SIGINT once the
// requests under way are answered.
#include <cstdio>
#include <memory>

#include "access/audit_file.h"
#include "command_line.h"
#include "http/http_server.h"
#include "office_app.h"
#include "platform/all_bytes.h"
#include "platform/end_signals.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/socket_address.h"
#include "sources/database_audit.h"
#include "sources/database_sessions.h"
#include "sources/database_source.h"
#include "sources/log_source.h"

namespace talvorin {

namespace {

// The most connections open at once; the searches and the audit draw on the same ones.
constexpr size_t kDatabaseSessions = 4;

int Fail(int status, const std::string& line)
{
    std::fprintf(stderr, "talvorin-office: %s\n", line.c_str());
    return status;
}

std::string AuditBesideFirstLog(const std::string& log)
{
    const size_t slash = log.rfind('/');
    // The slash is kept with the directory: logs/a.log gives logs/ followed by the audit's name. A
    // log without a slash puts the audit in the working directory.
    return slash == std::string::npos ? kAuditName : log.substr(0, slash + 1) + kAuditName;
}

}  // namespace

// Options, key files and accounts are checked before any source is opened, and the address is
// printed only once the server listens, so a printed address means the start succeeded.
int RunServer(const ServeOptions& options)
{
    SocketAddress address;
    if (!ReadSocketAddress(options.listen, address))
        return Fail(kOfficeUsage, "--listen " + options.listen + ": not ADDR:PORT (127.0.0.1:8420, [::1]:8420)");
    const bool tls = !options.tls_cert.empty();
    // Beyond loopback both TLS and accounts are required; either one alone is refused.
    if (!IsLoopback(address) && !(tls && !options.users.empty()))
        return Fail(kOfficeUsage, "--listen " + options.listen +
                                      ": an address other than this machine's own needs --tls-cert, --tls-key and --users");
    std::string branch = options.branch;
    // The host name stands in only when logs are served without a branch name. HostName fills
    // branch within the condition, so the order of the tests matters: it must not run when a name
    // was given.
    if (branch.empty() && options.database.empty() && HostName(branch) != 0)
        return Fail(kOfficeFailed, "cannot read the host name for the branch (--branch names it)");

    std::string cert, key;
    if (tls) {
        if (const int fault = ReadWholeFile(options.tls_cert, cert); fault != 0)
            return Fail(kOfficeFailed, options.tls_cert + ": cannot read the certificate");
        if (const int fault = ReadWholeFile(options.tls_key, key); fault != 0)
            return Fail(kOfficeFailed, options.tls_key + ": cannot read the key");
    }
    OfficeSettings settings;
    if (!options.users.empty()) {
        std::vector<Account> accounts;
        std::string error;
        // The accounts read here are dropped again: this only proves at the start that the file
        // can be read, and the app is given its path.
        if (!ReadAccounts(options.users, false, accounts, error)) return Fail(kOfficeFailed, error);
        settings.with_accounts = true;
        settings.users_path = options.users;
    } else {
        settings.login_token = RandomToken();
        // An empty token means none could be drawn, and the start ends here rather than go on with
        // a login address that holds no secret.
        if (settings.login_token.empty()) return Fail(kOfficeFailed, "no randomness for the one-time address");
    }

    // Held before any thread starts, so that only the wait below takes them.
    HoldEndSignals();
    // Declared before source and audit so that it is destroyed after them, as both work through a
    // reference to these sessions.
    std::unique_ptr<DatabaseSessions> sessions;
    std::unique_ptr<RecordSource> source;
    std::unique_ptr<AuditLog> audit;
    std::string error;
    if (!options.database.empty()) {
        sessions = std::make_unique<DatabaseSessions>(options.database, kDatabaseSessions);
        // Connects once now, so an unreachable database ends the start instead of failing the
        // first request.
        if (!sessions->Open(error)) return Fail(kOfficeFailed, error);
        source = std::make_unique<DatabaseSource>(*sessions);
        audit = std::make_unique<DatabaseAudit>(*sessions);
    } else {
        auto logs = std::make_unique<LogSource>(options.logs, branch);
        if (!logs->Load(error)) return Fail(kOfficeFailed, error);
        auto file = std::make_unique<AuditFile>();
        // The first log is looked at only when no audit path is given, and options.logs must then
        // hold at least one.
        if (!file->Open(options.audit.empty() ? AuditBesideFirstLog(options.logs.front()) : options.audit, error))
            return Fail(kOfficeFailed, error);
        source = std::move(logs);
        audit = std::move(file);
    }

    OfficeApp app(*source, *audit, settings);
    // The handler refers to app, which must outlive the server; declaring the server last has it
    // destroyed first.
    HttpServer server([&app](const HttpRequest& request) { return app.Handle(request); }, OfficeHeaders());
    if (!server.Start(address, cert, key)) return Fail(kOfficeFailed, "cannot listen on " + options.listen + ": " + server.error());

    // The last colon is the one before the port, even in [::1]:8420, where the host part is [::1].
    // The port printed is the server's own answer, not the option's text.
    const size_t colon = options.listen.rfind(':');
    const std::string origin = std::string(tls ? "https://" : "http://") + options.listen.substr(0, colon) + ":" +
                               std::to_string(server.port());
    if (settings.with_accounts)
        std::printf("%s/login\n", origin.c_str());
    else
        std::printf("%s/login?token=%s\n", origin.c_str(), settings.login_token.c_str());
    // Output to a pipe or file is buffered, and without the flush a reader would not see the
    // address while the server runs.
    std::fflush(stdout);

    WaitForEndSignal();
    server.Stop();
    return kOfficeDone;
}

}  // namespace talvorin
