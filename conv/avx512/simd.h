// The AVX-512 mask interface of the generic kernels (conv/generic/): a
// 64-byte window is one register, its lane masks are the compares' own
// 64-bit masks, short ends are loaded and stored under masks, and the
// squeeze is one byte compress. Needs AVX-512 BW, VBMI (byte permutes) and
// VBMI2 (byte compress); every function that uses them carries the target
// attribute.
#pragma once

#include <immintrin.h>

#include <bit>

#include "conv/internal/kernels.h"
#include "conv/internal/runmasks.h"

#define VELLORAN_AVX512 \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

namespace sjisconv::kernels::avx512 {

using Block = __m512i;
using Bytes64 = Block;

VELLORAN_AVX512 inline Block Splat(int b) { return _mm512_set1_epi8(static_cast<char>(b)); }

// 64 bytes of the input; the first `valid` lanes hold the line's bytes, and
// every mask has bits for those lanes only.
struct Window {
    Bytes64 bytes;
    unsigned valid;
    std::uint64_t inLine;  // the lanes below valid

    VELLORAN_AVX512 std::uint64_t Eq(int b) const {
        return _mm512_cmpeq_epi8_mask(bytes, Splat(b)) & inLine;
    }
    // The lanes equal to any of the bytes.
    template <typename... Bytes>
    VELLORAN_AVX512 std::uint64_t EqAny(Bytes... b) const {
        return (... | Eq(b));
    }
    VELLORAN_AVX512 std::uint64_t InRange(int lo, int hi) const {
        return _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, Splat(lo)), Splat(hi - lo)) & inLine;
    }
    VELLORAN_AVX512 std::uint64_t SignedGt(int b) const {
        return _mm512_cmpgt_epi8_mask(bytes, Splat(b)) & inLine;
    }
    // The lanes of 0x80 and above.
    VELLORAN_AVX512 std::uint64_t High() const { return _mm512_movepi8_mask(bytes) & inLine; }
};

// The cell count's pairs in a whole window by a rule's planes (CellRule):
// per plane, a byte look-up of each lane's byte (a lead's bits, from a
// table of 128 bytes in two registers) and one of its next byte, the byte
// on the same lane of the whole window one byte on (a trail's bits, from
// two such tables), with VBMI's two-table permutes; the lanes of a high
// byte whose two share bit 7 of plane 0 and no other bit begin a pair.
class PairFinder {
public:
    VELLORAN_AVX512 explicit PairFinder(const CellRule& rule)
        : planes_(rule.gappedCount < 8 ? 1 : 2) {
        for (unsigned p = 0; p < planes_; ++p) {
            for (unsigned i = 0; i < 2; ++i)
                lead_[p][i] = _mm512_load_si512(rule.leadBits[p] + 64 * i);
            for (unsigned i = 0; i < 4; ++i)
                trail_[p][i] = _mm512_load_si512(rule.trailBits[p] + 64 * i);
        }
    }

    VELLORAN_AVX512 std::uint64_t Pairs(const Window& w, const Window& next) const {
        const __mmask64 upper = _mm512_movepi8_mask(next.bytes);
        __mmask64 pairs = _mm512_movepi8_mask(w.bytes);
        for (unsigned p = 0; p < planes_; ++p) {
            const Block lead = _mm512_permutex2var_epi8(lead_[p][0], w.bytes, lead_[p][1]);
            const Block trail = _mm512_mask_blend_epi8(
                upper, _mm512_permutex2var_epi8(trail_[p][0], next.bytes, trail_[p][1]),
                _mm512_permutex2var_epi8(trail_[p][2], next.bytes, trail_[p][3]));
            const Block both = _mm512_and_si512(lead, trail);
            if (p == 0) {
                pairs &= _mm512_movepi8_mask(both) & ~_mm512_test_epi8_mask(both, Splat(0x7F));
            } else {
                pairs &= ~_mm512_test_epi8_mask(both, both);
            }
        }
        return pairs;
    }

private:
    unsigned planes_;
    Block lead_[CellRule::kPlanes][2];
    Block trail_[CellRule::kPlanes][4];
};

// The 64 bytes from in, of which len belong to the line and readable may be
// loaded; a short end is loaded under a mask, as zeros.
VELLORAN_AVX512 inline Window LoadWindow(const Byte* in, std::size_t len, std::size_t readable) {
    const auto valid = static_cast<unsigned>(len < 64 ? len : 64);
    const std::uint64_t inLine = LanesBelow(valid);
    if (readable >= 64) return {_mm512_loadu_si512(in), valid, inLine};
    return {_mm512_maskz_loadu_epi8(inLine, in), valid, inLine};
}

// Writes the first count lanes to out; a masked store needs no room past
// them.
VELLORAN_AVX512 inline void StoreLanes(Byte* out, Bytes64 v, unsigned count, std::size_t /*room*/) {
    _mm512_mask_storeu_epi8(out, LanesBelow(count), v);
}

// The lanes of keep, compressed together at the front. The compress into a
// register: the form that stores is slow on some processors.
VELLORAN_AVX512 inline Bytes64 Compress(Bytes64 v, std::uint64_t keep) {
    return _mm512_maskz_compress_epi8(keep, v);
}

// Writes the lanes of keep to out, compressed together; returns how many.
VELLORAN_AVX512 inline unsigned Squeeze(Byte* out, Bytes64 v, std::uint64_t keep,
                                        std::size_t room) {
    const auto count = static_cast<unsigned>(std::popcount(keep));
    StoreLanes(out, Compress(v, keep), count, room);
    return count;
}

// Writes lanes [from, to) to out: one store under a mask, as if the register
// lay from - from lanes before out.
VELLORAN_AVX512 inline void StoreSpan(Byte* out, Bytes64 v, unsigned from, unsigned to,
                                      std::size_t /*room*/) {
    _mm512_mask_storeu_epi8(out - from, LanesBelow(to) & ~LanesBelow(from), v);
}

// The window with its leads and trails converted, the other lanes as they
// are. A lead: the rounded-up half of the row's 7-bit value plus 0x70, 0x40
// more from row 0x5F on. A trail behind an even row: cell + 0x7E; behind an
// odd row: cell + 0x1F, one more from 0x60 on.
VELLORAN_AVX512 inline Bytes64 ConvertPairs(const Window& w, std::uint64_t leads,
                                            std::uint64_t trails) {
    const Block c = _mm512_and_si512(w.bytes, Splat(0x7F));
    Block lead = _mm512_add_epi8(_mm512_avg_epu8(c, _mm512_setzero_si512()), Splat(0x70));
    lead = _mm512_mask_add_epi8(lead, _mm512_cmpgt_epu8_mask(c, Splat(0x5E)), lead, Splat(0x40));
    // Each lane's row: the byte of the lane before it.
    const Block shiftUp = _mm512_set_epi8(
        62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40,
        39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
        16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0);
    const Block before = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, shiftUp, w.bytes);
    const __mmask64 oddRow = _mm512_test_epi8_mask(before, Splat(1));
    Block odd = _mm512_add_epi8(c, Splat(0x1F));
    odd = _mm512_mask_add_epi8(odd, _mm512_cmpgt_epu8_mask(c, Splat(0x5F)), odd, Splat(1));
    const Block trail = _mm512_mask_blend_epi8(oddRow, _mm512_add_epi8(c, Splat(0x7E)), odd);
    return _mm512_mask_blend_epi8(trails, _mm512_mask_blend_epi8(leads, w.bytes, lead), trail);
}

}  // namespace sjisconv::kernels::avx512
