// Helpers of the talvorin-log tests: logs written by the real program, the
// tool run as a real process in a folder, its exports read back by Python's
// own CSV and JSON readers and its workbooks by openpyxl, and what an answer
// should look like once exported.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/intake_session.h"
#include "support/process_run.h"

namespace talvorin::testing {

inline const std::string kLogTool = std::string(TALVORIN_BUILD_DIR) + "/talvorin-log";

// talvorin-log `args` with `folder` as the current folder, in a UTF-8 locale,
// with `more_environment` ("NAME=value") beside it.
ProcessRun RunLogTool(const std::string& folder, const std::vector<std::string>& args,
                      const std::vector<std::string>& more_environment = {});

// The same with standard output going to the file `path`.
ProcessRun RunLogToolInto(const std::string& folder, const std::vector<std::string>& args, const std::string& path,
                          const std::vector<std::string>& more_environment = {});

// The records of an export file read back by Python (csv.reader, or json.loads
// for each line of JSON Lines): each record's fields in UTF-8, the CSV header
// included as the first. `problem` says why it could not be read.
using Rows = std::vector<std::vector<std::string>>;
Rows ReadBackWithPython(const std::string& format, const std::string& path, std::string& problem);

// A cell of a workbook as openpyxl reads it: kind "text" (as a spreadsheet
// shows it), "date" (ISO 8601), "empty", or openpyxl's own letter for any
// other (n a number, f a formula, b, e).
struct SheetCell {
    std::string kind;
    std::string value;
    friend bool operator==(const SheetCell&, const SheetCell&) = default;
};
void PrintTo(const SheetCell& cell, std::ostream* out);

struct WorkbookRead {
    // "sheets" (how many), "freeze" (the first cell that scrolls), "filter"
    // (its range), "bold" (a 0 or 1 for each cell of the first row), "widths".
    std::map<std::string, std::string> layout;
    std::vector<std::vector<SheetCell>> rows;  // of the first sheet, the header row first
};
WorkbookRead ReadWorkbookWithPython(const std::string& path, std::string& problem);

// The workbook's rows after the header: the answers of each record a text cell
// as JSON Lines gives them (`json`), an empty cell for an empty answer, since a
// spreadsheet keeps no empty text; then the sort date (ISO 8601, or empty).
void ExpectWorkbookRows(const WorkbookRead& workbook, const Rows& json, const std::vector<std::string>& sort_dates);

struct Entry {
    Answers typed;          // the keys of each answer, Enter left out
    Answers stored;         // the answers the program keeps
    std::string sort_date;  // the date it reads as (ISO 8601, midnight), or none
};

// Codes 128 to 255.
std::string AllUpperCodes();

// Answers with commas, quotes inside, the codes 1 to 31 an answer can hold,
// codes 127 to 255, and empty ones; answers a spreadsheet would take for a
// formula, a number or a date, or decode (_x0041_ for "A").
std::vector<Entry> AwkwardEntries();

// The program, its answers piped in, takes every entry in `folder` (after the
// records its log holds already); then the log.
std::string WriteLogWithTheProgram(const IntakeFolder& folder, const std::vector<Entry>& entries);

// The bytes in hex, two digits each.
std::string ToHex(const std::string& bytes);

// `codes` as the screen shows them, in UTF-8.
std::string Glyphs(const std::string& codes);

// Codes 128 to 255 decoded by Python's own cp437 codec, in UTF-8.
std::string PythonCp437(const std::string& codes);

// The lines of `text`, each without its LF.
std::vector<std::string> LinesOf(const std::string& text);

}  // namespace talvorin::testing
