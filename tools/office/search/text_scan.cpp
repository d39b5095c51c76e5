// The scan for a text: its first and last byte compared sixteen places at once.
#include "search/text_scan.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvorin {

size_t FindText(std::string_view haystack, std::string_view needle, size_t from)
{
    const size_t n = needle.size();
    // The size is compared before the subtraction, which would otherwise wrap around for a needle
    // longer than the haystack.
    if (n == 0 || haystack.size() < n || from > haystack.size() - n) return std::string_view::npos;
    const char* const data = haystack.data();
    const size_t last_start = haystack.size() - n;  // the last place the needle may begin
    size_t at = from;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[n - 1]);
    // Needs sixteen possible starts left; the load at the needle's last byte then ends within the
    // haystack. With 20 bytes and a needle of 3, one block tries places 0 to 15 and the loop below
    // 16 and 17.
    while (at + 16 <= last_start + 1) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + n - 1));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask != 0) {
            const auto bit = static_cast<size_t>(std::countr_zero(mask));
            // Both end bytes are known to match, so only the middle is compared, nothing for a
            // needle of one or two.
            if (std::memcmp(data + at + bit + 1, needle.data() + 1, n > 2 ? n - 2 : 0) == 0) return at + bit;
            // Clears the lowest set bit, so candidates are tried in ascending order and the first
            // match is the one returned.
            mask &= mask - 1;
        }
        at += 16;
    }
#endif
    for (; at <= last_start; ++at)
        if (data[at] == needle[0] && std::memcmp(data + at, needle.data(), n) == 0) return at;
    return std::string_view::npos;
}

}  // namespace talvorin
