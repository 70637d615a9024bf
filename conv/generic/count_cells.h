// CountCells (conv/cellcount.h), written once for every vector set: 64
// bytes at a time. A window of ASCII alone is 64 cells, or 63 when its
// first byte ends a pair of the window before. Elsewhere the pairs are
// found as masks: a candidate is a lead byte whose next byte, read from a
// second window one byte on (whose last lane is the byte behind the
// window), is a trail byte and not in the lead's gaps; the set's
// PairFinder decides them all at once from the rule's ranges or planes
// (simd.h). Each run of candidates then pairs up from its start
// (PairLeads), and a pair begun on the last lane carries into the next
// window. Included by each set's kernels.cpp (see copy_plain.h).
#ifndef VELLORAN_KERNEL_SET
#error "a set's kernels.cpp defines VELLORAN_KERNEL_SET before it includes this"
#endif

#include <bit>

#include "conv/internal/runmasks.h"

namespace sjisconv::kernels::VELLORAN_KERNEL_SET {

VELLORAN_TARGET CellCount CountCells(const Byte* in, std::size_t len, std::size_t readable,
                                     const CellRule& rule) {
    std::size_t done = 0;
    std::size_t trails = 0;   // second bytes of pairs among the bytes done
    std::uint64_t carry = 0;  // bit 0: lane 0 ends a pair begun in the window before
    const PairFinder finder(rule);
    // While the window one byte on is readable too: the last window of
    // bytes that end where the readable bytes end is left to the scalar
    // walk.
    for (; len - done >= 64 && readable - done > 64; done += 64) {
        const Window w = LoadWindow(in + done, 64, 64);
        if (w.High() == 0) {
            trails += carry;
            carry = 0;
            continue;
        }
        const Window next = LoadWindow(in + done + 1, 64, 64);  // each lane's next byte
        const std::uint64_t pairs = finder.Pairs(w, next) & ~carry;
        const std::uint64_t leads = PairLeads(pairs);
        trails += static_cast<std::size_t>(std::popcount(leads << 1 | carry));
        carry = leads >> 63;
    }
    return {done + carry, done - trails};
}

}  // namespace sjisconv::kernels::VELLORAN_KERNEL_SET
