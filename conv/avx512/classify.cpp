// ClassifyLine's scan, 64 bytes at a time.
#include "conv/avx512/simd.h"
#include "conv/sjisconv.h"

namespace sjisconv::kernels::avx512 {

VELLORAN_AVX512 Scan ScanLine(const Byte* line, std::size_t len, std::size_t readable) {
    Scan scan;
    while (scan.done < len) {
        const Window w = LoadWindow(line + scan.done, len - scan.done, readable - scan.done);
        const std::uint64_t stops = Equal(w, 0) | Equal(w, kEof) | Equal(w, kCr) | Equal(w, kLf);
        // Lanes past the line count as stops too, so limit never exceeds w.valid; a full window
        // without a stop gives 64.
        const auto limit = static_cast<unsigned>(std::countr_zero(stops | ~w.inLine));
        const std::uint64_t scanned = LanesBelow(limit);
        if (High(w) & scanned) {
            scan.high = true;
            const std::uint64_t ss2 = Equal(w, kSs2) & scanned;
            const std::uint64_t sjis = Within(w, 0x80, 0x9F) & ~ss2 & scanned;
            if (sjis) {
                // Leaves done on the deciding byte itself, not at limit.
                scan.done += static_cast<std::size_t>(std::countr_zero(sjis));
                scan.sjis = true;
                return scan;
            }
            // The highest set lane is kept: SS2 in lanes 3 and 10 has 53 leading zeros, and 63 -
            // 53 = 10.
            if (ss2)
                scan.lastSs2 = scan.done + 63 - static_cast<std::size_t>(std::countl_zero(ss2));
        }
        scan.done += limit;
        // Short of valid means a stop byte, not the line's end; done stays on that byte.
        if (limit < w.valid) {
            scan.stopped = true;
            return scan;
        }
    }
    return scan;
}

}  // namespace sjisconv::kernels::avx512
