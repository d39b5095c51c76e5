// Hexadecimal text of bytes.
#include "access/hex_text.h"

namespace talvorin {

// Writes each byte as two digits, high half first: 0x3f becomes "3f", and a count of 0 gives empty
// text.
std::string HexText(const unsigned char* bytes, size_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        hex.push_back(kDigits[bytes[i] >> 4]);
        hex.push_back(kDigits[bytes[i] & 15]);
    }
    return hex;
}

}  // namespace talvorin
