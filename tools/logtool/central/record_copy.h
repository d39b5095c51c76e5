// One COPY of records into intake_record: begun for a log, fed row by row
// and sent in pieces of 64 KiB (so that the server never waits for the next
// while one is written), ended with the count of rows the server took, or
// aborted with a reason that the server logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "central/copy_row_writer.h"
#include "central/database.h"

namespace talvorin {

class RecordCopy {
public:
    explicit RecordCopy(Database& database) : database_(database) {}

    // Each false leaves the reason in database.error().
    bool Begin(int64_t log_id, std::string_view branch);
    // The row of the record `line`.
    bool Add(const LogLine& line);
    // Ends the COPY; false also when the server took another number of rows.
    bool End();
    // Ends the COPY as failed, with `reason`; nothing of it is kept.
    void Abort(const std::string& reason);

    bool begun() const { return writer_.has_value(); }
    uint64_t rows() const { return rows_; }  // added since Begin

private:
    bool Flush();

    Database& database_;
    std::optional<CopyRowWriter> writer_;
    std::vector<char> buffer_;
    size_t used_ = 0;
    uint64_t rows_ = 0;
};

}  // namespace talvorin
