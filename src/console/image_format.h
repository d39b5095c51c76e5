// The screen image file format (.BSV), the one definition the program's loader
// and the screenimage tool share: a 7-byte header of little-endian numbers
// (kind, segment, offset, length), then the data bytes, placed into the memory
// the header names; bytes after the data are ignored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "console/display.h"

namespace talvorin {

// The colour text screen's cell buffer, the memory a screen image fills.
using CellBuffer = std::array<uint8_t, kCellBufferBytes>;

// Where the header's fields stand and how long it is.
constexpr size_t kImageKindAt = 0;     // 1 byte: marks the format; loading ignores it
constexpr size_t kImageSegmentAt = 1;  // 2 bytes: the segment the data belong to
constexpr size_t kImageOffsetAt = 3;   // 2 bytes: the buffer byte that takes the first data byte
constexpr size_t kImageLengthAt = 5;   // 2 bytes: the number of data bytes, 0 to 65535
constexpr size_t kImageHeaderBytes = 7;

constexpr uint8_t kImageKind = 0xFD;
constexpr uint16_t kTextScreenSegment = 0xB800;  // the colour text screen's cell buffer

struct ImageHeader {
    uint8_t kind = kImageKind;
    uint16_t segment = kTextScreenSegment;
    uint16_t offset = 0;
    uint16_t length = kCellBufferBytes;

    bool operator==(const ImageHeader&) const = default;
};

// A whole-screen image: every cell, from buffer byte 0 on.
constexpr ImageHeader kWholeScreenHeader{};
constexpr size_t kWholeScreenImageBytes = kImageHeaderBytes + kCellBufferBytes;  // 4007

// The header held in the first bytes of a file; nothing when the file is too
// short for one (a file the loader refuses).
std::optional<ImageHeader> ReadImageHeader(std::span<const uint8_t> bytes);

// The 7 bytes that stand for `header` in a file.
std::array<uint8_t, kImageHeaderBytes> ImageHeaderBytes(const ImageHeader& header);

// Data meant for any segment but the colour text screen's do not belong to the
// screen: the loader refuses such an image.
constexpr bool ImageIsForTheScreen(const ImageHeader& header) { return header.segment == kTextScreenSegment; }

// Data byte j goes to buffer byte offset + j; what would land beyond the
// buffer is not shown and is dropped. `data` may fall short of the header's
// length (a damaged file): what there is is placed.
void PlaceImageData(const ImageHeader& header, std::span<const uint8_t> data, CellBuffer& cells);

}  // namespace talvorin
