// What the commands say about a log: one line for each problem, naming the file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "reading/log_reader.h"

namespace talvorin {

// "1 record", "2 records": the count and the word that goes with it.
std::string CountOf(uint64_t count, const char* one, const char* many);

// "talvorin-log: FILE: WHAT" on standard error.
void ReportProblem(const std::string& file, const std::string& what);

// "line 7 (offset 412): ended by LF alone, without CR"
std::string DescribeBadLine(const LogLine& line);
// "line 7 (offset 412): " and `what`
std::string DescribeLine(const LogLine& line, const std::string& what);

struct LogTally {
    uint64_t records = 0;
    uint64_t bad_lines = 0;
};

// Reads every line of the text, counting records and calling `on_bad` for each
// line that is not one. False when the reading failed (reader.error()).
bool TallyLines(LogReader& reader, LogTally& tally, const std::function<void(const LogLine&)>& on_bad);

// Bytes after the mark that are something other than more marks: text no
// reader sees.
uint64_t HiddenBytesAfterMark(const LogShape& shape);

// "1200 records, 2 bad lines, no end-of-text mark"
std::string DescribeTally(const LogTally& tally, const LogShape& shape);

}  // namespace talvorin
