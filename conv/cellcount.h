// The vector step of the display codec's cell count (cp932::CountCells),
// run with the kernel set chosen once for every vector loop
// (conv/internal/dispatch.h). A cell is what the memo's caret steps over:
// a lead byte and the byte after it when the code page's table decodes the
// pair as one character, any other byte alone. The table is the code page
// unit's, built from the system's iconv and handed over as a rule.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sjisconv {

// A set of byte values as a few ranges lo..hi.
struct ByteRanges {
    static constexpr unsigned kMax = 8;
    std::uint8_t lo[kMax]{};
    std::uint8_t hi[kMax]{};
    unsigned count = 0;

    bool Holds(std::uint8_t b) const {
        for (unsigned k = 0; k < count; ++k)
            if (b >= lo[k] && b <= hi[k]) return true;
        return false;
    }
};

// A first byte of pairs and the second bytes that make no pair with it.
struct LeadGaps {
    std::uint8_t lead = 0;
    ByteRanges gaps;
};

// Which two bytes make one cell. pairs is the rule itself; the rest lets a
// vector step decide every pair without looking into it, by compares or by
// byte look-ups.
struct CellRule {
    // 65536 bits, bit lead << 8 | trail: the pair is one character.
    const std::uint64_t* pairs = nullptr;
    // 256 entries: the byte is the first of some pair in pairs, so that the
    // scalar walk looks only theirs up.
    const bool* firstBytes = nullptr;
    // Every first byte, and every second byte, of a pair in pairs (they may
    // hold more). Every first byte is 0x80 or above: a block without high
    // bytes holds no pair.
    ByteRanges leads;
    ByteRanges trails;

    // The rest follows from the above (CompleteCellRule).
    // The bytes of leads that do not make a character with every byte of
    // trails, each with its gaps: the bytes of trails that make no
    // character behind it (and no byte that does). A pair of a byte of
    // leads and a byte of trails is a character exactly when its second
    // byte is not in its first byte's gaps, if it has any.
    static constexpr unsigned kPlanes = 2;
    static constexpr unsigned kMaxGapped = 8 * kPlanes - 1;
    LeadGaps gapped[kMaxGapped]{};
    unsigned gappedCount = 0;
    // The same as bit planes for byte look-ups, a byte per plane and byte
    // value: leadBits[p][b - 0x80] for a byte b of 0x80 and above,
    // trailBits[p][b] for any. Bit 7 of plane 0: b is in leads, or in
    // trails. The other bits, from bit 0 of plane 0 on, stand for the
    // gapped leads in order: set where b is that lead, or lies in its
    // gaps. A pair is a character exactly when its two bytes share bit 7
    // of plane 0 and no other.
    alignas(64) std::uint8_t leadBits[kPlanes][128]{};
    alignas(64) std::uint8_t trailBits[kPlanes][256]{};
};

// Fills in the gapped leads and the planes of rule from its pairs, leads
// and trails; false when they do not fit: more than kMaxGapped leads with
// gaps, or a lead whose gaps take more than ByteRanges::kMax ranges (in
// code page 932, 10 leads have gaps, in at most 5 ranges).
bool CompleteCellRule(CellRule& rule);

// How far CountCells got.
struct CellCount {
    std::size_t read;   // bytes walked, up to a cell boundary
    std::size_t cells;  // cells that begin among them
};

// Counts the cells of p[0, n) walked from p[0], a cell boundary; p[n], when
// readable > n, tells whether a lead byte at n - 1 takes it along (then read
// is n + 1). Whole blocks go by the active set's vector step, the rest by
// the scalar walk.
CellCount CountCells(const std::uint8_t* p, std::size_t n, std::size_t readable,
                     const CellRule& rule);

}  // namespace sjisconv
