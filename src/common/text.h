// Text: the byte strings every layer passes around (answers, records, screen lines).
#pragma once

#include <string>

namespace talvorin {

// A counted run of 8-bit codes in the screen's character set, kept in a
// std::string only for convenience: no terminator, no conversion.
using Text = std::string;

}  // namespace talvorin
