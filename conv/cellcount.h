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
    // The bytes of leads that do not make a character with every byte of
    // trails, each with its gaps: the bytes of trails that make no
    // character behind it (and no byte that does). A pair of a byte of
    // leads and a byte of trails is a character exactly when its second
    // byte is not in its first byte's gaps, if it has any. Filled by
    // AddGappedLead.
    static constexpr unsigned kPlanes = 2;
    static constexpr unsigned kMaxGapped = 8 * kPlanes;
    LeadGaps gapped[kMaxGapped]{};
    unsigned gappedCount = 0;
    // The same as bit planes for byte look-ups: bit k of plane p stands for
    // gapped[8 * p + k]. gapLeads[p][b - 0x80] has it where b is its lead,
    // gapTrails[p][b] where b lies in its gaps; a pair lies in a gap exactly
    // when its two bytes share a bit on a plane.
    alignas(64) std::uint8_t gapLeads[kPlanes][128]{};
    alignas(64) std::uint8_t gapTrails[kPlanes][256]{};
};

// Adds lead (0x80 or above) and its gaps to rule.gapped and to the planes;
// false when rule holds kMaxGapped leads already.
bool AddGappedLead(CellRule& rule, std::uint8_t lead, const ByteRanges& gaps);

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
