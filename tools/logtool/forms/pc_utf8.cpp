// The UTF-8 lookup of the screen's character set, and answers written through it.
#include "forms/pc_utf8.h"

#include <bit>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/charset.h"

namespace talvorin {

// Turns codes into UTF-8 through a table built on first use, and writes answers through it or
// another table of the same shape. PutCodes copies plain runs without looking at the table, so it
// matches PutCodesBytewise only for tables that pass AsciiStandsForItself with the same two stops.
// Without SSE2 it simply calls the bytewise form.
const Utf8Table& PcUtf8Table()
{
    static const Utf8Table table = [] {
        Utf8Table t{};
        for (int code = 0; code < 256; ++code) {
            std::string utf8;
            AppendUtf8(utf8, PcGlyph(static_cast<uint8_t>(code)));
            Utf8Code& entry = t[static_cast<size_t>(code)];
            for (size_t i = 0; i < utf8.size(); ++i) entry.bytes[i] = utf8[i];
            entry.length = static_cast<uint8_t>(utf8.size());
        }
        return t;
    }();
    return table;
}

bool AsciiStandsForItself(const Utf8Table& table, char stop_a, char stop_b)
{
    for (int code = 0x20; code < 0x7F; ++code) {
        // PutCodes sends the stops through the table, so their entries may differ, as an escaped
        // quote does.
        if (code == stop_a || code == stop_b) continue;
        const Utf8Code& entry = table[static_cast<size_t>(code)];
        if (entry.length != 1 || entry.bytes[0] != static_cast<char>(code)) return false;
    }
    return true;
}

char* PutCodesBytewise(std::string_view text, const Utf8Table& table, char* out)
{
    for (const char c : text) out = PutCode(table, static_cast<uint8_t>(c), out);
    return out;
}

#if defined(__SSE2__)

char* PutCodes(std::string_view text, const Utf8Table& table, const PlainAscii& plain, char* out)
{
    const char* in = text.data();
    const char* const end = in + text.size();
    const __m128i below = _mm_set1_epi8(0x20);
    const __m128i above = _mm_set1_epi8(0x7E);
    const __m128i stop_a = _mm_set1_epi8(plain.stop_a);
    const __m128i stop_b = _mm_set1_epi8(plain.stop_b);
    static_assert(kReadableSlack >= 16);
    while (end - in > 0) {
        // Signed compares: bytes from 128 on are below 32 here, so not plain.
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i printable = _mm_andnot_si128(
            _mm_or_si128(_mm_cmplt_epi8(block, below), _mm_cmpgt_epi8(block, above)),
            _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(block, stop_a), _mm_cmpeq_epi8(block, stop_b)),
                             _mm_set1_epi8(-1)));
        const auto plain_bits = static_cast<uint32_t>(_mm_movemask_epi8(printable));
        const auto left = static_cast<size_t>(end - in);
        // The place of the first byte that is not plain; 16 when the whole block is, as the upper
        // half of the mask is zero.
        const size_t run = static_cast<size_t>(std::countr_one(plain_bits));  // plain bytes from `in` on
        // Stored before the run is applied: bytes beyond it are overwritten by later output or
        // fall in the slack after the text.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
        // The block may reach past the text, and those bytes can look plain too: with 5 left and a
        // run of 9, only 5 count.
        if (run >= left) return out + left;
        out += run;
        in += run;
        // Here the run ended inside the text, so `in` is at a byte that needs the table. For ab"c
        // the run is 2, then the quote's entry is written.
        if (run < 16) out = PutCode(table, static_cast<uint8_t>(*in++), out);
    }
    return out;
}

#else

char* PutCodes(std::string_view text, const Utf8Table& table, const PlainAscii&, char* out)
{
    return PutCodesBytewise(text, table, out);
}

#endif

}  // namespace talvorin
