// Where double quotes, commas and line feeds stand in a run of up to 64 bytes,
// and the bytes that are not printable ASCII, as bit masks (bit i for byte i):
// what finding the end, the separators and the plain answers of a record line
// takes, sixteen bytes at a time where the processor has vector compares.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvorin {

struct LineMasks {
    uint64_t quotes = 0;
    uint64_t commas = 0;
    uint64_t line_feeds = 0;
    uint64_t not_plain = 0;  // outside printable ASCII (32 to 126)
};

// FindLineMasks: for the first `count` bytes (at most 64); later bits stay
// clear. FindLineMasksBytewise: the same a byte at a time, the definition the
// fast one is held to. Inline: a record line takes one or two.

inline LineMasks FindLineMasksBytewise(const char* bytes, size_t count)
{
    LineMasks masks;
    for (size_t i = 0; i < count && i < 64; ++i) {
        masks.quotes |= static_cast<uint64_t>(bytes[i] == '"') << i;
        masks.commas |= static_cast<uint64_t>(bytes[i] == ',') << i;
        masks.line_feeds |= static_cast<uint64_t>(bytes[i] == '\n') << i;
        masks.not_plain |= static_cast<uint64_t>(bytes[i] < 0x20 || bytes[i] > 0x7E) << i;
    }
    return masks;
}

#if defined(__SSE2__)

inline LineMasks FindLineMasks(const char* bytes, size_t count)
{
    if (count > 64) count = 64;
    if (count < 16) return FindLineMasksBytewise(bytes, count);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i below = _mm_set1_epi8(0x20);
    const __m128i above = _mm_set1_epi8(0x7E);
    LineMasks masks;
    // The bits of the sixteen bytes from `at` on, the first `skip` of them left out.
    const auto add_block = [&](size_t at, unsigned skip) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        const auto bits = [&](__m128i found) {
            const auto set = static_cast<uint32_t>(_mm_movemask_epi8(found));
            return static_cast<uint64_t>(set >> skip) << (at + skip);
        };
        masks.quotes |= bits(_mm_cmpeq_epi8(block, quote));
        masks.commas |= bits(_mm_cmpeq_epi8(block, comma));
        masks.line_feeds |= bits(_mm_cmpeq_epi8(block, line_feed));
        // Signed compares: bytes from 128 on are below 32 here.
        masks.not_plain |= bits(_mm_or_si128(_mm_cmplt_epi8(block, below), _mm_cmpgt_epi8(block, above)));
    };
    size_t at = 0;
    for (; at + 16 <= count; at += 16) add_block(at, 0);
    // The last bytes: the sixteen that end there, without those already taken.
    if (at < count) add_block(count - 16, static_cast<unsigned>(16 - (count - at)));
    return masks;
}

#else

inline LineMasks FindLineMasks(const char* bytes, size_t count) { return FindLineMasksBytewise(bytes, count); }

#endif

}  // namespace talvorin
