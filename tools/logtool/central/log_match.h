// Which log a log file is, among the branch's logs in the database. A
// log is known by its file and by its first records: the file found again
// under another name (the old log after a rotation) or as a copy with the
// same first two records goes on where it was left, and another file that
// only begins with the same record is a new log; a file whose first record has changed since it was
// pushed, or whose head is that of the log last pushed from its name with a
// record changed, removed or inserted at the start, is not a new log but a
// changed one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "central/log_digest.h"

namespace talvorin {

// A log as the database has it: its row of intake_log.
struct SentLog {
    int64_t id = 0;
    std::string first_record;  // the first line with its line end
    std::optional<std::string> second_record;  // the line after it, once sent
    std::string file_name;
    std::string file_key;
    int64_t sent_to = 0;  // the offset after the last line sent (or passed over)
    uint64_t sent_lines = 0;
    uint64_t sent_records = 0;
    Digest sent_digest{};  // of the bytes before sent_to
};

// The log file as it is now.
struct LogHead {
    std::optional<std::string> first_line;  // with its line end; none while there is no whole line
    std::optional<std::string> second_line;
    std::string file_name;  // its full name, links followed
    std::string file_key;   // the machine and the file itself, whatever its name; empty
                            // where the file system keeps no birth time
};

enum class LogMatch {
    New,          // a log of its own, sent from its start
    Known,        // goes on where `log` was left
    FileChanged,  // the file was pushed as `log` and its first record has changed since
    HeadChanged,  // the file now at `log`'s name begins as `log` did, changed
    Waits,        // another file of one record so far, `log`'s first: which log it is, its second tells
};

struct MatchedLog {
    LogMatch match = LogMatch::New;
    const SentLog* log = nullptr;
};

// `known`: the branch's logs that share the first record, the file or the
// name with `head`, the most recently pushed first.
MatchedLog MatchLog(const LogHead& head, const std::vector<SentLog>& known);

}  // namespace talvorin
