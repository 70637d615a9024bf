// The AVX-512 block step of UTF-8 lines -> code page 932 (Utf8ToCp932Blocks,
// conv/utf8walks.h). A block of 64 bytes of nothing but 0x20-0x7F is
// stored as it is. Any other block that holds only ASCII, line breaks and
// characters of three bytes is taken at once: each byte becomes a 16-bit
// word of what it writes (none, one or two bytes), in two registers of 32
// lanes. The code points of the characters are put together from the
// block and the block moved on by one and by two bytes with masks, packed
// in order (at most 11 in 32 lanes), looked up by one gather and put back
// in their places; the line breaks get their CR LF in the same words; one
// byte compress of each register packs the bytes out. A block that holds
// anything else is left to the caller's scalar walk.
#include <bit>

#include "conv/avx512/simd.h"

namespace sjisconv::kernels::avx512 {

namespace {

constexpr std::uint64_t kEvenBits = 0x5555555555555555u;
constexpr std::uint64_t kOddBits = 0xAAAAAAAAAAAAAAAAu;

VELLORAN_AVX512 __mmask64 RangeLanes(__m512i v, int lo, int hi) {
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(lo))),
                                  _mm512_set1_epi8(static_cast<char>(hi - lo)));
}

// Every lane: the zero-masked forms, where GCC 12 warns that the unmasked
// ones start from an undefined value.
constexpr __mmask8 kAll4 = 0xF;
constexpr __mmask16 kAll16 = 0xFFFF;
constexpr __mmask32 kAll32 = 0xFFFFFFFF;

// The 16-bit lanes of bytes [32 * half, 32 * half + 32) of v.
VELLORAN_AVX512 __m512i Widen(__m512i v, int half) {
    return _mm512_maskz_cvtepu8_epi16(kAll32, half == 0
                                                  ? _mm512_maskz_extracti64x4_epi64(kAll4, v, 0)
                                                  : _mm512_maskz_extracti64x4_epi64(kAll4, v, 1));
}

// What 32 lanes of a block write, as words (the first byte low) and the
// mask of the bytes of them that go out.
struct Half {
    __m512i words;
    std::uint64_t keep;
    bool ok;  // every character has a code
};

// Lanes [32 * half, 32 * half + 32) of the block whose bytes are v0 and
// the bytes one and two further on v1 and v2: the characters of three
// bytes that lead there looked up in codes, the breaks given their CR LF.
// leads, loneBreaks, drop and taken are the block's masks (of 64 lanes).
VELLORAN_AVX512 Half TakeHalf(__m512i v0, __m512i v1, __m512i v2, int half, std::uint64_t leads,
                              std::uint64_t loneBreaks, std::uint64_t drop, std::uint64_t taken,
                              bool lf, const std::uint16_t* codes) {
    const auto shift = static_cast<unsigned>(32 * half);
    const auto leads32 = static_cast<__mmask32>(leads >> shift);
    __m512i words = Widen(v0, half);
    // A line break that is no half of a CR LF writes CR LF (LF).
    words = _mm512_mask_mov_epi16(words, static_cast<__mmask32>(loneBreaks >> shift),
                                  _mm512_set1_epi16(lf ? 0x000A : 0x0A0D));
    bool ok = true;
    if (leads32 != 0) {
        // xxxx from the lead byte, yyyyyy and zzzzzz from the two after it.
        const __m512i code = _mm512_or_si512(
            _mm512_or_si512(
                _mm512_slli_epi16(_mm512_and_si512(Widen(v0, half), _mm512_set1_epi16(0x0F)), 12),
                _mm512_slli_epi16(_mm512_and_si512(Widen(v1, half), _mm512_set1_epi16(0x3F)), 6)),
            _mm512_and_si512(Widen(v2, half), _mm512_set1_epi16(0x3F)));
        // Below U+0800 an overlong form; the table has no code for a
        // surrogate.
        const bool overlong =
            _mm512_mask_cmplt_epu16_mask(leads32, code, _mm512_set1_epi16(0x800)) != 0;
        const __m512i packed = _mm512_maskz_compress_epi16(leads32, code);
        const auto count = static_cast<unsigned>(std::popcount(leads32));
        const auto lanes = static_cast<__mmask16>((1u << count) - 1);
        // Each entry read as the 32 bits from it: the table holds one entry
        // more for the last.
        const __m512i found = _mm512_mask_i32gather_epi32(
            _mm512_setzero_si512(), lanes,
            _mm512_maskz_cvtepu16_epi32(kAll16, _mm512_maskz_extracti64x4_epi64(kAll4, packed, 0)),
            codes, 2);
        const __m256i bytes = _mm512_maskz_cvtepi32_epi16(kAll16, found);
        ok = !overlong && _mm256_mask_cmpeq_epi16_mask(lanes, bytes, _mm256_setzero_si256()) == 0;
        words = _mm512_mask_expand_epi16(words, leads32, _mm512_castsi256_si512(bytes));
    }
    // Every lane taken writes its low byte but the continuation bytes and
    // a CR dropped before its LF; the high byte where the word is above
    // 0xFF (a pair, or a CR LF).
    const auto one = static_cast<std::uint32_t>((taken & ~drop) >> shift);
    const auto two =
        static_cast<std::uint32_t>(_mm512_cmpgt_epu16_mask(words, _mm512_set1_epi16(0xFF)) &
                                   static_cast<__mmask32>(taken >> shift));
    return {words, _pdep_u64(one, kEvenBits) | _pdep_u64(two, kOddBits), ok};
}

}  // namespace

