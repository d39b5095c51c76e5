// The records an export writes, and its word on a failed standard output.
#include "export_records.h"

#include <cstring>
#include <string>

#include "commands.h"
#include "log_report.h"

namespace talvorin {

// Pulls lines from the reader until one passes the date test, counting the dates that cannot be
// read on the way. That count is complete only once Next has returned false, so ReportUndated
// belongs after the loop. When a bad line stops the reading, `line` still holds it for the caller
// to describe.
bool SelectedRecords::Next(LogLine& line)
{
    while (reader_.Next(line)) {
        if (line.fault != LineFault::None) {
            if (request_.skip_bad) {
                ReportProblem(request_.file, DescribeBadLine(line) + " - left out");
                continue;
            }
            stopped_at_bad_line_ = true;
            return false;
        }
        const std::optional<bool> selected = IsSelected(line.record.answers[0]);
        // None is not false: an unreadable date is counted here, while a readable one outside the
        // range is skipped uncounted.
        if (!selected) ++undated_;
        if (selected.value_or(false)) return true;
    }
    return false;
}

void SelectedRecords::ReportUndated() const
{
    if (undated_ == 0) return;
    ReportProblem(request_.file, std::to_string(undated_) +
                                     (undated_ == 1 ? " record left out: its date does not"
                                                    : " records left out: their date does not") +
                                     " read as month-day-year");
}

std::optional<bool> SelectedRecords::IsSelected(std::string_view date_answer) const
{
    // Without bounds the date is not read at all, so undated records are exported too.
    if (!request_.from && !request_.to) return true;
    const std::optional<FormDate> date = ReadFormDate(date_answer);
    if (!date) return std::nullopt;
    return (!request_.from || *request_.from <= *date) && (!request_.to || *date <= *request_.to);
}

int ReportOutputFailure(int error)
{
    ReportProblem("standard output", std::string("cannot write: ") + std::strerror(error));
    return kExitFailed;
}

}  // namespace talvorin
