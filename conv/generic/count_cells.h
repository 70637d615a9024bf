// CountCells (conv/cellcount.h), written once for every vector set: 64
// bytes at a time. A window of ASCII alone is 64 cells, or 63 when its
// first byte ends a pair of the window before. Elsewhere the pairs are
// found as masks: a candidate is a lead byte followed by a trail byte; the
// rule's sure leads make a character with every trail byte, the other
// candidates are looked up in its table one by one; each run of candidates
// pairs up from its start (PairLeads), and a pair begun on the last lane
// carries into the next window. Included by each set's kernels.cpp (see
// copy_plain.h).
#ifndef VELLORAN_KERNEL_SET
#error "a set's kernels.cpp defines VELLORAN_KERNEL_SET before it includes this"
#endif

#include <bit>

#include "conv/internal/runmasks.h"

namespace sjisconv::kernels::VELLORAN_KERNEL_SET {

VELLORAN_TARGET inline std::uint64_t LanesIn(const Window& w, const ByteRanges& ranges) {
    std::uint64_t lanes = 0;
    for (unsigned k = 0; k < ranges.count; ++k) lanes |= w.InRange(ranges.lo[k], ranges.hi[k]);
    return lanes;
}

VELLORAN_TARGET CellCount CountCells(const Byte* in, std::size_t len, std::size_t readable,
                                     const CellRule& rule) {
    std::size_t done = 0;
    std::size_t trails = 0;  // second bytes of pairs among the bytes done
    std::uint64_t carry = 0;  // bit 0: lane 0 ends a pair begun in the window before
    for (; len - done >= 64; done += 64) {
        const Window w = LoadWindow(in + done, 64, 64);
        if (w.High() == 0) {
            trails += carry;
            carry = 0;
            continue;
        }
        // The byte behind the window is the second byte of a pair begun on
        // the last lane.
        const bool behind = done + 64 < readable && rule.trails.Holds(in[done + 64]);
        const std::uint64_t follows =
            LanesIn(w, rule.trails) >> 1 | std::uint64_t{behind} << 63;
        std::uint64_t pairs = LanesIn(w, rule.leads) & follows & ~carry;
        for (std::uint64_t unsure = pairs & ~LanesIn(w, rule.sureLeads); unsure != 0;
             unsure &= unsure - 1) {
            const auto at = static_cast<unsigned>(std::countr_zero(unsure));
            const unsigned pair = unsigned{in[done + at]} << 8 | in[done + at + 1];
            if ((rule.pairs[pair >> 6] >> (pair & 63) & 1) == 0) pairs &= ~(std::uint64_t{1} << at);
        }
        const std::uint64_t leads = PairLeads(pairs);
        trails += static_cast<std::size_t>(std::popcount(leads << 1 | carry));
        carry = leads >> 63;
    }
    return {done + carry, done - trails};
}

}  // namespace sjisconv::kernels::VELLORAN_KERNEL_SET
