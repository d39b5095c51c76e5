// Showing a cell buffer on the terminal the program runs on: the program's own
// glyph and colour mapping, then the attributes reset and the cursor below it
// (on its last row where the terminal has no row below: nothing scrolls).
#pragma once

#include <string>

#include "screenimage/image_bytes.h"

namespace talvorin {

// Paints `cells` on standard output for the terminal named by $TERM, in UTF-8
// or in ASCII stand-ins as the locale says. False, with `problem` set, when
// the terminal cannot be used.
bool ShowCells(const CellBuffer& cells, std::string& problem);

}  // namespace talvorin
