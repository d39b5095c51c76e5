// Every row of a search streamed in the forms of `talvorin-log export` (CSV,
// JSON Lines, a workbook), the branch added as the first column: the rows are
// fetched a thousand at a time by the search's cursor, so memory stays the
// same however many there are.
#pragma once

#include <string>

#include "forms/export_format.h"
#include "http/http_message.h"
#include "search/record_source.h"

namespace talvorin {

// The answer that streams the rows of `request` (its cursor and limit are the
// stream's own) from `source`, which outlives it; `name` is the file's name
// offered to the browser, without its extension.
HttpResponse ExportResponse(RecordSource& source, SearchRequest request, ExportFormat format, const std::string& name);

// The line of one row with its branch first, as the export writes it (CSV or JSON Lines).
std::string ExportLine(const ResultRow& row, ExportFormat format);
// The first line of an export (CSV's header; nothing for JSON Lines).
std::string ExportHeader(ExportFormat format);

}  // namespace talvorin
