// Which log a file is, as far as its own bytes tell: its first two lines and
// what the file itself is (its head), the logs the database knows that it
// could be, whether the part of it already sent is there as it was sent, and
// the digest of any stretch of it. Each failure is kept as one line of text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "central/database.h"
#include "central/log_digest.h"
#include "central/log_match.h"

namespace talvorin {

// How each refusal of a changed log ends.
inline constexpr const char* kNothingSent =
    ": nothing is sent (a log is only ever appended to; begin a new one by renaming the old)";

class LogIdentity {
public:
    // The log open at `fd`, whose text ends at `text_end`; `digest` is fed
    // with every stretch digested, in the order they are.
    LogIdentity(int fd, int64_t text_end, LogDigest& digest) : fd_(fd), text_end_(text_end), digest_(digest) {}

    // The head of the log that `file` names.
    bool ReadHead(const std::string& file, LogHead& head);
    // The logs of `branch` that `head` may be (false: database.error()).
    static bool FindSentLogs(Database& database, const std::string& branch, const LogHead& head,
                             std::vector<SentLog>& known);
    // Whether the bytes before `log.sent_to` are as they were sent; `sent` says
    // in the refusal what was sent where ("5 records up to offset 412 pushed to ...").
    bool CheckSentPart(const SentLog& log, const std::string& sent);
    // Feeds the bytes from `from` to `to` to the digest.
    bool DigestStretch(int64_t from, int64_t to);
    // Whether the text ends with a line end (a long line at the end is whole).
    bool EndsWithLineEnd(bool& ends);

    const std::string& problem() const { return problem_; }

private:
    bool ReadLineAt(int64_t offset, std::optional<std::string>& line);
    bool ReadStretch(int64_t offset, char* bytes, size_t count);
    bool Fail(std::string what)
    {
        problem_ = std::move(what);
        return false;
    }

    int fd_;
    int64_t text_end_;
    LogDigest& digest_;
    std::string problem_;
};

}  // namespace talvorin
