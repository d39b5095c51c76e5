// Records as rows of intake_record in COPY's binary form: the log, the
// record's offset and line in it and the branch; the four answers in UTF-8 as an export
// shows them; the date where the date answer reads as one; the record's bytes
// as the log holds them, its line end included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "reading/log_reader.h"
#include "forms/pc_utf8.h"

namespace talvorin {

class CopyRowWriter {
public:
    CopyRowWriter(int64_t log_id, std::string_view branch);

    // What comes before the first row and after the last.
    static std::string_view Header();
    static std::string_view Trailer();

    // Room that Put needs for the row of `line`.
    size_t MostBytes(const LogLine& line) const;

    // Writes the row of the record `line` at `out` and gives the place after
    // it; its answers are read up to kReadableSlack bytes past their ends.
    char* Put(const LogLine& line, char* out) const;

private:
    std::string start_;   // the field count and the log's id
    std::string branch_;  // the branch's field
    const Utf8Table& glyphs_;
};

// Days from 2000-01-01, the form of a date in COPY's binary form.
int32_t DaysSince2000(int year, int month, int day);

}  // namespace talvorin