VELLORAN_AVX512 Utf8Lines Utf8ToCp932(const Byte* in, std::size_t len, Byte* out, bool lf,
                                      const std::uint16_t* codes) {
    Utf8Lines done{};
    std::size_t i = 0;
    Byte* o = out;
    // The block and the two bytes after it are text.
    while (len - i >= 66) {
        const Byte* const p = in + i;
        const __m512i v0 = _mm512_loadu_si512(p);
        // 0x20-0x7F only: no break, no 0, nothing to convert.
        if (_mm512_cmpgt_epi8_mask(v0, _mm512_set1_epi8(0x1F)) == ~__mmask64{0}) {
            _mm512_storeu_si512(o, v0);
            o += 64;
            i += 64;
            continue;
        }
        const __m512i v1 = _mm512_loadu_si512(p + 1);
        const std::uint64_t lead3 = RangeLanes(v0, 0xE0, 0xEF);
        const std::uint64_t cont = RangeLanes(v0, 0x80, 0xBF);
        const std::uint64_t high = _mm512_movepi8_mask(v0);
        const std::uint64_t cr = _mm512_cmpeq_epi8_mask(v0, _mm512_set1_epi8('\r'));
        const std::uint64_t lfs = _mm512_cmpeq_epi8_mask(v0, _mm512_set1_epi8('\n'));
        const std::uint64_t crBeforeLf = cr & _mm512_cmpeq_epi8_mask(v1, _mm512_set1_epi8('\n'));
        // A character cut by the block's end, or a CR whose LF is the next
        // block's first byte, waits for the next block.
        unsigned cut = 64;
        if ((lead3 >> 62) & 1) {
            cut = 62;
        } else if (((lead3 | crBeforeLf) >> 63) != 0) {
            cut = 63;
        }
        const std::uint64_t taken = LanesBelow(cut);
        const std::uint64_t leads = lead3 & taken;
        const std::uint64_t zero = _mm512_testn_epi8_mask(v0, v0);
        const bool shaped = (cont & taken) == ((leads << 1) | (leads << 2)) &&
                            (((high & ~lead3 & ~cont) | zero) & taken) == 0;
        if (!shaped) break;
        const std::uint64_t loneBreaks = (cr | lfs) & ~crBeforeLf & ~(crBeforeLf << 1);
        const std::uint64_t drop = cont | (lf ? crBeforeLf : 0);
        const __m512i v2 = _mm512_loadu_si512(p + 2);
        const Half a = TakeHalf(v0, v1, v2, 0, leads, loneBreaks, drop, taken, lf, codes);
        const Half b = TakeHalf(v0, v1, v2, 1, leads, loneBreaks, drop, taken, lf, codes);
        if (!a.ok || !b.ok) break;
        Byte* const blockOut = o;
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(a.keep, a.words));
        o += std::popcount(a.keep);
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(b.keep, b.words));
        o += std::popcount(b.keep);
        // Each line ends at its LF, or at a CR with no LF behind it.
        const std::uint64_t ends = (lfs | (cr & ~crBeforeLf)) & taken;
        if (ends != 0) {
            const auto last = static_cast<unsigned>(63 - std::countl_zero(ends));
            const std::size_t before =
                last < 32
                    ? static_cast<std::size_t>(std::popcount(a.keep & LanesBelow(2 * last + 2)))
                    : static_cast<std::size_t>(std::popcount(a.keep)) +
                          static_cast<std::size_t>(
                              std::popcount(b.keep & LanesBelow(2 * (last - 32) + 2)));
            done.lines += static_cast<std::size_t>(std::popcount(ends));
            done.lineRead = i + last + 1;
            done.lineWritten = static_cast<std::size_t>(blockOut - out) + before;
        }
        i += cut;
    }
    done.read = i;
    done.written = static_cast<std::size_t>(o - out);
    return done;
}

}  // namespace sjisconv::kernels::avx512
