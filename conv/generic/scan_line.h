// ClassifyLine's scan, written once for every vector set: 64 bytes at a
// time, up to the end of the scanned part or the first byte that decides
// Shift_JIS. Included by each set's kernels.cpp (see copy_plain.h).
#ifndef VELLORAN_KERNEL_SET
#error "a set's kernels.cpp defines VELLORAN_KERNEL_SET before it includes this"
#endif

#include "conv/sjisconv.h"

namespace sjisconv::kernels::VELLORAN_KERNEL_SET {

VELLORAN_TARGET Scan ScanLine(const Byte* line, std::size_t len, std::size_t readable) {
    Scan scan;
    while (scan.done < len) {
        const Window w = LoadWindow(line + scan.done, len - scan.done, readable - scan.done);
        const std::uint64_t stops = w.EqAny(0, kEof, kCr, kLf);
        const auto limit = static_cast<unsigned>(std::countr_zero(stops | ~w.inLine));
        const std::uint64_t scanned = LanesBelow(limit);
        if (w.High() & scanned) {
            scan.high = true;
            const std::uint64_t ss2 = w.Eq(kSs2) & scanned;
            const std::uint64_t sjis = w.InRange(0x80, 0x9F) & ~ss2 & scanned;
            if (sjis) {
                scan.done += static_cast<std::size_t>(std::countr_zero(sjis));
                scan.sjis = true;
                return scan;
            }
            if (ss2)
                scan.lastSs2 = scan.done + 63 - static_cast<std::size_t>(std::countl_zero(ss2));
        }
        scan.done += limit;
        if (limit < w.valid) {
            scan.stopped = true;
            return scan;
        }
    }
    return scan;
}

}  // namespace sjisconv::kernels::VELLORAN_KERNEL_SET
