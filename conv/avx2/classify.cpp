// ClassifyLine's scan, 64 bytes at a time.
#include "conv/avx2/simd.h"
#include "conv/sjisconv.h"

namespace sjisconv::kernels::avx2 {

namespace {

VELLORAN_AVX2 Block Stop(Block v) {
    return _mm256_or_si256(_mm256_or_si256(Equal(v, 0), Equal(v, kEof)),
                           _mm256_or_si256(Equal(v, kCr), Equal(v, kLf)));
}

}  // namespace

// On return, done is at the stop byte, at the first byte that sets sjis, or at len.
VELLORAN_AVX2 Scan ScanLine(const Byte* line, std::size_t len, std::size_t readable) {
    Scan scan;
    while (scan.done < len) {
        const Window w = LoadWindow(line + scan.done, len - scan.done, readable - scan.done);
        const std::uint64_t stops = Mask(w, Stop(w.lo), Stop(w.hi));
        // The first stop byte, or w.valid without one: in a full window the mask is then 0, and
        // countr_zero of 0 gives 64.
        const auto limit = static_cast<unsigned>(std::countr_zero(stops | ~LanesBelow(w.valid)));
        const std::uint64_t scanned = LanesBelow(limit);
        const std::uint64_t high = Mask(w, w.lo, w.hi) & scanned;
        if (high) {
            scan.high = true;
            const std::uint64_t ss2 = Mask(w, Equal(w.lo, kSs2), Equal(w.hi, kSs2)) & scanned;
            // SS2 is masked out here, since it must not settle the line as sjis.
            const std::uint64_t sjis =
                Mask(w, Within(w.lo, 0x80, 0x9F), Within(w.hi, 0x80, 0x9F)) & ~ss2 & scanned;
            // On this return, SS2 bytes of the current window leave lastSs2 as it was.
            if (sjis) {
                scan.done += static_cast<std::size_t>(std::countr_zero(sjis));
                scan.sjis = true;
                return scan;
            }
            // The highest set bit is the latest SS2: bits 3 and 10 give 63 - 53 = 10.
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

}  // namespace sjisconv::kernels::avx2
