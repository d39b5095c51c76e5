// talvorin-office's command line: the server's options, or one of the
// account commands (user add, remove, list).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "access/accounts.h"

namespace talvorin {

constexpr int kOfficeDone = 0;
constexpr int kOfficeFailed = 1;  // cannot start, or an account command failed
constexpr int kOfficeUsage = 2;

constexpr const char* kDefaultListen = "127.0.0.1:8420";
constexpr const char* kDefaultLog = "TALVORIN.DAT";
constexpr const char* kDefaultUsers = "office-users";
constexpr const char* kAuditName = "office-audit.jsonl";

struct ServeOptions {
    std::string listen = kDefaultListen;
    std::vector<std::string> logs;  // none given: kDefaultLog
    std::string branch;             // none given: the host name
    std::string database;
    std::string users;  // none: the one-time address on loopback
    std::string audit;  // none: kAuditName beside the first log
    std::string tls_cert, tls_key;
};

struct UserOptions {
    enum class Action { Add, Remove, List } action = Action::List;
    std::string name;
    std::optional<Role> role;
    std::optional<FormDate> until;
    std::string users = kDefaultUsers;
};

struct OfficeCommand {
    enum class Kind { Serve, User, Help, Version } kind = Kind::Serve;
    ServeOptions serve;
    UserOptions user;
};

// False with `problem` (a line for standard error) for wrong usage.
bool ReadOfficeCommand(int argc, char** argv, OfficeCommand& command, std::string& problem);

std::string OfficeUsageText();

int RunServer(const ServeOptions& options);
int RunUserCommand(const UserOptions& options);

}  // namespace talvorin
