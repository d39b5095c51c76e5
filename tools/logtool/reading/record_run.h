// The whole records at the start of a stretch of the log's text, found 64
// bytes at a time: what lets check and backup pass over a clean log at the
// speed of its reading. Only lines that are plainly records are taken (ended
// by CR LF, no LF alone, no code 0, no `","` overlapping another, none at an
// answer's edge); at the first line that is not so plain, the run stops and
// the exact reading (record_line.h) takes over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace talvorin {

struct RecordRun {
    uint64_t records = 0;  // lines that are whole records, from the start
    size_t bytes = 0;      // their length with their line ends
};

// The run of whole records that `window` begins with (at the start of a line),
// none with a body longer than `longest`. A line that the window's last 64 to
// 127 bytes reach is left to the exact reading.
RecordRun FindRecordRun(std::string_view window, size_t longest);

}  // namespace talvorin
