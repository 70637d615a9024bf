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

// Which two bytes make one cell. pairs is the rule itself; the ranges let a
// vector step decide most pairs without looking into it.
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
    // First bytes that make a character with every byte of trails (and so,
    // trails holding every second byte, with no other): their pairs need no
    // look into pairs. It may hold fewer.
    ByteRanges sureLeads;
};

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
