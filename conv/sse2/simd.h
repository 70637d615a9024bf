// The SSE2 mask interface of the generic kernels (conv/generic/): a 64-byte
// window as four 16-byte blocks, its lane masks as 64-bit masks, the pair
// arithmetic, and the stores. SSE2 is part of every x86-64, so these need
// no target attribute.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "conv/internal/kernels.h"
#include "conv/internal/runmasks.h"

#define VELLORAN_SSE2

namespace sjisconv::kernels::sse2 {

using Block = __m128i;
inline constexpr unsigned kBlock = 16;
inline constexpr unsigned kBlocks = 4;  // per 64-byte window

struct Bytes64 {
    Block b[kBlocks];
};
inline Block BlockOf(const Bytes64& v, unsigned j) { return v.b[j]; }

inline Block Splat(int b) { return _mm_set1_epi8(static_cast<char>(b)); }
inline unsigned Lanes(Block v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
inline Block LoadBlock(const void* p) { return _mm_loadu_si128(static_cast<const Block*>(p)); }
inline void StoreBlock(void* p, Block v) { _mm_storeu_si128(static_cast<Block*>(p), v); }

// The lanes whose byte lies in lo..hi.
inline Block Within(Block v, int lo, int hi) {
    const Block x = _mm_sub_epi8(v, Splat(lo));
    return _mm_cmpeq_epi8(_mm_min_epu8(x, Splat(hi - lo)), x);
}

// 64 bytes of the input; the first `valid` lanes hold the line's bytes, and
// every mask has bits for those lanes only.
struct Window {
    Bytes64 bytes;
    unsigned valid;
    std::uint64_t inLine;  // the lanes below valid

    std::uint64_t Eq(int b) const {
        return Bits([b](Block v) { return _mm_cmpeq_epi8(v, Splat(b)); });
    }
    // The lanes equal to any of the bytes: the compares are joined before
    // their top bits are gathered.
    template <typename... Bytes>
    std::uint64_t EqAny(Bytes... b) const {
        return Bits([b...](Block v) { return (... | _mm_cmpeq_epi8(v, Splat(b))); });
    }
    std::uint64_t InRange(int lo, int hi) const {
        return Bits([lo, hi](Block v) { return Within(v, lo, hi); });
    }
    std::uint64_t SignedGt(int b) const {
        return Bits([b](Block v) { return _mm_cmpgt_epi8(v, Splat(b)); });
    }
    // The lanes of 0x80 and above.
    std::uint64_t High() const {
        return Bits([](Block v) { return v; });
    }

private:
    // The top bits of each block's lanes, as one mask.
    template <typename Lanes16>
    std::uint64_t Bits(Lanes16 lanes) const {
        std::uint64_t m = 0;
        for (unsigned j = 0; j < kBlocks; ++j)
            m |= std::uint64_t{Lanes(lanes(bytes.b[j]))} << (kBlock * j);
        return m & inLine;
    }
};

// The 64 bytes from in, of which len belong to the line and readable may be
// loaded; a short end is copied to a block of zeros first.
inline Window LoadWindow(const Byte* in, std::size_t len, std::size_t readable) {
    Window w;
    w.valid = static_cast<unsigned>(len < 64 ? len : 64);
    w.inLine = LanesBelow(w.valid);
    if (readable >= 64) {
        for (unsigned j = 0; j < kBlocks; ++j) w.bytes.b[j] = LoadBlock(in + kBlock * j);
    } else {
        alignas(16) Byte tail[64] = {};
        std::memcpy(tail, in, w.valid);
        for (unsigned j = 0; j < kBlocks; ++j) w.bytes.b[j] = LoadBlock(tail + kBlock * j);
    }
    return w;
}

// Writes the first count lanes to out, whole blocks where out[0, room)
// allows.
inline void StoreLanes(Byte* out, const Bytes64& v, unsigned count, std::size_t room) {
    for (unsigned j = 0; j < kBlocks && kBlock * j < count; ++j) {
        const unsigned end = kBlock * (j + 1);
        if (end <= count || end <= room) {
            StoreBlock(out + kBlock * j, v.b[j]);
        } else {
            alignas(16) Byte lanes[kBlock];
            StoreBlock(lanes, v.b[j]);
            std::memcpy(out + kBlock * j, lanes, count - kBlock * j);
        }
    }
}

// The lanes of keep, packed run by run at the front; the lanes behind them
// hold any value.
inline Bytes64 Compress(const Bytes64& v, std::uint64_t keep) {
    alignas(16) Byte lanes[64 + kPackSlack];
    for (unsigned j = 0; j < kBlocks; ++j) StoreBlock(lanes + kBlock * j, v.b[j]);
    alignas(16) Byte packed[64 + kPackSlack] = {};
    PackRuns(lanes, keep, packed);
    Bytes64 result;
    for (unsigned j = 0; j < kBlocks; ++j) result.b[j] = LoadBlock(packed + kBlock * j);
    return result;
}

// Writes the lanes of keep to out, packed run by run; returns how many.
inline unsigned Squeeze(Byte* out, const Bytes64& v, std::uint64_t keep, std::size_t room) {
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
inline void StoreSpan(Byte* out, const Bytes64& v, unsigned from, unsigned to, std::size_t room) {
    alignas(16) Byte twice[128];
    for (unsigned j = 0; j < 2 * kBlocks; ++j) StoreBlock(twice + kBlock * j, v.b[j % kBlocks]);
    Bytes64 span;
    for (unsigned j = 0; j < kBlocks; ++j) span.b[j] = LoadBlock(twice + from + kBlock * j);
    StoreLanes(out, span, to - from, room);
}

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
inline Bytes64 ConvertPairs(const Window& w, std::uint64_t leads, std::uint64_t trails) {
    Bytes64 out;
    for (unsigned j = 0; j < kBlocks; ++j) {
        const Block v = w.bytes.b[j];
        const Block c = _mm_and_si128(v, Splat(0x7F));
        // A trail on lane 0 of a block has its row on the last lane before.
        const Block before = j == 0 ? _mm_slli_si128(c, 1)
                                    : _mm_or_si128(_mm_slli_si128(c, 1),
                                                   _mm_srli_si128(w.bytes.b[j - 1], kBlock - 1));
        const auto l = static_cast<unsigned>(leads >> (kBlock * j)) & 0xFFFF;
        const auto t = static_cast<unsigned>(trails >> (kBlock * j)) & 0xFFFF;
        out.b[j] = Blend(Expand(t), TrailBytes(c, before), Blend(Expand(l), LeadBytes(c), v));
    }
    return out;
}

}  // namespace sjisconv::kernels::sse2
