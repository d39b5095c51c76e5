// The chained JSON Lines audit file.
#include "access/audit_file.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>

#include "access/hex_text.h"
#include "access/json_text.h"
#include "platform/all_bytes.h"
#include "platform/files.h"

namespace talvorin {

namespace {

// Appends audit entries to a file as lines chained by their hashes, and keeps the newest in memory
// for reading back. Open goes through the whole file once to restore three things: the end offset,
// the hash of the last line and the newest entries. Write builds on these, makes the new line
// durable and only then moves them on; ReadNewest answers from memory without touching the file.
// Write and ReadNewest share a mutex that Open does not take, so Open must have succeeded before
// other threads use the object.
constexpr size_t kEntriesKept = 1000;
const std::string kNoLineBefore(64, '0');

// The value of a key in a line AuditLine wrote: a string (unescaped) or a number.
bool ReadString(std::string_view line, std::string_view key, std::string& value)
{
    // The first match is the real key, whatever the values hold: AppendJsonString puts a backslash
    // before each quote inside a value, so a user's text cannot contain this marker.
    const std::string marker = "\"" + std::string(key) + "\":\"";
    size_t at = line.find(marker);
    if (at == std::string_view::npos) return false;
    at += marker.size();
    value.clear();
    while (at < line.size() && line[at] != '"') {
        if (line[at] != '\\') {
            value.push_back(line[at++]);
            continue;
        }
        if (at + 1 >= line.size()) return false;
        const char escaped = line[at + 1];
        if (escaped == 'u') {
            if (at + 6 > line.size()) return false;
            unsigned code = 0;
            for (const char digit : line.substr(at + 2, 4)) {
                const int nibble = digit >= '0' && digit <= '9' ? digit - '0' : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10 : -1;
                if (nibble < 0) return false;
                code = code * 16 + static_cast<unsigned>(nibble);
            }
            if (code < 0x80) value.push_back(static_cast<char>(code));
            else value += "\xEF\xBF\xBD";  // only \ufffd is written above 0x7F
            at += 6;
        } else {
            value.push_back(escaped);
            at += 2;
        }
    }
    // The loop ends at the closing quote or at the end of the line; the latter means a string cut
    // short.
    return at < line.size();
}

bool ReadNumber(std::string_view line, std::string_view key, int64_t& value)
{
    const std::string marker = "\"" + std::string(key) + "\":";
    size_t at = line.find(marker);
    if (at == std::string_view::npos) return false;
    at += marker.size();
    value = 0;
    const size_t start = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') value = value * 10 + (line[at++] - '0');
    // At least one digit is needed; a minus sign is not taken.
    return at > start;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes)
{
    // The buffer fits OpenSSL's longest digest. SHA-256 fills 32 bytes of it, which gives 64
    // digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return HexText(digest, length);
}

// ReadAuditLine looks for the keys exactly as spelled here, without spaces after the colons.
// `prev` goes in unescaped, which holds because it is made of hexadecimal digits.
std::string AuditLine(const AuditEntry& entry, const std::string& prev)
{
    std::string line = "{\"time_ms\":" + std::to_string(entry.time_ms) + ",\"user\":";
    AppendJsonString(line, entry.user);
    line += ",\"role\":";
    AppendJsonString(line, entry.role);
    line += ",\"case\":";
    AppendJsonString(line, entry.case_ref);
    line += ",\"client\":";
    AppendJsonString(line, entry.client);
    line += ",\"request\":";
    AppendJsonString(line, entry.request);
    line += ",\"results\":" + std::to_string(entry.results) + ",\"prev\":\"" + prev + "\"}";
    return line;
}

// After false, `entry` may be partly filled. The comma expression sets `results` only once every
// other field was read.
bool ReadAuditLine(std::string_view line, AuditEntry& entry, std::string& prev)
{
    int64_t results = 0;
    return ReadNumber(line, "time_ms", entry.time_ms) && ReadString(line, "user", entry.user) &&
           ReadString(line, "role", entry.role) && ReadString(line, "case", entry.case_ref) &&
           ReadString(line, "client", entry.client) && ReadString(line, "request", entry.request) &&
           ReadNumber(line, "results", results) && ReadString(line, "prev", prev) &&
           (entry.results = static_cast<uint64_t>(results), true);
}

AuditFile::~AuditFile()
{
    if (fd_ >= 0) CloseFile(fd_);
}

bool AuditFile::Open(const std::string& path, std::string& error)
{
    path_ = path;
    int fault = CreateNewFile(path, 0600, fd_);
    // An existing file is opened instead, and the next step sets its mode to 0600 as well.
    if (fault == EEXIST) fault = OpenReadWrite(path, fd_);
    std::string text;
    if (fault == 0) fault = SetPermissions(fd_, 0600);
    if (fault == 0) fault = ReadWholeFile(path, text);
    if (fault != 0) {
        error = path + ": cannot open the audit: " + std::strerror(fault);
        return false;
    }
    end_ = static_cast<int64_t>(text.size());
    // A line cut short by a crash is ended, so that the next begins a line of its own.
    if (!text.empty() && text.back() != '\n') {
        if (const int cut = WriteAt(fd_, end_, "\n", 1); cut != 0) {
            error = path + ": cannot write the audit: " + std::strerror(cut);
            return false;
        }
        // The text in memory gets the same line end as the file, so the search in the loop below
        // finds one for every line. With 100 bytes and no line end, the "\n" goes to offset 100
        // and the next entry to 101.
        text.push_back('\n');
        ++end_;
    }
    last_hash_ = kNoLineBefore;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string_view line(text.data() + start, end - start);
        if (!line.empty()) {
            AuditEntry entry;
            std::string prev;
            if (ReadAuditLine(line, entry, prev)) {
                newest_.push_back(std::move(entry));
                if (newest_.size() > kEntriesKept) newest_.pop_front();
            }
            // A line that cannot be read is missing from the newest entries but is hashed all the
            // same, since the next line must follow whatever stands last in the file.
            last_hash_ = Sha256Hex(line);
        }
        start = end + 1;
    }
    return true;
}

bool AuditFile::Write(const AuditEntry& entry, std::string& error)
{
    // Held through the write and the sync: two threads must not take the same offset and the same
    // hash before.
    const std::lock_guard writing(mutex_);
    const std::string line = AuditLine(entry, last_hash_);
    const std::string bytes = line + "\n";
    int fault = WriteAt(fd_, end_, bytes.data(), bytes.size());
    if (fault == 0) fault = SyncFile(fd_);
    if (fault != 0) {
        // What may have gone in is cut off again, so that the chain goes on from the last whole line.
        TruncateFile(fd_, end_);
        error = path_ + ": cannot write the audit: " + std::strerror(fault);
        return false;
    }
    // The state moves only after the sync, so a failed entry leaves no trace in it. The hash is of
    // the line without its "\n", as in Open.
    end_ += static_cast<int64_t>(bytes.size());
    last_hash_ = Sha256Hex(line);
    newest_.push_back(entry);
    if (newest_.size() > kEntriesKept) newest_.pop_front();
    return true;
}

bool AuditFile::ReadNewest(size_t limit, std::vector<AuditEntry>& entries, std::string&)
{
    const std::lock_guard reading(mutex_);
    entries.clear();
    // A limit above the number of entries kept gives just those kept; a limit of 0 gives none.
    for (auto it = newest_.rbegin(); it != newest_.rend() && entries.size() < limit; ++it) entries.push_back(*it);
    return true;
}

}  // namespace talvorin
