// Splitting, checking, placing and writing screen image files for the image tool.
#include "screenimage/image_file.h"

#include <cstdio>

namespace talvorin {
namespace {

// Converts between the raw bytes of an image file and a cell buffer. SplitImageFile has to succeed
// first: it fills the ImageFile that PlaceImageData copies from, while IsWholeScreen is a stricter
// test on the header alone. WholeScreenImage goes the other way. The data in an ImageFile is a
// view of the caller's bytes, so those bytes must outlive it.
uint16_t ReadWord(std::string_view bytes, size_t at)
{
    // Without the casts to uint8_t a negative char would spread sign bits over the other half.
    // Bytes 00 B8 give 0xB800. The caller guarantees that at + 1 is inside `bytes`.
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

void AppendWord(std::string& out, uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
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
    if (bytes.size() < kImageHeaderBytes) {
        problem = "too short for a screen image: " + std::to_string(bytes.size()) +
                  " bytes, the header alone takes 7";
        return false;
    }
    file.header.kind = static_cast<uint8_t>(bytes[0]);
    file.header.segment = ReadWord(bytes, 1);
    file.header.offset = ReadWord(bytes, 3);
    file.header.length = ReadWord(bytes, 5);
    if (file.header.segment != kTextScreenSegment) {
        problem = "not a screen image: its data belong to segment " + Hex4(file.header.segment) +
                  ", the colour text screen is " + Hex4(kTextScreenSegment);
        return false;
    }
    // The size check above keeps this subtraction from wrapping around.
    const size_t present = bytes.size() - kImageHeaderBytes;
    if (present < file.header.length) {
        problem = "damaged: the header announces " + std::to_string(file.header.length) +
                  " data bytes, the file holds " + std::to_string(present);
        return false;
    }
    file.data = bytes.substr(kImageHeaderBytes, file.header.length);
    file.trailing = present - file.header.length;
    return true;
}

bool IsWholeScreen(const ImageHeader& header, std::string& problem)
{
    if (header.kind != kImageKind) {
        char kind[8];
        std::snprintf(kind, sizeof kind, "0x%02X", static_cast<unsigned>(header.kind));
        problem = std::string("not a whole-screen image: kind byte ") + kind + ", expected 0xFD";
        return false;
    }
    if (header.offset != 0 || header.length != kCellBufferBytes) {
        problem = "not a whole-screen image: offset " + std::to_string(header.offset) +
                  ", length " + std::to_string(header.length) +
                  " (a whole screen is offset 0, length 4000)";
        return false;
    }
    return true;
}

void PlaceImageData(const ImageFile& file, CellBuffer& cells)
{
    // `at` only grows, so the first position past the end means all later bytes fall outside too.
    // With offset 3998, bytes 0 and 1 are placed and byte 2 ends the loop.
    for (size_t j = 0; j < file.data.size(); ++j) {
        const size_t at = file.header.offset + j;
        if (at >= cells.size()) break;
        cells[at] = static_cast<uint8_t>(file.data[j]);
    }
}

CellBuffer BlankCells()
{
    // The array starts uninitialised; the loop sets both bytes of each cell.
    CellBuffer cells;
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
    // The header comes out as FD 00 B8 00 00 A0 0F, since 4000 is 0x0FA0.
    out.push_back(static_cast<char>(kImageKind));
    AppendWord(out, kTextScreenSegment);
    AppendWord(out, 0);
    AppendWord(out, kCellBufferBytes);
    out.append(reinterpret_cast<const char*>(cells.data()), cells.size());
    return out;
}

}  // namespace talvorin
