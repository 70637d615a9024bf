// FindLineEnd, written once for every vector set: 64 bytes at a time, one
// compare for the bytes outside 0x20-0x7F (the rare ones in ASCII text, the
// break bytes among them) and the break compares only where it finds one.
// Included by each set's kernels.cpp (see copy_plain.h).
#ifndef VELLORAN_KERNEL_SET
#error "a set's kernels.cpp defines VELLORAN_KERNEL_SET before it includes this"
#endif

#include "conv/sjisconv.h"

namespace sjisconv::kernels::VELLORAN_KERNEL_SET {

VELLORAN_TARGET LineStop FindLineEnd(const Byte* in, std::size_t len) {
    bool plain = true;
    for (std::size_t done = 0; done < len; done += 64) {
        const Window w = LoadWindow(in + done, len - done, len - done);
        if (plain) {
            // 0x20-0x7F: a signed comparison leaves out the high bytes.
            const std::uint64_t odd = ~w.SignedGt(0x1F) & w.inLine;
            if (odd == 0) continue;
            plain = false;
            const std::uint64_t breaks = w.EqAny(0, kCr, kLf);
            if (breaks == 0) continue;
            const auto at = static_cast<unsigned>(std::countr_zero(breaks));
            return {done + at, (odd & LanesBelow(at)) == 0};
        }
        const std::uint64_t breaks = w.EqAny(0, kCr, kLf);
        if (breaks != 0) return {done + static_cast<std::size_t>(std::countr_zero(breaks)), false};
    }
    return {len, plain};
}

}  // namespace sjisconv::kernels::VELLORAN_KERNEL_SET
