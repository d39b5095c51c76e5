// The intake log as a printer takes it: the codes of its text in UTF-8, each
// code as the glyph the screen shows for it.
#pragma once

#include <string>
#include <string_view>

namespace talvorin {

// Appends `codes` to `out` in UTF-8; tab, line feed, form feed and carriage
// return stay the controls they are. Where the text ends is the caller's.
void AppendPrintable(std::string_view codes, std::string& out);

}  // namespace talvorin
