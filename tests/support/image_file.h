// The bytes of screen image files as the tests write them, made here apart
// from the program's own code: the 7-byte header, little-endian.
#pragma once

#include <cstdint>
#include <string>

namespace talvorin::testing {

inline std::string ImageFileHeader(uint8_t kind, uint16_t segment, uint16_t offset, uint16_t length)
{
    const unsigned char bytes[] = {kind,
                                   static_cast<unsigned char>(segment & 0xFF),
                                   static_cast<unsigned char>(segment >> 8),
                                   static_cast<unsigned char>(offset & 0xFF),
                                   static_cast<unsigned char>(offset >> 8),
                                   static_cast<unsigned char>(length & 0xFF),
                                   static_cast<unsigned char>(length >> 8)};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace talvorin::testing
