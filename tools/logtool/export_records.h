// What both kinds of export share: the records the request selects, and what
// an export says when standard output fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "command_line.h"
#include "reading/log_reader.h"

namespace talvorin {

constexpr int kStandardOutput = 1;
constexpr const char* kSkipBadHint = " (--skip-bad leaves such lines out)";

// The records an export writes: those of the log that the request's dates
// select. A line that is not a whole record is reported and left out with
// --skip-bad, else it ends the reading.
class SelectedRecords {
public:
    SelectedRecords(const Request& request, LogReader& reader) : request_(request), reader_(reader) {}

    // The next record to write; false at the end of the text, at a bad line
    // that stops the export (stopped_at_bad_line), or on a failed read.
    bool Next(LogLine& line);

    bool stopped_at_bad_line() const { return stopped_at_bad_line_; }

    // Once the records are written: the ones left out for their date.
    void ReportUndated() const;

private:
    // Whether the date lies within what the request selects; none when the
    // selection asks for dates and the answer does not read as one.
    std::optional<bool> IsSelected(std::string_view date_answer) const;

    const Request& request_;
    LogReader& reader_;
    uint64_t undated_ = 0;
    bool stopped_at_bad_line_ = false;
};

// Says that standard output cannot be written; gives the exit status.
int ReportOutputFailure(int error);

}  // namespace talvorin
