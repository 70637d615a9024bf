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
    // In locals while the windows go by: the compiler keeps them in registers.
    std::size_t done = 0, lastSs2 = kNone;
    bool anyHigh = false, notEuc = false, stopped = false;
    EucCarry carry;
    while (done < len) {
        const Window w = LoadWindow(line + done, len - done, readable - done);
        const std::uint64_t stops = w.EqAny(0, kEof, kCr, kLf);
        const auto limit = static_cast<unsigned>(std::countr_zero(stops | ~w.inLine));
        const std::uint64_t high = w.High() & LanesBelow(limit);
        if ((high | carry.trail) != 0) {
            const std::uint64_t ss2 = w.Eq(kSs2) & high;
            const std::uint64_t sjis = w.InRange(0x80, 0x9F) & ~ss2 & high;
            if (sjis) {
                return {.done = done + static_cast<std::size_t>(std::countr_zero(sjis)),
                        .sjis = true,
                        .high = true};
            }
            if (ss2) lastSs2 = done + 63 - static_cast<std::size_t>(std::countl_zero(ss2));
            const std::uint64_t pair = w.InRange(0xA1, 0xFE);
            anyHigh = anyHigh || high != 0;
            // Once unfit, a line is unfit for good: nothing more to read.
            if (!notEuc && limit == 64 && (ss2 | carry.kana) == 0) {
                notEuc = ReadEuc(high, pair, 0, 0, 64, carry).misfits != 0;
            } else if (!notEuc) {
                // The katakana bytes matter only behind an SS2.
                const std::uint64_t kana = (ss2 | carry.kana) != 0 ? w.InRange(0xA1, 0xDF) : 0;
                notEuc = ReadEuc(high, pair, kana, ss2, limit, carry).misfits != 0;
            }
        }
        done += limit;
        if (limit < w.valid) {
            stopped = true;
            break;
        }
    }
    // A pair still open lacks its second byte.
    return {.done = done,
            .lastSs2 = lastSs2,
            .stopped = stopped,
            .high = anyHigh,
            .notEuc = notEuc || carry.trail != 0};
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
