// Accounts, their password hashes and their file.
#include "access/accounts.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>

#include "access/hex_text.h"
#include "platform/all_bytes.h"
#include "platform/files.h"
#include "search/iso_date.h"

namespace talvorin {

namespace {

// About a tenth of a second and 32 MiB a hash on a counter's machine.
constexpr uint64_t kScryptN = 1 << 15;
// With N at 32768 and r at 8, scrypt works in 128 * 32768 * 8 bytes, which is the 32 MiB named
// above. New values here touch new hashes only, since PasswordMatches takes N, r and p from the
// stored text.
constexpr uint64_t kScryptR = 8;
constexpr uint64_t kScryptP = 1;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// The most memory a hash of the file may ask for (one of a larger N is refused).
constexpr uint64_t kScryptMaxMemory = 256ULL * 1024 * 1024;

// Takes lower-case digits only, as HexText writes them; an upper-case digit or an odd length is
// refused. "3f" becomes one byte: 3, then 3 * 16 + 15 = 63. After false, `bytes` may hold the part
// read so far.
bool Unhex(std::string_view text, std::string& bytes)
{
    if (text.size() % 2 != 0) return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        for (size_t j = 0; j < 2; ++j) {
            const char c = text[i + j];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
            else return false;
        }
        bytes.push_back(static_cast<char>(value));
    }
    return true;
}

// OpenSSL answers 1 on success. The memory limit matters because n and r may come from the
// accounts file: too large a pair fails here instead of taking the memory.
bool Scrypt(std::string_view password, const std::string& salt, uint64_t n, uint64_t r, uint64_t p,
            unsigned char* out, size_t count)
{
    return EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                          salt.size(), n, r, p, kScryptMaxMemory, out, count) == 1;
}

