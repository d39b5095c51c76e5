// The PC text screen's character set: the glyph each of the 256 codes shows,
// and the way back from a Unicode character to its code. One table serves the
// screen, the keyboard, the printout and the image tool.
#pragma once

#include <cstdint>
#include <string>

namespace talvorin {

// The Unicode character shown for `code` (code 0 and 255 show as blanks).
char32_t PcGlyph(uint8_t code);

// The code that shows `ch`, or -1 when the character set has none.
int PcCodeOf(char32_t ch);

// A readable ASCII character standing in for `code` where the terminal cannot
// show UTF-8: accented letters as their letter, line drawing as + - |,
// printable ASCII as itself, "?" where nothing reads alike.
char PcAsciiStandIn(uint8_t code);

// Appends `ch` to `out` in UTF-8.
void AppendUtf8(std::string& out, char32_t ch);

}  // namespace talvorin
