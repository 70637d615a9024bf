// The AVX2 mask interface of the generic kernels (conv/generic/): a 64-byte
// window as two 32-byte blocks, its lane masks as 64-bit masks, the pair
// arithmetic, and the stores. Every function that uses AVX2 carries the
// target attribute, so that the rest of the program is built for the
// baseline processor and these run only where the dispatch found AVX2.
#pragma once

#include <immintrin.h>

#include <bit>
#include <cstring>

#include "conv/internal/kernels.h"
#include "conv/internal/runmasks.h"

#define VELLORAN_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

namespace sjisconv::kernels::avx2 {

using Block = __m256i;
inline constexpr unsigned kBlock = 32;
inline constexpr unsigned kBlocks = 2;  // per 64-byte window

struct Bytes64 {
    Block lo, hi;
};
VELLORAN_AVX2 inline Block BlockOf(const Bytes64& v, unsigned j) { return j == 0 ? v.lo : v.hi; }

VELLORAN_AVX2 inline Block Splat(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }
VELLORAN_AVX2 inline std::uint32_t Lanes(Block v) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}
VELLORAN_AVX2 inline Block LoadBlock(const void* p) {
    return _mm256_loadu_si256(static_cast<const Block*>(p));
}
VELLORAN_AVX2 inline void StoreBlock(void* p, Block v) {
    _mm256_storeu_si256(static_cast<Block*>(p), v);
}

// The lanes whose byte lies in lo..hi.
VELLORAN_AVX2 inline Block Within(Block v, int lo, int hi) {
    const Block x = _mm256_sub_epi8(v, Splat(lo));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(x, Splat(hi - lo)), x);
}

// 64 bytes of the input; the first `valid` lanes hold the line's bytes, and
// every mask has bits for those lanes only.
struct Window {
    Bytes64 bytes;
    unsigned valid;
    std::uint64_t inLine;  // the lanes below valid

    VELLORAN_AVX2 std::uint64_t Eq(int b) const {
        return Bits(_mm256_cmpeq_epi8(bytes.lo, Splat(b)), _mm256_cmpeq_epi8(bytes.hi, Splat(b)));
    }
    // The lanes equal to any of the bytes: the compares are joined before
    // their top bits are gathered.
    template <typename... Bytes>
    VELLORAN_AVX2 std::uint64_t EqAny(Bytes... b) const {
        return Bits((... | _mm256_cmpeq_epi8(bytes.lo, Splat(b))),
                    (... | _mm256_cmpeq_epi8(bytes.hi, Splat(b))));
    }
    VELLORAN_AVX2 std::uint64_t InRange(int lo, int hi) const {
        return Bits(Within(bytes.lo, lo, hi), Within(bytes.hi, lo, hi));
    }
    VELLORAN_AVX2 std::uint64_t SignedGt(int b) const {
        return Bits(_mm256_cmpgt_epi8(bytes.lo, Splat(b)), _mm256_cmpgt_epi8(bytes.hi, Splat(b)));
    }
    // The lanes of 0x80 and above.
    VELLORAN_AVX2 std::uint64_t High() const { return Bits(bytes.lo, bytes.hi); }

private:
    // The top bits of the two blocks' lanes, as one mask.
    VELLORAN_AVX2 std::uint64_t Bits(Block lo, Block hi) const {
        return (std::uint64_t{Lanes(lo)} | std::uint64_t{Lanes(hi)} << 32) & inLine;
    }
};

// The 64 bytes from in, of which len belong to the line and readable may be
// loaded; a short end is copied to a block of zeros first.
VELLORAN_AVX2 inline Window LoadWindow(const Byte* in, std::size_t len, std::size_t readable) {
    const auto valid = static_cast<unsigned>(len < 64 ? len : 64);
    if (readable >= 64) return {{LoadBlock(in), LoadBlock(in + kBlock)}, valid, LanesBelow(valid)};
    alignas(32) Byte tail[64] = {};
    std::memcpy(tail, in, valid);
    return {{LoadBlock(tail), LoadBlock(tail + kBlock)}, valid, LanesBelow(valid)};
}

// Writes the first count lanes to out, whole blocks where out[0, room)
// allows.
VELLORAN_AVX2 inline void StoreLanes(Byte* out, const Bytes64& v, unsigned count,
                                     std::size_t room) {
    if (count >= 64 || room >= 64) {
        StoreBlock(out, v.lo);
        StoreBlock(out + kBlock, v.hi);
        return;
    }
    alignas(32) Byte lanes[64];
    StoreBlock(lanes, v.lo);
    StoreBlock(lanes + kBlock, v.hi);
    std::memcpy(out, lanes, count);
}

