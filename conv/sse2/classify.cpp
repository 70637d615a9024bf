// ClassifyLine's scan, 64 bytes at a time.
#include "conv/sjisconv.h"
#include "conv/sse2/simd.h"

namespace sjisconv::kernels::sse2 {

// Turns each window into bit masks whose lowest set bit is the earliest byte, and gathers findings
// in scan until a stop byte, a deciding Shift_JIS byte or len ends it.
Scan ScanLine(const Byte* line, std::size_t len, std::size_t readable) {
    Scan scan;
    while (scan.done < len) {
        const Window w = LoadWindow(line + scan.done, len - scan.done, readable - scan.done);
        const std::uint64_t stops = Mask(w, [](Block v) {
            return Lanes(_mm_or_si128(_mm_or_si128(Equal(v, 0), Equal(v, kEof)),
                                      _mm_or_si128(Equal(v, kCr), Equal(v, kLf))));
        });
        // Lanes from valid up count as stops, so padding is never judged; a full window without a
        // stop gives 64.
        const auto limit = static_cast<unsigned>(std::countr_zero(stops | ~LanesBelow(w.valid)));
        const std::uint64_t scanned = LanesBelow(limit);
        const std::uint64_t high = Mask(w, Lanes) & scanned;
        if (high) {
            scan.high = true;
            const std::uint64_t ss2 = Mask(w, [](Block v) { return Lanes(Equal(v, kSs2)); });
            const std::uint64_t sjis =
                Mask(w, [](Block v) { return Lanes(Within(v, 0x80, 0x9F)); }) & ~ss2 & scanned;
            if (sjis) {
                scan.done += static_cast<std::size_t>(std::countr_zero(sjis));
                scan.sjis = true;
                return scan;
            }
            // The highest set bit is the latest SS2: bits 3 and 9 give 63 - 54 = 9.
            if (ss2 & scanned)
                scan.lastSs2 =
                    scan.done + 63 - static_cast<std::size_t>(std::countl_zero(ss2 & scanned));
        }
        scan.done += limit;
        // Only a real stop byte lies below valid; reaching len leaves stopped false.
        if (limit < w.valid) {
            scan.stopped = true;
            return scan;
        }
    }
    return scan;
}

}  // namespace sjisconv::kernels::sse2
