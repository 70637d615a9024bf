/*
 * Finds the first CR, LF or NUL in a byte range, sixteen bytes at a time where SSE2 is available.
 */
#include "breakscan.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velloran {

namespace {

bool IsBreakByte(char b) { return b == '\r' || b == '\n' || b == '\0'; }

}  // namespace

const char* FindBreakByte(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    // Only whole blocks are loaded, so nothing past end is read; the bytewise loop takes the rest.
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                         _mm_cmpeq_epi8(v, zero));
        const auto lanes = static_cast<unsigned>(_mm_movemask_epi8(hit));
        // Bit i stands for p[i], so the lowest set bit is the first hit: 0b101000 gives p + 3.
        if (lanes != 0) return p + std::countr_zero(lanes);
    }
#endif
    while (p < end && !IsBreakByte(*p)) ++p;
    return p;
}

}  // namespace velloran
