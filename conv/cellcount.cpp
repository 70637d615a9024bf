#include "conv/cellcount.h"

#include <cstring>

#include "conv/internal/kernels.h"

namespace sjisconv {

namespace {

bool IsPair(const CellRule& rule, unsigned lead, unsigned trail) {
    const unsigned pair = lead << 8 | trail;
    return (rule.pairs[pair >> 6] >> (pair & 63) & 1) != 0;
}

// The bytes of rule.trails that make no character behind lead, as few
// ranges as cover them and no byte that does: a range may run on over
// bytes outside trails, whose pairs the vector steps never look at. False
// when they take more than ByteRanges::kMax ranges.
bool FindGaps(const CellRule& rule, unsigned lead, ByteRanges& gaps) {
    unsigned start = 0;      // the first byte of the stretch without characters
    bool inStretch = false;  // and whether it holds a byte of trails yet
    for (unsigned trail = 0; trail <= 256; ++trail) {
        if (trail == 256 || IsPair(rule, lead, trail)) {
            if (inStretch) {
                if (gaps.count == ByteRanges::kMax) return false;
                gaps.lo[gaps.count] = static_cast<std::uint8_t>(start);
                gaps.hi[gaps.count] = static_cast<std::uint8_t>(trail - 1);
                ++gaps.count;
            }
            start = trail + 1;
            inStretch = false;
        } else if (rule.trails.Holds(static_cast<std::uint8_t>(trail))) {
            inStretch = true;
        }
    }
    return true;
}

// Bit n of a byte's planes, n < 16: bit n % 8 of plane n / 8.
void SetBit(std::uint8_t (&planes)[CellRule::kPlanes][256], unsigned b, unsigned n) {
    planes[n / 8][b] |= static_cast<std::uint8_t>(1u << (n % 8));
}

}  // namespace

bool CompleteCellRule(CellRule& rule) {
    constexpr unsigned kFlag = 7;  // bit 7 of plane 0
    // The lead planes for every byte value first: those below 0x80 are
    // dropped at the end.
    std::uint8_t leadBits[CellRule::kPlanes][256] = {};
    std::uint8_t trailBits[CellRule::kPlanes][256] = {};
    rule.gappedCount = 0;
    for (unsigned b = 0; b < 256; ++b) {
        if (rule.leads.Holds(static_cast<std::uint8_t>(b))) {
            if (b < 0x80) return false;
            SetBit(leadBits, b, kFlag);
        }
        if (rule.trails.Holds(static_cast<std::uint8_t>(b))) SetBit(trailBits, b, kFlag);
    }
    for (unsigned lead = 0x80; lead < 256; ++lead) {
        if (!rule.leads.Holds(static_cast<std::uint8_t>(lead))) continue;
        ByteRanges gaps;
        if (!FindGaps(rule, lead, gaps)) return false;
        if (gaps.count == 0) continue;
        const unsigned k = rule.gappedCount;
        if (k == CellRule::kMaxGapped) return false;
        rule.gapped[k] = {static_cast<std::uint8_t>(lead), gaps};
        const unsigned n = k < kFlag ? k : k + 1;
        SetBit(leadBits, lead, n);
        for (unsigned b = 0; b < 256; ++b) {
            if (gaps.Holds(static_cast<std::uint8_t>(b))) SetBit(trailBits, b, n);
        }
        ++rule.gappedCount;
    }
    for (unsigned p = 0; p < CellRule::kPlanes; ++p) {
        std::memcpy(rule.leadBits[p], leadBits[p] + 0x80, 128);
        std::memcpy(rule.trailBits[p], trailBits[p], 256);
    }
    return true;
}

CellCount CountCells(const std::uint8_t* p, std::size_t n, std::size_t readable,
                     const CellRule& rule) {
    const CellCount blocks = kernels::Active().countCells(p, n, readable, rule);
    if (blocks.read >= n) return blocks;
    const CellCount rest =
        kernels::scalar::CountCells(p + blocks.read, n - blocks.read, readable - blocks.read, rule);
    return {blocks.read + rest.read, blocks.cells + rest.cells};
}

}  // namespace sjisconv
