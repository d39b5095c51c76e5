// The back office's part of the central schema: the fold that searches match
// through, the indexes that make its searches fast, the table of customers'
// names for "did you mean", the audit table that the office can only add to
// (through one function), and the grants of the SELECT-only office role. Run
// after the push's tables exist, by the role that owns them; every statement
// may run again.
#pragma once

#include <string>
#include <vector>

namespace talvorin {

// The group role whose members the office logs in as: SELECT on the records,
// the logs, the names and the audit, EXECUTE on the audit's function, nothing else.
inline constexpr const char* kOfficeRole = "office";

// The statements, in order; the fold they write into SQL is forms/pc_fold.h's,
// the one the office's searches of a log match through.
std::vector<std::string> OfficeSchemaStatements();

// The office's indexes on intake_record, by name, each with the searches it serves.
struct OfficeIndex {
    const char* name;
    const char* serves;
};
const std::vector<OfficeIndex>& OfficeIndexes();

}  // namespace talvorin
