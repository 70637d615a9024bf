// SSE2 helpers of the SSE2 kernels: a 64-byte window as four 16-byte blocks.
#pragma once

#include <emmintrin.h>

#include <cstring>

#include "conv/kernels.h"
#include "conv/runmasks.h"

namespace sjisconv::kernels::sse2 {

using Block = __m128i;
inline constexpr unsigned kBlock = 16;
inline constexpr unsigned kBlocks = 4;  // per 64-byte window

inline Block Splat(int b) { return _mm_set1_epi8(static_cast<char>(b)); }
inline unsigned Lanes(Block v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
inline Block Load(const void* p) { return _mm_loadu_si128(static_cast<const Block*>(p)); }
inline void Store(void* p, Block v) { _mm_storeu_si128(static_cast<Block*>(p), v); }

// The lanes whose byte lies in lo..hi.
inline Block Within(Block v, int lo, int hi) {
    const Block x = _mm_sub_epi8(v, Splat(lo));
    return _mm_cmpeq_epi8(_mm_min_epu8(x, Splat(hi - lo)), x);
}
inline Block Equal(Block v, int b) { return _mm_cmpeq_epi8(v, Splat(b)); }

// The lanes of a 16-bit mask as bytes 0xFF or 0x00.
inline Block Expand(unsigned bits) {
    Block x = _mm_cvtsi32_si128(static_cast<int>(bits));
    x = _mm_unpacklo_epi8(x, x);
    x = _mm_unpacklo_epi16(x, x);
    x = _mm_unpacklo_epi32(x, x);  // low mask byte in lanes 0-7, high in 8-15
    const Block bit = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    return _mm_cmpeq_epi8(_mm_and_si128(x, bit), bit);
}

inline Block Blend(Block mask, Block a, Block b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

struct Window {
    Block v[kBlocks];
    unsigned valid;  // lanes that hold the line's bytes
};

// The 64 bytes from in, of which len belong to the line and readable may be
// loaded; a short end is copied to a block of zeros first.
inline Window LoadWindow(const Byte* in, std::size_t len, std::size_t readable) {
    Window w;
    w.valid = static_cast<unsigned>(len < 64 ? len : 64);
    if (readable >= 64) {
        for (unsigned j = 0; j < kBlocks; ++j) w.v[j] = Load(in + kBlock * j);
    } else {
        alignas(16) Byte tail[64] = {};
        std::memcpy(tail, in, w.valid);
        for (unsigned j = 0; j < kBlocks; ++j) w.v[j] = Load(tail + kBlock * j);
    }
    return w;
}

// A 64-bit mask of the window from a 16-lane mask of each block.
template <typename Lanes16>
inline std::uint64_t Mask(const Window& w, Lanes16 lanes) {
    std::uint64_t m = 0;
    for (unsigned j = 0; j < kBlocks; ++j) m |= std::uint64_t{lanes(w.v[j])} << (kBlock * j);
    return m & LanesBelow(w.valid);
}

// Writes the first count bytes of the window's blocks to out, whole blocks
// where out[0, room) allows.
inline void StoreWindow(Byte* out, const Block* v, unsigned count, std::size_t room) {
    for (unsigned j = 0; j < kBlocks && kBlock * j < count; ++j) {
        const unsigned end = kBlock * (j + 1);
        if (end <= count || end <= room) {
            Store(out + kBlock * j, v[j]);
        } else {
            alignas(16) Byte lanes[kBlock];
            Store(lanes, v[j]);
            std::memcpy(out + kBlock * j, lanes, count - kBlock * j);
        }
    }
}

// Each lane's byte taken as a JIS X 0208 row (its 7-bit value): the
// Shift_JIS lead byte. (c - 0x21) / 2 + 0x81 is the rounded-up half of c
// plus 0x70; the rows from 0x5F on go on at 0xE0.
inline Block LeadBytes(Block c) {
    return _mm_add_epi8(_mm_add_epi8(_mm_avg_epu8(c, _mm_setzero_si128()), Splat(0x70)),
                        _mm_and_si128(_mm_cmpgt_epi8(c, Splat(0x5E)), Splat(0x40)));
}
// Each lane's byte taken as a cell (7-bit) behind the row in `before`: the
// trail byte. An even row: c + 0x7E; an odd row: c + 0x1F, one more from
// 0x60 on.
inline Block TrailBytes(Block c, Block before) {
    const Block oddRow = _mm_cmpeq_epi8(_mm_and_si128(before, Splat(1)), Splat(1));
    const Block oddShift = _mm_add_epi8(Splat(0x5F), _mm_cmpgt_epi8(c, Splat(0x5F)));
    return _mm_sub_epi8(_mm_add_epi8(c, Splat(0x7E)), _mm_and_si128(oddRow, oddShift));
}

// The window with its leads and trails converted, the other lanes as they
// are.
inline void ConvertPairs(const Window& w, std::uint64_t leads, std::uint64_t trails, Block* out) {
    for (unsigned j = 0; j < kBlocks; ++j) {
        const Block c = _mm_and_si128(w.v[j], Splat(0x7F));
        // A trail on lane 0 of a block has its row on the last lane before.
        const Block before =
            j == 0 ? _mm_slli_si128(c, 1)
                   : _mm_or_si128(_mm_slli_si128(c, 1), _mm_srli_si128(w.v[j - 1], kBlock - 1));
        const auto l = static_cast<unsigned>(leads >> (kBlock * j)) & 0xFFFF;
        const auto t = static_cast<unsigned>(trails >> (kBlock * j)) & 0xFFFF;
        out[j] = Blend(Expand(t), TrailBytes(c, before), Blend(Expand(l), LeadBytes(c), w.v[j]));
    }
}

}  // namespace sjisconv::kernels::sse2
