// talvorin-office user add, remove and list: the accounts file.
#include <cstdio>

#include "command_line.h"
#include "platform/secret_input.h"
#include "search/iso_date.h"

namespace talvorin {

namespace {

int Fail(const std::string& line)
{
    std::fprintf(stderr, "talvorin-office: %s\n", line.c_str());
    return kOfficeFailed;
}

// The new account's password: typed twice at a terminal, or one line from a pipe.
bool ReadNewPassword(const std::string& name, std::string& password, std::string& problem)
{
    if (!ReadSecretLine("Password for " + name + ": ", password)) {
        problem = "no password given";
        return false;
    }
    if (InputIsTerminal()) {
        std::string again;
        if (!ReadSecretLine("The same again: ", again) || again != password) {
            problem = "the two passwords differ";
            return false;
        }
    }
    // Checked after the comparison, so two empty entries at a terminal are refused here as well.
    if (password.empty()) {
        problem = "the password is empty";
        return false;
    }
    return true;
}

}  // namespace

// Add and Remove read the whole list, change it in memory and write it back in one call at the
// end; a failure before that call leaves the file as it was.
int RunUserCommand(const UserOptions& options)
{
    std::vector<Account> accounts;
    std::string error;
    if (!ReadAccounts(options.users, options.action == UserOptions::Action::Add, accounts, error)) return Fail(error);

    if (options.action == UserOptions::Action::List) {
        for (const Account& account : accounts) {
            std::printf("%s %s", account.name.c_str(), RoleName(account.role));
            if (account.until) std::printf(" until %s", IsoDate(*account.until).c_str());
            std::printf("\n");
        }
        return kOfficeDone;
    }
    // end() stands for "no such account": Remove needs a match and Add needs none. Should a name
    // occur twice, the last one is taken, and Remove erases only that.
    auto found = accounts.end();
    for (auto it = accounts.begin(); it != accounts.end(); ++it)
        if (it->name == options.name) found = it;

    if (options.action == UserOptions::Action::Remove) {
        if (found == accounts.end()) return Fail(options.users + ": no account " + options.name);
        accounts.erase(found);
    } else {
        // Refused before a password is asked for; an existing account is never overwritten.
        if (found != accounts.end()) return Fail(options.users + ": " + options.name + " has an account already (remove it first)");
        Account account;
        account.name = options.name;
        // Add needs options.role to be set, as it is read here without a check.
        account.role = *options.role;
        account.until = options.until;
        std::string password;
        if (!ReadNewPassword(options.name, password, error)) return Fail(error);
        account.password_hash = HashPassword(password);
        // An empty hash means that hashing failed; stopping here keeps an account without a hash
        // out of the file.
        if (account.password_hash.empty()) return Fail("cannot hash the password");
        accounts.push_back(std::move(account));
    }
    if (!WriteAccounts(options.users, accounts, error)) return Fail(error);
    return kOfficeDone;
}

}  // namespace talvorin
