// Whole records found 64 bytes at a time.
#include "reading/record_run.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvorin {

namespace {

struct BlockMasks {
    uint64_t quotes = 0;
    uint64_t commas = 0;
    uint64_t ends = 0;  // LF and code 0: a line's end, or a line the exact reading judges
};

#if defined(__SSE2__)

inline BlockMasks MasksOf(const char* bytes)
{
    BlockMasks masks;
    const auto bits = [](__m128i found, unsigned at) {
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(found))) << at;
    };
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    for (unsigned at = 0; at < 64; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        masks.quotes |= bits(_mm_cmpeq_epi8(block, quote), at);
        masks.commas |= bits(_mm_cmpeq_epi8(block, comma), at);
        masks.ends |= bits(_mm_or_si128(_mm_cmpeq_epi8(block, line_feed), _mm_cmpeq_epi8(block, nul)), at);
    }
    return masks;
}

#else

inline BlockMasks MasksOf(const char* bytes)
{
    BlockMasks masks;
    for (unsigned i = 0; i < 64; ++i) {
        masks.quotes |= static_cast<uint64_t>(bytes[i] == '"') << i;
        masks.commas |= static_cast<uint64_t>(bytes[i] == ',') << i;
        masks.ends |= static_cast<uint64_t>(bytes[i] == '\n' || bytes[i] == '\0') << i;
    }
    return masks;
}

#endif

// The bits set in `bits`, counted up to 4 (a record has 3 separators)
// without a branch, where the processor's own count is not in the
// instruction set the build asks for.
int FewBits(uint64_t bits)
{
    const uint64_t less1 = bits & (bits - 1);
    const uint64_t less2 = less1 & (less1 - 1);
    const uint64_t less3 = less2 & (less2 - 1);
    return (bits != 0) + (less1 != 0) + (less2 != 0) + (less3 != 0);
}

// The bits below bit `n` (0 to 63).
uint64_t Below(size_t n) { return (uint64_t{1} << n) - 1; }

}  // namespace

RecordRun FindRecordRun(std::string_view window, size_t longest)
{
    RecordRun run;
    const char* const data = window.data();
    const size_t size = window.size();
    if (size < 128) return run;
    BlockMasks block = MasksOf(data);
    size_t line_start = 0;
    int separators = 0;  // `","` from the line's start up to this block
    for (size_t base = 0; base + 128 <= size; base += 64) {
        const BlockMasks next = MasksOf(data + base + 64);
        // Bit i: a `","` begins at byte i (its last two bytes may be the next block's).
        const uint64_t starts = block.quotes & (block.commas >> 1 | next.commas << 63) &
                                (block.quotes >> 2 | next.quotes << 62);
        const uint64_t next_starts = next.quotes & next.commas >> 1 & next.quotes >> 2;
        const bool overlapping = (starts & starts >> 2) != 0 || (starts >> 62 & next_starts) != 0;
        if (overlapping) return run;

        for (uint64_t feeds = block.ends; feeds != 0; feeds &= feeds - 1) {
            const auto bit = static_cast<size_t>(std::countr_zero(feeds));
            const size_t feed = base + bit;
            // A code 0, or a LF alone (in an answer, or a line's end), is the exact reading's.
            if (data[feed] != '\n' || feed == 0 || data[feed - 1] != '\r') return run;
            const size_t end = feed - 1;  // the CR, after the body
            // The line's `","` in this block: from its start (here or before) to its CR.
            const size_t from = line_start > base ? line_start - base : 0;
            const int count = separators + FewBits(starts & Below(bit) & ~Below(from));
            if (end - line_start < 2 || end - line_start > longest || count != 3 || data[line_start] != '"' ||
                data[end - 1] != '"')
                return run;
            // A `","` with the opening or the closing quote is the exact reading's to judge.
            if ((data[line_start + 1] == ',' && data[line_start + 2] == '"') ||
                (data[end - 3] == '"' && data[end - 2] == ','))
                return run;
            ++run.records;
            run.bytes = feed + 1;
            line_start = feed + 1;
            separators = 0;
        }
        if (line_start < base + 64)
            separators = std::min(4, separators + FewBits(starts & ~Below(line_start > base ? line_start - base : 0)));
        block = next;
    }
    return run;
}

}  // namespace talvorin
