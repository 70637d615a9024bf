// The AVX-512 block step of code page 932 -> UTF-8 (Cp932ToUtf8Blocks,
// conv/utf8walks.h). A block of 64 bytes is cut into
// characters at once: the lead bytes are every other byte of each run of
// bytes that may lead a pair, counted from the run's start (a run always
// starts at a character). The characters' first two bytes, packed in order,
// are the keys: each ASCII character becomes a dword of its own byte, each
// high one the table's dword (looked up one by one: a gather measured
// slower), and the valid bytes of each sixteen characters' UTF-8 forms are
// packed by one byte compress.
#include <bit>

#include "conv/avx512/simd.h"

namespace sjisconv::kernels::avx512 {

namespace {

constexpr std::uint64_t kEvenLanes = 0x5555555555555555u;
// Every lane: the zero-masked widening with it, where GCC 12 warns that the
// unmasked one starts from an undefined value.
constexpr __mmask16 kAll16 = 0xFFFF;

// The lanes of runs that lead a pair when each run of set lanes is cut into
// pairs from its start: adding a run's first bit carries through the run
// exactly when the run starts on an even lane.
constexpr std::uint64_t PairLeads(std::uint64_t runs) {
    const std::uint64_t starts = runs & ~(runs << 1);
    const std::uint64_t evenRuns = ((runs + (starts & kEvenLanes)) ^ runs) & runs;
    return (evenRuns & kEvenLanes) | (runs & ~evenRuns & ~kEvenLanes);
}

VELLORAN_AVX512 __mmask64 RangeLanes(__m512i v, int lo, int hi) {
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(lo))),
                                  _mm512_set1_epi8(static_cast<char>(hi - lo)));
}

// Byte i of the result: 64 + i / 2 + 1 for an even i, i / 2 for an odd one,
// plus first: as a permute of (block, block moved on by one byte), the
// big-endian 16-bit words of the bytes first + k and first + k + 1.
VELLORAN_AVX512 __m512i WordIndex(int first) {
    alignas(64) char index[64];
    for (int k = 0; k < 32; ++k) {
        index[2 * k] = static_cast<char>(64 + first + k);
        index[2 * k + 1] = static_cast<char>(first + k);
    }
    return _mm512_load_si512(index);
}

}  // namespace

VELLORAN_AVX512 std::size_t Cp932ToUtf8(const Byte* p, std::size_t n, Byte*& out,
                                        const std::uint32_t* table) {
    const __m512i firstWords = WordIndex(0);
    const __m512i lastWords = WordIndex(32);
    // Each dword's top byte (its length) for all four of its bytes, as a
    // byte shuffle within 16-byte lanes, and each byte's place in its dword.
    const __m512i lengthAt =
        _mm512_set_epi32(0x0F0F0F0F, 0x0B0B0B0B, 0x07070707, 0x03030303, 0x0F0F0F0F, 0x0B0B0B0B,
                         0x07070707, 0x03030303, 0x0F0F0F0F, 0x0B0B0B0B, 0x07070707, 0x03030303,
                         0x0F0F0F0F, 0x0B0B0B0B, 0x07070707, 0x03030303);
    const __m512i placeAt = _mm512_set1_epi32(0x03020100);
    const __m512i one = _mm512_set1_epi32(0x01000000);
    std::uint16_t keys[64 + 32] = {};
    std::uint8_t firstBytes[64 + 16] = {};
    std::uint32_t highChars[64 + 16] = {};
    std::size_t i = 0;
    Byte* to = out;
    while (n - i >= 128) {
        const __m512i v = _mm512_loadu_si512(p + i);
        const std::uint64_t high = _mm512_movepi8_mask(v);
        if (high == 0) {
            _mm512_storeu_si512(to, v);
            to += 64;
            i += 64;
            continue;
        }
        const std::uint64_t leads =
            PairLeads(RangeLanes(v, 0x81, 0x9F) | RangeLanes(v, 0xE0, 0xFC));
        const std::uint64_t starts = ~(leads << 1);
        const std::uint64_t highStarts = high & starts;
        const auto count = static_cast<unsigned>(std::popcount(starts));

        // The first byte of each character, in order; the keys of the high
        // ones (the word of their first two bytes), in order, and their
        // characters from the table.
        _mm512_storeu_si512(firstBytes, _mm512_maskz_compress_epi8(starts, v));
        const __m512i next = _mm512_loadu_si512(p + i + 1);
        const auto firstHigh = static_cast<__mmask32>(highStarts);
        _mm512_storeu_si512(keys, _mm512_maskz_compress_epi16(
                                      firstHigh, _mm512_permutex2var_epi8(v, firstWords, next)));
        _mm512_storeu_si512(
            keys + std::popcount(firstHigh),
            _mm512_maskz_compress_epi16(static_cast<__mmask32>(highStarts >> 32),
                                        _mm512_permutex2var_epi8(v, lastWords, next)));
        const auto highCount = static_cast<unsigned>(std::popcount(highStarts));
        for (unsigned k = 0; k < highCount; ++k) highChars[k] = table[keys[k]];

        // Sixteen characters at a time: the ASCII ones as their byte, the
        // high ones put in their places among them.
        const std::uint64_t highInOrder = _pext_u64(highStarts, starts);
        Byte* const blockOut = to;
        bool none = false;
        unsigned highBefore = 0;
        for (unsigned at = 0; at < count; at += 16) {
            const unsigned lanes = count - at < 16 ? count - at : 16;
            const auto inBlock = static_cast<__mmask16>((1u << lanes) - 1);
            const auto highLanes = static_cast<__mmask16>(highInOrder >> at) & inBlock;
            const __m512i ascii = _mm512_or_si512(
                _mm512_maskz_cvtepu8_epi32(
                    kAll16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(firstBytes + at))),
                one);
            const __m512i c =
                _mm512_mask_expandloadu_epi32(ascii, highLanes, highChars + highBefore);
            highBefore += static_cast<unsigned>(std::popcount(static_cast<unsigned>(highLanes)));
            // An ASCII character is never 0: a 0 is a byte that is no
            // character, and the block is left to the scalar walk.
            if (_mm512_mask_cmpeq_epi32_mask(highLanes, c, _mm512_setzero_si512()) != 0) {
                none = true;
                break;
            }
            const std::uint64_t keep =
                _mm512_cmplt_epu8_mask(placeAt, _mm512_shuffle_epi8(c, lengthAt)) &
                (lanes == 16 ? ~std::uint64_t{0} : (std::uint64_t{1} << (4 * lanes)) - 1);
            _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(keep, c));
            to += std::popcount(keep);
        }
        if (none) {
            to = blockOut;
            break;
        }
        i += 64 + (leads >> 63);
    }
    out = to;
    return i;
}

}  // namespace sjisconv::kernels::avx512
