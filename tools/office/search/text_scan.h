// Finding every place a short text occurs in a large one: the scan over a
// column of folded answers that picks the records a rare word may match.
#pragma once

#include <cstddef>
#include <string_view>

namespace talvorin {

// The first place at or after `from` where `needle` (not empty) occurs in
// `haystack`, or npos. Sixteen places at a time are tried by their first and
// last byte where the processor has vector compares.
size_t FindText(std::string_view haystack, std::string_view needle, size_t from = 0);

}  // namespace talvorin
