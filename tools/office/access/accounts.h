// The office's accounts: a name, a role, for the police an expiry date, and
// the scrypt hash of the password; kept in a file only its owner may read
// (mode 0600), one account a line, replaced whole on each change.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reading/form_date.h"

namespace talvorin {

enum class Role { Owner, Manager, Police };

const char* RoleName(Role role);
std::optional<Role> ReadRole(std::string_view text);

struct Account {
    std::string name;
    Role role = Role::Owner;
    std::optional<FormDate> until;  // police: the last day the account may sign in
    std::string password_hash;       // "scrypt$N$r$p$SALT$HASH" in hexadecimal
};

// Names of letters, digits and ". _ -", 1 to 64 of them.
bool IsAccountName(std::string_view name);

// The hash of a password under a new random salt.
std::string HashPassword(std::string_view password);
// Whether `password` is the one `hash` was made from (in constant time).
bool PasswordMatches(std::string_view password, const std::string& hash);

// Reads the accounts of `path`; a missing file is no accounts when
// `missing_is_empty`. False with `error` for an unreadable or malformed file,
// or one that others than its owner may read or write.
bool ReadAccounts(const std::string& path, bool missing_is_empty, std::vector<Account>& accounts, std::string& error);

// Writes the accounts to `path` whole (a new file beside it renamed over it), mode 0600.
bool WriteAccounts(const std::string& path, const std::vector<Account>& accounts, std::string& error);

}  // namespace talvorin
