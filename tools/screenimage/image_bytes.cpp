// Splitting, checking, placing and writing screen image files for the image tool.
#include "screenimage/image_bytes.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

namespace talvorin {
namespace {

// Turns the bytes of an image file into a checked header and a view of its data, and a cell buffer
// back into file bytes. SplitImageFile comes first: its result feeds IsWholeScreen and
// PlaceImageData. The checks return false with the reason in `problem`, which they leave untouched
// on success. The screen itself is a CellBuffer of character and attribute pairs.
std::span<const uint8_t> AsBytes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string Hex4(uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

bool SplitImageFile(std::string_view bytes, ImageFile& file, std::string& problem)
{
    const std::optional<ImageHeader> header = ReadImageHeader(AsBytes(bytes));
    if (!header) {
        problem = "too short for a screen image: " + std::to_string(bytes.size()) + " bytes, the header alone takes " +
                  std::to_string(kImageHeaderBytes);
        return false;
    }
    // Set before the remaining checks, so a refused file can still leave its header here, with
    // data and trailing unchanged.
    file.header = *header;
    if (!ImageIsForTheScreen(file.header)) {
        problem = "not a screen image: its data belong to segment " + Hex4(file.header.segment) +
                  ", the colour text screen is " + Hex4(kTextScreenSegment);
        return false;
    }
    // Cannot wrap below zero, since a header was read from these bytes.
    const size_t present = bytes.size() - kImageHeaderBytes;
    if (present < file.header.length) {
        problem = "damaged: the header announces " + std::to_string(file.header.length) +
                  " data bytes, the file holds " + std::to_string(present);
        return false;
    }
    // A view into `bytes`, not a copy: the caller's buffer must outlive `file`.
    file.data = bytes.substr(kImageHeaderBytes, file.header.length);
    // A file of 4010 bytes that announces 4000 has 4003 after its 7-byte header, so 3 are
    // trailing.
    file.trailing = present - file.header.length;
    return true;
}

bool IsWholeScreen(const ImageHeader& header, std::string& problem)
{
    if (header.kind != kWholeScreenHeader.kind) {
        char kind[8];
        std::snprintf(kind, sizeof kind, "0x%02X", static_cast<unsigned>(header.kind));
        problem = std::string("not a whole-screen image: kind byte ") + kind + ", expected 0xFD";
        return false;
    }
    // Both must match: an image of 4000 bytes placed at another offset is refused too.
    if (header.offset != kWholeScreenHeader.offset || header.length != kWholeScreenHeader.length) {
        problem = "not a whole-screen image: offset " + std::to_string(header.offset) +
                  ", length " + std::to_string(header.length) +
                  " (a whole screen is offset 0, length 4000)";
        return false;
    }
    return true;
}

void PlaceImageData(const ImageFile& file, CellBuffer& cells)
{
    PlaceImageData(file.header, AsBytes(file.data), cells);
}

CellBuffer BlankCells()
{
    CellBuffer cells;
    // Steps by two because each cell is a character byte followed by its attribute byte.
    for (size_t k = 0; k < cells.size(); k += 2) {
        cells[k] = ' ';
        cells[k + 1] = 0x07;
    }
    return cells;
}

std::string WholeScreenImage(const CellBuffer& cells)
{
    std::string out;
    out.reserve(kWholeScreenImageBytes);
    const auto header = ImageHeaderBytes(kWholeScreenHeader);
    // The header goes out as encoded bytes, not as the struct, whose layout in memory may differ
    // from the file's.
    out.append(reinterpret_cast<const char*>(header.data()), header.size());
    out.append(reinterpret_cast<const char*>(cells.data()), cells.size());
    return out;
}

}  // namespace talvorin
