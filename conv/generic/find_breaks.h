// FindBreaks and FindLineFeeds, written once for every vector set: one
// compare of 64 bytes at a time, and a position written for each lane it
// finds. Included by each set's kernels.cpp (see copy_plain.h).
#ifndef VELLORAN_KERNEL_SET
#error "a set's kernels.cpp defines VELLORAN_KERNEL_SET before it includes this"
#endif

#include "conv/sjisconv.h"

namespace sjisconv::kernels::VELLORAN_KERNEL_SET {

// The offsets of the LFs (kLfOnly) or of the CRs, LFs and 0s.
template <bool kLfOnly>
VELLORAN_TARGET inline std::size_t FindBreakLanes(const Byte* in, std::size_t len,
                                                  std::uint32_t* at) {
    std::size_t found = 0;
    for (std::size_t done = 0; done < len; done += 64) {
        const Window w = LoadWindow(in + done, len - done, len - done);
        std::uint64_t lanes = kLfOnly ? w.Eq(kLf) : w.EqAny(0, kCr, kLf);
        const auto count = static_cast<std::size_t>(std::popcount(lanes));
        // A window seldom holds more than four: those are written whatever
        // the count, with no branch to mispredict (past the count, what is
        // written is garbage that the next window overwrites).
        const auto base = static_cast<std::uint32_t>(done);
        for (std::size_t i = 0; i < 4; ++i, lanes &= lanes - 1) {
            at[found + i] = base + static_cast<std::uint32_t>(std::countr_zero(lanes));
        }
        for (std::size_t i = 4; i < count; ++i, lanes &= lanes - 1) {
            at[found + i] = base + static_cast<std::uint32_t>(std::countr_zero(lanes));
        }
        found += count;
    }
    return found;
}

VELLORAN_TARGET std::size_t FindBreaks(const Byte* in, std::size_t len, std::uint32_t* at) {
    return FindBreakLanes<false>(in, len, at);
}

VELLORAN_TARGET std::size_t FindLineFeeds(const Byte* in, std::size_t len, std::uint32_t* at) {
    return FindBreakLanes<true>(in, len, at);
}

}  // namespace sjisconv::kernels::VELLORAN_KERNEL_SET
