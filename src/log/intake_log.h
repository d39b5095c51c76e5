// The intake log TALVORIN.DAT: one record per line, four quoted fields.
#pragma once

#include "common/failure.h"
#include "log/intake_record.h"

namespace talvorin {

// The log's name, in the counter's folder.
inline constexpr char kIntakeLogName[] = "TALVORIN.DAT";

// Appends the record at the end of the log's text in the current directory and
// closes the log; on failure ends the run with the matching message.
void AppendIntakeRecord(const IntakeRecord& record,
                        SourceSite site = SourceSite::current());

}  // namespace talvorin
