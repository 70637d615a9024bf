// ClassifyLine's scan, written once for every vector set: 64 bytes at a
// time, up to the end of the scanned part or the first byte that decides
// Shift_JIS, reading the bytes before as EUC-JP on the way (ReadEuc); and
// FitsSjis over a line (SjisMisfits). Included by each set's kernels.cpp
// (see copy_plain.h).
#ifndef VELLORAN_KERNEL_SET
#error "a set's kernels.cpp defines VELLORAN_KERNEL_SET before it includes this"
#endif

#include "conv/sjisconv.h"

namespace sjisconv::kernels::VELLORAN_KERNEL_SET {

VELLORAN_TARGET Scan ScanLine(const Byte* line, std::size_t len, std::size_t readable) {
    Scan scan;
    EucCarry carry;
    while (scan.done < len) {
        const Window w = LoadWindow(line + scan.done, len - scan.done, readable - scan.done);
        const std::uint64_t stops = w.EqAny(0, kEof, kCr, kLf);
        const auto limit = static_cast<unsigned>(std::countr_zero(stops | ~w.inLine));
        const std::uint64_t scanned = LanesBelow(limit);
        const std::uint64_t high = w.High() & scanned;
        if ((high | carry.trail) != 0) {
            const std::uint64_t ss2 = w.Eq(kSs2) & scanned;
            if (high) {
                scan.high = true;
                const std::uint64_t sjis = w.InRange(0x80, 0x9F) & ~ss2 & high;
                if (sjis) {
                    scan.done += static_cast<std::size_t>(std::countr_zero(sjis));
                    scan.sjis = true;
                    return scan;
                }
                if (ss2)
                    scan.lastSs2 = scan.done + 63 - static_cast<std::size_t>(std::countl_zero(ss2));
            }
            if (!scan.notEuc) {
                const std::uint64_t kana = (ss2 | carry.kana) != 0 ? w.InRange(0xA1, 0xDF) : 0;
                scan.notEuc =
                    ReadEuc(high, w.InRange(0xA1, 0xFE), kana, ss2, limit, carry).misfits != 0;
            }
        }
        scan.done += limit;
        if (limit < w.valid) {
            scan.stopped = true;
            break;
        }
    }
    scan.notEuc = scan.notEuc || carry.trail != 0;  // a high byte without its partner
    return scan;
}

VELLORAN_TARGET bool FitsSjis(const Byte* line, std::size_t len, std::size_t readable) {
    std::uint64_t carry = 0;
    for (std::size_t done = 0; done < len; done += 64) {
        const Window w = LoadWindow(line + done, len - done, readable - done);
        const std::uint64_t high = w.High();
        if ((high | carry) == 0) continue;
        const std::uint64_t lead = w.InRange(0x81, 0x9F) | w.InRange(0xE0, 0xFC);
        const std::uint64_t trail = w.InRange(0x40, 0x7E) | w.InRange(0x80, 0xFC);
        if (SjisMisfits(high, w.InRange(0xA1, 0xDF), lead, trail, w.valid, carry) != 0)
            return false;
    }
    return carry == 0;  // a lead byte without its trail byte
}

}  // namespace sjisconv::kernels::VELLORAN_KERNEL_SET
