// The intake log as a printer takes it: the text up to its end-of-text mark,
// in UTF-8, each code as the glyph the screen shows for it.
#pragma once

#include <string>
#include <string_view>

namespace talvorin {

// The length of the text in `bytes`: the offset of the first 0x1A within the
// last 128 bytes (the whole of a shorter file), else the whole length.
size_t TextLength(std::string_view bytes);

// The text of `bytes` in UTF-8; tab, line feed, form feed and carriage return
// stay the controls they are.
std::string PrintableText(std::string_view bytes);

}  // namespace talvorin
