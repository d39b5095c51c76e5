// The push's two tables in the database: intake_record, one row per record of
// every branch's logs, and intake_log, one row per log telling how far it has
// been sent. Their statements are here, and the locks that keep pushes apart.
#pragma once

#include <string>

#include "central/database.h"

namespace talvorin {

// Makes the tables where they are missing; one push at a time does it.
bool EnsureIntakeTables(Database& database);

// Begins the transaction of one push of `branch`'s log and waits until no
// other push of that branch is under way: they run one after the other,
// whichever machine they come from. The lock goes with the transaction.
bool BeginBranchPush(Database& database, const std::string& branch);

// The columns of intake_record as the push's COPY gives them, in COPY's binary form.
inline constexpr const char* kCopyRecords =
    "COPY intake_record (log_id, log_offset, branch, date, customer, item, amount, intake_date, raw)"
    " FROM STDIN (FORMAT binary)";

// The branch's logs that a log file could be: its first record, its file or
// its name are theirs. The most recently pushed first.
inline constexpr const char* kFindSentLogs =
    "SELECT log_id, first_record, second_record, file_name, file_key, sent_to, sent_lines, sent_records, sent_digest"
    " FROM intake_log WHERE branch = $1 AND (first_record = $2 OR file_key = $3 OR file_name = $4)"
    " ORDER BY last_pushed DESC, log_id DESC";

inline constexpr const char* kAddSentLog =
    "INSERT INTO intake_log (branch, first_record, file_name, file_key, sent_digest)"
    " VALUES ($1, $2, $3, $4, $5) RETURNING log_id";

// The second line is kept once it is sent (it is none before).
inline constexpr const char* kMarkSent =
    "UPDATE intake_log SET sent_to = $2, sent_lines = $3, sent_records = $4, sent_digest = $5,"
    " file_name = $6, file_key = $7, second_record = coalesce(second_record, $8), last_pushed = now()"
    " WHERE log_id = $1";

}  // namespace talvorin
