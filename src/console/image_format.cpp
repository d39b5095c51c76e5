// Reading and writing screen image headers, and placing image data into the cell buffer.
#include "console/image_format.h"

namespace talvorin {

namespace {

uint16_t WordAt(std::span<const uint8_t> bytes, size_t at)
{
    // Low byte first: bytes 00 B8 give 0xB800. Indexing the span is unchecked, so the caller must
    // ensure that at + 1 lies inside it.
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

void PutWord(std::array<uint8_t, kImageHeaderBytes>& bytes, size_t at, uint16_t value)
{
    // The reverse of WordAt: 4000 is 0x0FA0 and is stored as A0 0F.
    bytes[at] = static_cast<uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

std::optional<ImageHeader> ReadImageHeader(std::span<const uint8_t> bytes)
{
    // Must come before the fixed positions are indexed, the last of which is byte 6.
    if (bytes.size() < kImageHeaderBytes) return std::nullopt;
    ImageHeader header;
    header.kind = bytes[kImageKindAt];
    header.segment = WordAt(bytes, kImageSegmentAt);
    header.offset = WordAt(bytes, kImageOffsetAt);
    header.length = WordAt(bytes, kImageLengthAt);
    return header;
}

std::array<uint8_t, kImageHeaderBytes> ImageHeaderBytes(const ImageHeader& header)
{
    std::array<uint8_t, kImageHeaderBytes> bytes{};
    bytes[kImageKindAt] = header.kind;
    PutWord(bytes, kImageSegmentAt, header.segment);
    PutWord(bytes, kImageOffsetAt, header.offset);
    PutWord(bytes, kImageLengthAt, header.length);
    return bytes;
}

void PlaceImageData(const ImageHeader& header, std::span<const uint8_t> data, CellBuffer& cells)
{
    // The sum is taken in size_t, so a large 16-bit offset cannot wrap to the buffer's start.
    // Offset 3990 with 20 data bytes places ten and drops ten.
    for (size_t j = 0; j < data.size() && header.offset + j < cells.size(); ++j) cells[header.offset + j] = data[j];
}

}  // namespace talvorin
