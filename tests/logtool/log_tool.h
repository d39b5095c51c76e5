// Helpers of the talvorin-log tests: the tool run as a real process in a
// folder, its exports read back by Python's own CSV and JSON readers, and what
// an answer should look like once exported.
#pragma once

#include <string>
#include <vector>

#include "support/process_run.h"

namespace talvorin::testing {

inline const std::string kLogTool = std::string(TALVORIN_BUILD_DIR) + "/talvorin-log";

// talvorin-log `args` with `folder` as the current folder, in a UTF-8 locale.
ProcessRun RunLogTool(const std::string& folder, const std::vector<std::string>& args);

// The same with standard output going to the file `path`.
ProcessRun RunLogToolInto(const std::string& folder, const std::vector<std::string>& args, const std::string& path);

// The records of an export file read back by Python (csv.reader, or json.loads
// for each line of JSON Lines): each record's fields in UTF-8, the CSV header
// included as the first. `problem` says why it could not be read.
using Rows = std::vector<std::vector<std::string>>;
Rows ReadBackWithPython(const std::string& format, const std::string& path, std::string& problem);

// `codes` as the screen shows them, in UTF-8.
std::string Glyphs(const std::string& codes);

// Codes 128 to 255 decoded by Python's own cp437 codec, in UTF-8.
std::string PythonCp437(const std::string& codes);

// The lines of `text`, each without its LF.
std::vector<std::string> LinesOf(const std::string& text);

}  // namespace talvorin::testing
