// Reading a log's head and its sent part, and asking the database which log it is.
#include "central/log_identity.h"

#include <cstdio>
#include <cstring>

#include "central/intake_tables.h"
#include "common/charset.h"
#include "platform/all_bytes.h"
#include "platform/files.h"
#include "platform/host.h"
#include "reading/log_reader.h"

namespace talvorin {

namespace {

constexpr size_t kDigestChunk = 1 << 20;

// A file's name as text: bytes that are not UTF-8 as \xNN, so that the same
// name always gives the same text.
std::string NameAsText(const std::string& name)
{
    std::u32string characters;
    if (DecodeUtf8(name, characters)) return name;
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
            continue;
        }
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02x", byte);
        text += escape;
    }
    return text;
}

}  // namespace

// The first two lines, where they are whole, and what the file is.
bool LogIdentity::ReadHead(const std::string& file, LogHead& head)
{
    if (!ReadLineAt(0, head.first_line)) return false;
    if (head.first_line && !ReadLineAt(static_cast<int64_t>(head.first_line->size()), head.second_line)) return false;

    std::string resolved;
    if (const int error = ResolvedPath(file, resolved); error != 0)
        return Fail(std::string("cannot find its full name: ") + std::strerror(error));
    head.file_name = NameAsText(resolved);
    FileFacts facts;
    if (const int error = FactsOfFile(fd_, facts); error != 0)
        return Fail(std::string("cannot read: ") + std::strerror(error));
    // Without a birth time a file cannot be told from a later one given the
    // inode of a removed one: such a file is known by its name and records alone.
    if (facts.birth_ns == 0) return true;
    std::string host;
    HostName(host);  // without it the file is told by its device, inode and birth alone
    head.file_key = NameAsText(host) + " " + std::to_string(facts.device) + ":" + std::to_string(facts.inode) + " " +
                    std::to_string(facts.birth_ns);
    return true;
}

// The line that begins at `offset` with its line end; none where the text ends
// before a line end. A line too long to be a record is known by its first bytes.
bool LogIdentity::ReadLineAt(int64_t offset, std::optional<std::string>& line)
{
    line.reset();
    const int64_t left = text_end_ - offset;
    if (left <= 0) return true;
    std::string window(static_cast<size_t>(std::min<int64_t>(left, kLongestLine + 2)), '\0');
    if (!ReadStretch(offset, window.data(), window.size())) return false;
    ScannedLine scanned;
    size_t taken = 0;
    const bool final = offset + static_cast<int64_t>(window.size()) == text_end_;
    const ScanResult result = ScanLine(window, final, kLongestLine, scanned, taken);
    if (result == ScanResult::TooLong) line = window;
    if (result == ScanResult::Line && scanned.end != LineEnd::None) line = window.substr(0, taken);
    return true;
}

bool LogIdentity::FindSentLogs(Database& database, const std::string& branch, const LogHead& head,
                               std::vector<SentLog>& known)
{
    QueryRows rows;
    if (!database.Query(kFindSentLogs,
                        {SqlText(branch), head.first_line ? SqlBytes(*head.first_line) : SqlNull(),
                         SqlText(head.file_key), SqlText(head.file_name)},
                        rows))
        return false;
    for (int row = 0; row < rows.count(); ++row) {
        SentLog log;
        log.id = rows.Int64(row, 0);
        log.first_record = rows.Bytes(row, 1);
        if (!rows.IsNull(row, 2)) log.second_record = std::string(rows.Bytes(row, 2));
        log.file_name = rows.Bytes(row, 3);
        log.file_key = rows.Bytes(row, 4);
        log.sent_to = rows.Int64(row, 5);
        log.sent_lines = static_cast<uint64_t>(rows.Int64(row, 6));
        log.sent_records = static_cast<uint64_t>(rows.Int64(row, 7));
        const std::string_view digest = rows.Bytes(row, 8);
        if (digest.size() == log.sent_digest.size()) std::memcpy(log.sent_digest.data(), digest.data(), digest.size());
        known.push_back(std::move(log));
    }
    return true;
}

bool LogIdentity::ReadStretch(int64_t offset, char* bytes, size_t count)
{
    const int error = ReadAllAt(fd_, offset, bytes, count);
    if (error == kFileGotShorter) return Fail("got shorter while it was read");
    if (error != 0) return Fail("cannot read at offset " + std::to_string(offset) + ": " + std::strerror(error));
    return true;
}

bool LogIdentity::DigestStretch(int64_t from, int64_t to)
{
    std::vector<char> chunk(kDigestChunk);
    for (int64_t offset = from; offset < to;) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(to - offset, static_cast<int64_t>(chunk.size())));
        if (!ReadStretch(offset, chunk.data(), want)) return false;
        digest_.Add(std::string_view(chunk.data(), want));
        offset += static_cast<int64_t>(want);
    }
    return true;
}

bool LogIdentity::EndsWithLineEnd(bool& ends)
{
    ends = false;
    if (text_end_ < 2) return true;
    char last[2];
    if (!ReadStretch(text_end_ - 2, last, 2)) return false;
    ends = last[0] == '\r' && last[1] == '\n';
    return true;
}

// The part already sent must be there as it was sent, byte for byte.
bool LogIdentity::CheckSentPart(const SentLog& log, const std::string& sent)
{
    if (text_end_ < log.sent_to) return Fail("is shorter than its part already sent (" + sent + ")" + kNothingSent);
    if (!DigestStretch(0, log.sent_to)) return false;
    if (digest_.Value() != log.sent_digest) return Fail("its part already sent (" + sent + ") has changed" + kNothingSent);
    return true;
}

}  // namespace talvorin
