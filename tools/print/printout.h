// The intake log as a printer takes it: the text up to its end-of-text mark,
// in UTF-8, each code as the glyph the screen shows for it.
#pragma once

#include <string>
#include <string_view>

namespace talvorin {

// The text of the log `bytes` (up to its end-of-text mark) in UTF-8; tab, line feed, form feed and carriage return
// stay the controls they are.
std::string PrintableText(std::string_view bytes);

}  // namespace talvorin
