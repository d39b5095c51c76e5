// Screen image files as the tool takes them apart and makes them, with a
// readable line for every file it refuses. The format itself is the
// console's (console/image_format.h); the tool refuses what the program's
// loader refuses, and writes whole-screen images only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/image_format.h"

namespace talvorin {

// A file taken apart: the header, the data it announces, and how many bytes
// follow the data (the loader ignores them).
struct ImageFile {
    ImageHeader header;
    std::string_view data;
    size_t trailing = 0;
};

// Takes `bytes` apart. Refuses (false, `problem` set to one line) a file too
// short for its header or for the data its header announces, and one whose
// segment is not the colour text screen's.
bool SplitImageFile(std::string_view bytes, ImageFile& file, std::string& problem);

// Whether the header covers exactly the whole screen: kind 0xFD, offset 0,
// length 4000. Only such images turn into a source and back unchanged.
bool IsWholeScreen(const ImageHeader& header, std::string& problem);

// Places the data into `cells` as the program's loader does.
void PlaceImageData(const ImageFile& file, CellBuffer& cells);

// A screen of blanks in light grey on black, as a cleared screen shows.
CellBuffer BlankCells();

// The 4007 bytes of a whole-screen image of `cells`.
std::string WholeScreenImage(const CellBuffer& cells);

}  // namespace talvorin
