// Screen image files (.BSV): a 7-byte header (kind, segment, offset, length,
// little-endian) and the bytes to place in the colour text screen's cell
// buffer. The tool reads them the way the program loads them, and writes
// whole-screen images only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/display.h"

namespace talvorin {

using CellBuffer = std::array<uint8_t, kCellBufferBytes>;

constexpr uint8_t kImageKind = 0xFD;
constexpr uint16_t kTextScreenSegment = 0xB800;
constexpr size_t kImageHeaderBytes = 7;
constexpr size_t kWholeScreenImageBytes = kImageHeaderBytes + kCellBufferBytes;  // 4007

struct ImageHeader {
    uint8_t kind = kImageKind;
    uint16_t segment = kTextScreenSegment;
    uint16_t offset = 0;
    uint16_t length = kCellBufferBytes;
};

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

// Places the data into `cells` as the program's loader does: data byte j goes
// to buffer byte offset + j; bytes beyond the buffer are dropped.
void PlaceImageData(const ImageFile& file, CellBuffer& cells);

// A screen of blanks in light grey on black, as a cleared screen shows.
CellBuffer BlankCells();

// The 4007 bytes of a whole-screen image of `cells`.
std::string WholeScreenImage(const CellBuffer& cells);

}  // namespace talvorin