// The lanes of keep, packed run by run at the front; the lanes behind them
// hold any value.
VELLORAN_AVX2 inline Bytes64 Compress(const Bytes64& v, std::uint64_t keep) {
    alignas(32) Byte lanes[64 + kPackSlack];
    StoreBlock(lanes, v.lo);
    StoreBlock(lanes + kBlock, v.hi);
    alignas(32) Byte packed[64 + kPackSlack] = {};
    PackRuns(lanes, keep, packed);
    return {LoadBlock(packed), LoadBlock(packed + kBlock)};
}

// Writes the lanes of keep to out, packed run by run; returns how many.
VELLORAN_AVX2 inline unsigned Squeeze(Byte* out, const Bytes64& v, std::uint64_t keep,
                                      std::size_t room) {
    if ((keep & (keep + 1)) == 0) {  // the lanes from 0 on: nothing to squeeze out
        const auto count = static_cast<unsigned>(std::countr_one(keep));
        StoreLanes(out, v, count, room);
        return count;
    }
    const auto count = static_cast<unsigned>(std::popcount(keep));
    StoreLanes(out, Compress(v, keep), count, room);
    return count;
}

// Writes lanes [from, to) to out, whole blocks where out[0, room) allows:
// the window is stored twice in a row, and read back from lane from on.
VELLORAN_AVX2 inline void StoreSpan(Byte* out, const Bytes64& v, unsigned from, unsigned to,
                                    std::size_t room) {
    alignas(32) Byte twice[128];
    StoreBlock(twice, v.lo);
    StoreBlock(twice + kBlock, v.hi);
    StoreBlock(twice + 2 * kBlock, v.lo);
    StoreBlock(twice + 3 * kBlock, v.hi);
    StoreLanes(out, {LoadBlock(twice + from), LoadBlock(twice + from + kBlock)}, to - from, room);
}

// The lanes of a 32-bit mask as bytes 0xFF or 0x00.
VELLORAN_AVX2 inline Block Expand(std::uint32_t bits) {
    const Block bytes =
        _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)),
                            _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2,
                                             2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    const Block bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    return _mm256_cmpeq_epi8(_mm256_and_si256(bytes, bit), bit);
}

// Each lane's byte taken as a JIS X 0208 row (its 7-bit value): the
// Shift_JIS lead byte. (c - 0x21) / 2 + 0x81 is the rounded-up half of c
// plus 0x70; the rows from 0x5F on go on at 0xE0.
VELLORAN_AVX2 inline Block LeadBytes(Block c) {
    return _mm256_add_epi8(_mm256_add_epi8(_mm256_avg_epu8(c, _mm256_setzero_si256()), Splat(0x70)),
                           _mm256_and_si256(_mm256_cmpgt_epi8(c, Splat(0x5E)), Splat(0x40)));
}
// Each lane's byte taken as a cell (7-bit) behind the row in `before`: the
// trail byte. An even row: c + 0x7E; an odd row: c + 0x1F, one more from
// 0x60 on.
VELLORAN_AVX2 inline Block TrailBytes(Block c, Block before) {
    const Block oddRow = _mm256_cmpeq_epi8(_mm256_and_si256(before, Splat(1)), Splat(1));
    const Block oddShift = _mm256_add_epi8(Splat(0x5F), _mm256_cmpgt_epi8(c, Splat(0x5F)));
    return _mm256_sub_epi8(_mm256_add_epi8(c, Splat(0x7E)), _mm256_and_si256(oddRow, oddShift));
}

VELLORAN_AVX2 inline Block ConvertBlock(Block v, Block before, std::uint32_t leads,
                                        std::uint32_t trails) {
    const Block c = _mm256_and_si256(v, Splat(0x7F));
    const Block led = _mm256_blendv_epi8(v, LeadBytes(c), Expand(leads));
    return _mm256_blendv_epi8(led, TrailBytes(c, before), Expand(trails));
}

// The window with its leads and trails converted, the other lanes as they
// are. A trail's row is the lane before it, across the blocks' halves.
VELLORAN_AVX2 inline Bytes64 ConvertPairs(const Window& w, std::uint64_t leads,
                                          std::uint64_t trails) {
    const Block lo = w.bytes.lo, hi = w.bytes.hi;
    const Block beforeLo = _mm256_alignr_epi8(lo, _mm256_permute2x128_si256(lo, lo, 0x08), 15);
    const Block beforeHi = _mm256_alignr_epi8(hi, _mm256_permute2x128_si256(lo, hi, 0x21), 15);
    return {ConvertBlock(lo, beforeLo, static_cast<std::uint32_t>(leads),
                         static_cast<std::uint32_t>(trails)),
            ConvertBlock(hi, beforeHi, static_cast<std::uint32_t>(leads >> 32),
                         static_cast<std::uint32_t>(trails >> 32))};
}

}  // namespace sjisconv::kernels::avx2
