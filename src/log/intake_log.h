// The intake log TALVORIN.DAT: one record per line, four quoted fields.
#pragma once

#include <cstdint>
#include <string>

#include "common/failure.h"
#include "common/text.h"

namespace talvorin {

// The log's name, in the counter's folder.
inline constexpr char kIntakeLogName[] = "TALVORIN.DAT";

// How long an append, and a reader of the log from outside, waits for the lock
// on the log. Another counter's append holds it for milliseconds, or as long as
// a slow disk takes to sync; a lock held longer is another program's, and the
// waiting one gives up.
constexpr int64_t kLogLockWaitNs = 5'000'000'000;

struct IntakeRecord {
    Text date;
    Text customer;
    Text item;
    Text amount;
};

// The record's bytes as they go into the log, CR LF included.
std::string FormatIntakeRecord(const IntakeRecord& record);

// Appends the record at the end of the log's text in the current directory and
// closes the log; on failure ends the run with the matching message.
void AppendIntakeRecord(const IntakeRecord& record,
                        SourceSite site = SourceSite::current());

}  // namespace talvorin
