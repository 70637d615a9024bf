// ClassifyLine's scan one byte at a time, the decision that every set's
// scan ends with, and the rule that keeps Shift_JIS from being taken for
// EUC-JP (kernels.h). The rules, in the form the scans use:
//  - the scanned part ends at the first 0, 0x1A, CR or LF;
//  - any byte in 0x80-0x9F other than SS2 decides Shift_JIS for good;
//  - the pairing walk lands on the first byte of the last run of high bytes
//    (a low byte before it is either stepped on or taken as a partner), so a
//    high byte is left without partner exactly when the run that ends the
//    scanned part has an odd length;
//  - after the last SS2 the watch is decided by the next high byte alone.
#include "conv/internal/kernels.h"
#include "conv/sjisconv.h"

namespace sjisconv::kernels::scalar {

Scan ScanLine(const Byte* line, std::size_t len, std::size_t /*readable*/) {
    // In locals while the bytes go by: the compiler keeps them in registers.
    std::size_t i = 0, lastSs2 = kNone;
    bool high = false, stopped = false, sjis = false;
    for (; i < len; ++i) {
        const Byte c = line[i];
        if (c == 0 || c == kEof || c == kCr || c == kLf) {
            stopped = true;
            break;
        }
        if (c < 0x80) continue;
        high = true;
        if (c == kSs2) {
            lastSs2 = i;
        } else if (c <= 0x9F) {
            sjis = true;
            break;
        }
    }
    return {.done = i,
            .lastSs2 = lastSs2,
            .stopped = stopped,
            .sjis = sjis,
            .high = high,
            .notEuc = high && !sjis && !FitsEuc(line, i)};
}

std::int32_t FinishClassify(const Byte* line, const Scan& scan) {
    if (scan.sjis) return kCodeSjis;
    if (!scan.high) return kCodeJis;
    const std::size_t end = scan.done;
    if (end > 0 && line[end - 1] >= 0x80) {
        std::size_t start = end - 1;
        while (start > 0 && line[start - 1] >= 0x80) --start;
        if ((end - start) % 2 != 0) return kCodeSjis;  // a high byte without partner
    }
    if (scan.lastSs2 != kNone) {
        for (std::size_t i = scan.lastSs2 + 1; i < end; ++i) {
            if (line[i] < 0x80) continue;
            if (!InRange(line[i], 0xA1, 0xDF)) return kCodeSjis;
            break;
        }
    }
    return kCodeEuc;
}

bool FitsEuc(const Byte* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n;) {
        const Byte c = bytes[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (i + 1 == n) return false;  // a high byte without its partner
        const Byte d = bytes[i + 1];
        const bool pair =
            c == kSs2 ? InRange(d, 0xA1, 0xDF) : InRange(c, 0xA1, 0xFE) && InRange(d, 0xA1, 0xFE);
        if (!pair) return false;
        i += 2;
    }
    return true;
}

bool FitsSjis(const Byte* bytes, std::size_t n, std::size_t /*readable*/) {
    for (std::size_t i = 0; i < n;) {
        const Byte c = bytes[i];
        if (c < 0x80 || InRange(c, 0xA1, 0xDF)) {
            ++i;
            continue;
        }
        // 0x80, 0xA0 and 0xFD-0xFF are neither single bytes nor lead bytes.
        if (!InRange(c, 0x81, 0x9F) && !InRange(c, 0xE0, 0xFC)) return false;
        if (i + 1 == n) return false;  // a lead byte without its trail byte
        const Byte d = bytes[i + 1];
        if (!InRange(d, 0x40, 0x7E) && !InRange(d, 0x80, 0xFC)) return false;
        i += 2;
    }
    return true;
}

bool ShiftJisOnly(const Byte* bytes, std::size_t n) {
    return !FitsEuc(bytes, n) && FitsSjis(bytes, n);
}

}  // namespace sjisconv::kernels::scalar
