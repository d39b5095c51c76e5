// The forms of an export: CSV as RFC 4180 describes it (a header, CR LF line
// ends, a field in double quotes only when it holds a comma or a double quote,
// inner quotes doubled) and JSON Lines (one object a line). Both are UTF-8 and
// show every code of an answer as the glyph the screen showed for it, codes 1
// to 31 included: tab, LF, CR and FF inside an answer come out as their
// pictures, so each record stays one line and reads back to its codes.
#pragma once

#include <cstddef>
#include <string_view>

#include "forms/pc_utf8.h"
#include "reading/record_line.h"

namespace talvorin {

// Xlsx is the workbook of record_workbook.h; the formatter writes the other two.
enum class ExportFormat { Csv, JsonLines, Xlsx };

class RecordFormatter {
public:
    explicit RecordFormatter(ExportFormat format);

    // What comes before the first record: the CSV header line; nothing for JSON Lines.
    std::string_view Header() const;

    // Room that Put needs for `record`.
    static size_t MostBytes(const RecordSplit& record);

    // Writes the record with its line end at `out`; gives the place after it.
    // Its answers are read up to kReadableSlack bytes past their ends.
    char* Put(const RecordSplit& record, char* out) const;

private:
    char* PutAnswer(std::string_view answer, const Utf8Table& table, char* out) const;
    // `holds`: whether the answer holds a quote (1) or a comma (2).
    char* PutCsvField(std::string_view answer, unsigned holds, char* out) const;

    ExportFormat format_;
    const Utf8Table& glyphs_;
    Utf8Table escaped_;  // inside CSV quotes (a quote doubled), or inside a JSON string
    bool fast_;          // printable ASCII stands for itself in both tables
};

}  // namespace talvorin
