// The screen's character set in UTF-8, one lookup per code, built once from the
// glyph table that the screen and PRINT use, and the writing of answers through
// such a lookup.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "reading/record_line.h"

namespace talvorin {

struct Utf8Code {
    char bytes[8];   // the UTF-8 of the code's glyph, or of its escape in an export
    uint8_t length;  // 0 to 8
};

using Utf8Table = std::array<Utf8Code, 256>;

// Each code as the glyph the screen shows for it; codes 1 to 31 and 127 are
// pictures there, never controls.
const Utf8Table& PcUtf8Table();

// Room beyond the bytes written that PutCode and PutCodes may write over.
constexpr size_t kPutSlack = 32;

// Writes the bytes of `code` at `out` and gives the place after them. Always
// stores eight bytes, which is one store: faster than a copy of the length.
inline char* PutCode(const Utf8Table& table, uint8_t code, char* out)
{
    const Utf8Code& entry = table[code];
    std::memcpy(out, entry.bytes, sizeof entry.bytes);
    return out + entry.length;
}

// How PutCodes may go faster than a code at a time: the codes of printable
// ASCII other than `stop_a` and `stop_b` stand for themselves in the table.
struct PlainAscii {
    char stop_a = '"';
    char stop_b = '"';
};

// Writes `text` code by code through `table`; runs of printable ASCII that
// `plain` lets through are copied as they are, sixteen bytes at a time where
// the processor has vector compares. Reads up to kReadableSlack bytes past
// the text.
char* PutCodes(std::string_view text, const Utf8Table& table, const PlainAscii& plain, char* out);

// The same, a code at a time: the definition the fast one is held to.
char* PutCodesBytewise(std::string_view text, const Utf8Table& table, char* out);

// Copies `text` as it is, in stores of sixteen bytes (an answer of up to 32
// bytes in two, without a loop), reading up to kReadableSlack bytes past it;
// `out` needs kPutSlack bytes of room beyond it.
inline char* PutRaw(std::string_view text, char* out)
{
    static_assert(kReadableSlack >= 32 && kPutSlack >= 32);
    const char* in = text.data();
    const size_t size = text.size();
    std::memcpy(out, in, 16);
    std::memcpy(out + 16, in + 16, 16);
    for (size_t done = 32; done < size; done += 16) std::memcpy(out + done, in + done, 16);
    return out + size;
}

// Whether printable ASCII (32 to 126) stands for itself in `table`, apart from `stop_a` and `stop_b`.
bool AsciiStandsForItself(const Utf8Table& table, char stop_a, char stop_b);

}  // namespace talvorin
