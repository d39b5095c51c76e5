// The editable text form of a whole-screen image: a UTF-8 drawing of the 80x25
// cells in the PC character set's glyphs beside maps of the foreground,
// background and blink, with a comment block that explains it. Every cell
// buffer has exactly one such text, and the text reads back to the same cells.
#pragma once

#include <string>
#include <string_view>

#include "screenimage/image_bytes.h"

namespace talvorin {

// The source text of `cells`, comment block included.
std::string FormatImageSource(const CellBuffer& cells);

// Where and why a source text was refused; `line` counts from 1.
struct SourceProblem {
    int line = 0;
    std::string message;
};

// Reads a source text into `cells`. Refuses anything that is not exactly the
// form FormatImageSource writes, apart from comments and empty lines.
bool ParseImageSource(std::string_view text, CellBuffer& cells, SourceProblem& problem);

// Reads the source file `path` into `cells`; on failure `problem` is one line
// naming the file and, where there is one, the line ("path:12: ...").
bool ReadImageSourceFile(const std::string& path, CellBuffer& cells, std::string& problem);

// How the characters map writes `code`: its PC glyph, or a placeholder for the
// codes whose glyph is blank, shared with another code or unfit for a text file.
char32_t CellSpelling(uint8_t code);

}  // namespace talvorin
