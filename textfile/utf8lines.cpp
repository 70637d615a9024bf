#include "textfile/utf8lines.h"

#include <bit>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#define VELLORAN_AVX512BW __attribute__((target("avx512f,avx512bw")))
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velloran::report {

namespace {

// One bit a byte, for up to 64 bytes.
struct Block {
    std::uint64_t high = 0;    // 0x80 and above
    std::uint64_t lead = 0;    // 0xC0 and above: a lead byte, of two bytes or more
    std::uint64_t lead3 = 0;   // 0xE0 and above: of three or more
    std::uint64_t lead4 = 0;   // 0xF0 and above: of four
    std::uint64_t breaks = 0;  // CR and LF
};

Block ScanBytes(const std::uint8_t* p, std::size_t n) {
    Block b;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        const std::uint8_t c = p[i];
        if (c >= 0x80) b.high |= bit;
        if (c >= 0xC0) b.lead |= bit;
        if (c >= 0xE0) b.lead3 |= bit;
        if (c >= 0xF0) b.lead4 |= bit;
        if (c == '\r' || c == '\n') b.breaks |= bit;
    }
    return b;
}

#if defined(__SSE2__)
Block Scan64(const std::uint8_t* p) {
    Block b;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const auto lanes = [k](__m128i m) {
            return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(m))} << (16 * k);
        };
        b.high |= lanes(v);
        // As signed bytes, 0xC0-0xFF are -64..-1: above -65, as ASCII is.
        b.lead |= lanes(_mm_cmpgt_epi8(v, _mm_set1_epi8(-65)));
        b.lead3 |= lanes(_mm_cmpgt_epi8(v, _mm_set1_epi8(-33)));
        b.lead4 |= lanes(_mm_cmpgt_epi8(v, _mm_set1_epi8(-17)));
        b.breaks |= lanes(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
    }
    b.lead &= b.high;
    b.lead3 &= b.high;
    b.lead4 &= b.high;
    return b;
}
#endif

#if defined(__x86_64__)
VELLORAN_AVX512BW Block Scan64Avx512(const std::uint8_t* p) {
    const __m512i v = _mm512_loadu_si512(p);
    Block b;
    b.high = _mm512_movepi8_mask(v);
    b.lead = _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(0xC0)));
    b.lead3 = _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(0xE0)));
    b.lead4 = _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(0xF0)));
    b.breaks = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r')) |
               _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
    return b;
}
#endif

// The blocks of a text in order, each checked for bytes out of UTF-8's
// shape and cut at its breaks into lines.
class LineWalk {
public:
    // Takes the block at offset base, of which the bits in valid are bytes
    // of the text; true when a line that holds a high byte and no byte out
    // of shape has ended in it (its start: Found()).
    bool Take(const Block& b, std::size_t base, std::uint64_t valid) {
        // A byte must be a continuation byte when a lead byte one, two or
        // three places before announces it, unless a break stands between:
        // a line's shape is its own. Out of shape: a byte that must be one
        // and is not, or one that is and need not be. A sequence that a
        // break cuts is out of shape at the break, in its own line.
        const std::uint64_t after1 = b.breaks << 1 | prev_.breaks >> 63;
        const std::uint64_t after2 = b.breaks << 2 | prev_.breaks >> 62;
        std::uint64_t must = b.lead << 1 | prev_.lead >> 63;
        must |= (b.lead3 << 2 | prev_.lead3 >> 62) & ~after1;
        must |= (b.lead4 << 3 | prev_.lead4 >> 61) & ~(after1 | after2);
        const std::uint64_t bad = (must ^ (b.high & ~b.lead)) & valid;
        prev_ = b;

        // Each high byte and each byte out of shape marks the bytes after it
        // up to its line's break, the break too; a line that goes on from
        // the block before marks from the block's first byte.
        const std::uint64_t breaks = b.breaks & valid;
        const std::uint64_t sawHigh = UpToBreak((b.high & valid) | std::uint64_t{high_}, breaks);
        const std::uint64_t sawBad = UpToBreak(bad | std::uint64_t{bad_}, breaks);
        const std::uint64_t found = breaks & sawHigh & ~sawBad;
        if (found != 0) {
            // The line ends at the first such break; it starts behind the
            // break before it, or where the line from the block before did.
            const std::uint64_t before = breaks & ((found & -found) - 1);
            if (before != 0) start_ = base + 64 - static_cast<unsigned>(std::countl_zero(before));
            return true;
        }
        if (breaks != 0) start_ = base + 64 - static_cast<unsigned>(std::countl_zero(breaks));
        // The line open at the block's end, unless its last byte is a break.
        const bool open = (breaks >> 63) == 0;
        high_ = open && (sawHigh >> 63) != 0;
        bad_ = open && (sawBad >> 63) != 0;
        return false;
    }
    // Whether the line behind the last break, cut by the text's end, is one.
    bool LastLine() const { return high_ && !bad_; }
    std::size_t Found() const { return start_; }

private:
    // The bits of from, each carried up to the next bit of breaks (that bit
    // too), or to the top: adding the bits that are no break to the runs of
    // non-break bits clears each run from its first such bit on and sets
    // the break above it; the change is the span.
    static std::uint64_t UpToBreak(std::uint64_t from, std::uint64_t breaks) {
        const std::uint64_t open = ~breaks;
        return (open ^ (open + (from & open))) | from;
    }

    Block prev_;
    std::size_t start_ = 0;  // where the current line starts
    bool high_ = false;      // the current line holds a high byte so far
    bool bad_ = false;       // and a byte out of shape
};

// The text's whole blocks by scan, then its end a byte at a time. Always
// inlined, so that a caller compiled for an instruction set takes the scan
// of that set inline.
template <Block (*Scan)(const std::uint8_t*)>
[[gnu::always_inline]] inline std::size_t FirstLine(const std::uint8_t* p, std::size_t n) {
    LineWalk walk;
    std::size_t at = 0;
    for (; n - at >= 64; at += 64) {
        if (walk.Take(Scan(p + at), at, ~std::uint64_t{0})) return walk.Found();
    }
    if (at < n) {
        const std::size_t size = n - at;  // below 64
        if (walk.Take(ScanBytes(p + at, size), at, (std::uint64_t{1} << size) - 1))
            return walk.Found();
    }
    return walk.LastLine() ? walk.Found() : n;
}

#if defined(__x86_64__)
VELLORAN_AVX512BW std::size_t FirstLineAvx512(const std::uint8_t* p, std::size_t n) {
    return FirstLine<Scan64Avx512>(p, n);
}
#elif !defined(__SSE2__)
// The byte-at-a-time scan as a block scan, where no vector one is built.
Block Scan64(const std::uint8_t* p) { return ScanBytes(p, 64); }
#endif

}  // namespace

std::size_t FirstMaybeUtf8Line(std::string_view text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
#if defined(__x86_64__)
    static const bool avx512 = __builtin_cpu_supports("avx512bw");
    if (avx512) return FirstLineAvx512(p, text.size());
#endif
    return FirstLine<Scan64>(p, text.size());
}

std::size_t ChunkUtf8Look::operator()(std::string_view chunk) {
    if (chunk.empty()) return 0;
    std::size_t from = 0;
    if (!lineStart_) {
        from = chunk.find_first_of("\r\n");
        from = from == std::string_view::npos ? chunk.size() : from + 1;
    }
    lineStart_ = chunk.back() == '\r' || chunk.back() == '\n';
    return from + FirstMaybeUtf8Line(chunk.substr(from));
}

}  // namespace velloran::report
