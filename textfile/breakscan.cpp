/*
 * Finds where a line stops, testing 16 bytes at a time with SSE2, and single bytes for the tail or
 * without SSE2. The loads are unaligned, so p may start anywhere, and none reaches past end.
 * FindLineEnd also tracks whether the bytes before the stop are plain, and hands over to
 * FindBreakByte once that is settled as false.
 */
#include "textfile/breakscan.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velloran {

namespace {

bool IsBreakByte(char b) { return b == '\r' || b == '\n' || b == '\0'; }

bool IsPlain(char b) { return static_cast<unsigned char>(b) - 0x20u < 0x60u; }

#if defined(__SSE2__)
unsigned BreakLanes(__m128i v) {
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                     _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

}  // namespace

const char* FindBreakByte(const char* p, const char* end) {
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        const unsigned lanes = BreakLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if (lanes != 0) return p + std::countr_zero(lanes);
    }
#endif
    while (p < end && !IsBreakByte(*p)) ++p;
    return p;
}

LineEnd FindLineEnd(const char* p, const char* end) {
#if defined(__SSE2__)
    // Bytes outside 0x20-0x7F, break bytes among them, are the rare ones in
    // an ASCII text: one comparison finds them.
    const __m128i space = _mm_set1_epi8(0x1F);
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // The compare is signed, so 0x80-0xFF count as negative and come out odd along with
        // 0x00-0x1F.
        const unsigned odd =
            ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, space))) & 0xFFFF;
        if (odd == 0) continue;
        const unsigned breaks = BreakLanes(v);
        if (breaks == 0) return {FindBreakByte(p + 16, end), false};
        const int at = std::countr_zero(breaks);
        // Only odd bytes before the break count: with at = 5 the mask is 0x1F, lanes 0 to 4.
        return {p + at, (odd & ((1u << at) - 1)) == 0};
    }
#endif
    bool plain = true;
    for (; p < end && !IsBreakByte(*p); ++p) plain = plain && IsPlain(*p);
    return {p, plain};
}

}  // namespace velloran