// Keeps empty parts, so n separators give n + 1 parts: "a::b" gives "a", "" and "b", and a text
// ending in the separator ends with an empty part. The parts are views into `text`, which must
// outlive them.
std::vector<std::string_view> SplitOn(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool ReadNumber(std::string_view text, uint64_t& value)
{
    // Twelve digits stay far below the 64-bit limit, so the sum cannot overflow.
    if (text.empty() || text.size() > 12) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

}  // namespace

const char* RoleName(Role role)
{
    switch (role) {
        case Role::Owner: return "owner";
        case Role::Manager: return "manager";
        case Role::Police: return "police";
    }
    // Reached only by a value outside the enum.
    return "owner";
}

// The spellings must stay those of RoleName, or ReadAccounts refuses the lines that WriteAccounts
// made.
std::optional<Role> ReadRole(std::string_view text)
{
    if (text == "owner") return Role::Owner;
    if (text == "manager") return Role::Manager;
    if (text == "police") return Role::Police;
    return std::nullopt;
}

// Neither ":" nor a line end can pass, and these separate the fields and lines of the accounts
// file. WriteAccounts does not check names itself, so a new name has to pass here first.
bool IsAccountName(std::string_view name)
{
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            return false;
    return true;
}

// Returns an empty string when no random salt or no hash could be made, so the caller has to check
// for it. N, r and p are written beside the salt, which lets the hash be checked after the
// constants change.
std::string HashPassword(std::string_view password)
{
    unsigned char salt[kSaltBytes];
    if (RAND_bytes(salt, sizeof salt) != 1) return "";
    const std::string salt_bytes(reinterpret_cast<const char*>(salt), sizeof salt);
    unsigned char hash[kHashBytes];
    if (!Scrypt(password, salt_bytes, kScryptN, kScryptR, kScryptP, hash, sizeof hash)) return "";
    return "scrypt$" + std::to_string(kScryptN) + "$" + std::to_string(kScryptR) + "$" + std::to_string(kScryptP) +
           "$" + HexText(salt, sizeof salt) + "$" + HexText(hash, sizeof hash);
}

bool PasswordMatches(std::string_view password, const std::string& hash)
{
    const std::vector<std::string_view> parts = SplitOn(hash, '$');
    // "scrypt$32768$8$1$SALT$HASH" splits into six parts. An empty hash splits into one and so
    // matches no password.
    if (parts.size() != 6 || parts[0] != "scrypt") return false;
    uint64_t n = 0, r = 0, p = 0;
    std::string salt, expected;
    // An empty `expected` has to be refused, since comparing zero bytes would count as equal. The
    // limit of 64 is the size of `got` below, which Scrypt fills to the length of the stored hash.
    if (!ReadNumber(parts[1], n) || !ReadNumber(parts[2], r) || !ReadNumber(parts[3], p) || !Unhex(parts[4], salt) ||
        !Unhex(parts[5], expected) || expected.empty() || expected.size() > 64)
        return false;
    unsigned char got[64];
    if (!Scrypt(password, salt, n, r, p, got, expected.size())) return false;
    return CRYPTO_memcmp(got, expected.data(), expected.size()) == 0;
}

bool ReadAccounts(const std::string& path, bool missing_is_empty, std::vector<Account>& accounts, std::string& error)
{
    accounts.clear();
    FileFacts facts;
    if (const int fault = FactsOfPath(path, facts); fault != 0) {
        if (fault == ENOENT && missing_is_empty) return true;
        error = path + ": cannot read: " + std::strerror(fault);
        return false;
    }
    // Any bit for group or others refuses the file: 0640 & 077 leaves 040, while 0600 leaves 0.
    if ((facts.permissions & 077) != 0) {
        error = path + ": others than its owner may read or change it (chmod 600 it)";
        return false;
    }
    std::string text;
    if (const int fault = ReadWholeFile(path, text); fault != 0) {
        error = path + ": cannot read: " + std::strerror(fault);
        return false;
    }
    size_t number = 0;
    for (const std::string_view line : SplitOn(text, '\n')) {
        // Empty lines are counted too, so that the number in the error is the line's place in the
        // file.
        ++number;
        if (line.empty()) continue;
        const std::vector<std::string_view> fields = SplitOn(line, ':');
        Account account;
        // The count is checked before any field is used. A line without exactly four fields gets
        // no role, and the test of `fields[0]` below is then not reached.
        const std::optional<Role> role = fields.size() == 4 ? ReadRole(fields[1]) : std::nullopt;
        bool good = role.has_value() && IsAccountName(fields[0]);
        if (good) {
            account.name = fields[0];
            account.role = *role;
            account.password_hash = fields[3];
            // "-" is what WriteAccounts puts for an account without a last day; anything else must
            // read as a date.
            if (fields[2] != "-") {
                account.until = ReadIsoDate(fields[2]);
                good = account.until.has_value();
            }
        }
        // One bad line fails the whole file. The accounts before it are still in `accounts`, so
        // the list is of use only after true. The hash itself is not examined here; a malformed
        // one shows up as a password that does not match.
        if (!good) {
            error = path + ": line " + std::to_string(number) + " is not an account";
            return false;
        }
        accounts.push_back(std::move(account));
    }
    return true;
}

bool WriteAccounts(const std::string& path, const std::vector<Account>& accounts, std::string& error)
{
    std::string text;
    for (const Account& account : accounts)
        text += account.name + ":" + RoleName(account.role) + ":" + (account.until ? IsoDate(*account.until) : "-") +
                ":" + account.password_hash + "\n";
    const std::string fresh = path + ".new";
    // A write that was broken off may have left this file behind, and CreateNewFile would then
    // fail on it.
    RemoveFile(fresh);
    int fd = -1;
    int fault = CreateNewFile(fresh, 0600, fd);
    size_t written = 0;
    if (fault == 0) fault = SetPermissions(fd, 0600);
    if (fault == 0) fault = WriteAllBytes(fd, text.data(), text.size(), written);
    // The content must be on disk before the rename, or a crash could leave the accounts' name on
    // an incomplete file.
    if (fault == 0) fault = SyncFile(fd);
    if (fd >= 0) CloseFile(fd);
    // Until this step the old file is untouched, so a failure in any step before it leaves the
    // former accounts in force.
    if (fault == 0) fault = RenameFile(fresh, path);
    if (fault != 0) {
        RemoveFile(fresh);
        error = path + ": cannot write: " + std::strerror(fault);
        return false;
    }
    return true;
}

}  // namespace talvorin
