// Where the intake log's text ends: at the first end-of-text mark (0x1A) within
// the last 128 bytes of the file, else at the end of the file. A mark earlier
// than that does not count. The append, PRINT and the log tool all read the log
// through this one rule.
#pragma once

#include <cstdint>
#include <string_view>

namespace talvorin {

constexpr char kEndOfTextMark = 0x1A;
constexpr uint64_t kEndOfTextWindow = 128;  // the mark is looked for only this far back

// The offset from which a file of `length` bytes is searched for the mark.
uint64_t EndOfTextSearchStart(uint64_t length);

// The offset at which the text of a file of `length` bytes ends, given `tail`,
// the bytes read from EndOfTextSearchStart(length) on. A tail cut short by the
// read is searched as far as it goes.
uint64_t FindEndOfText(uint64_t length, std::string_view tail);

// The same for a file held whole in memory: the length of its text.
uint64_t TextLengthOf(std::string_view file);

}  // namespace talvorin
