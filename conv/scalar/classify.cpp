// ClassifyLine's scan one byte at a time, and the decision that every set's
// scan ends with. The rules, in the form the scans use:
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

namespace {

Scan ScanFrom(const Byte* line, std::size_t from, std::size_t len, Scan found) {
    for (std::size_t i = from; i < len; ++i) {
        const Byte c = line[i];
        if (c == 0 || c == kEof || c == kCr || c == kLf) {
            found.done = i;
            found.stopped = true;
            return found;
        }
        if (c < 0x80) continue;
        found.high = true;
        if (c == kSs2) {
            found.lastSs2 = i;
        } else if (c <= 0x9F) {
            found.done = i;
            found.sjis = true;
            return found;
        }
    }
    found.done = len;
    return found;
}

}  // namespace

Scan ScanLine(const Byte* line, std::size_t len, std::size_t /*readable*/) {
    return ScanFrom(line, 0, len, Scan{});
}

std::int32_t FinishClassify(const Byte* line, std::size_t len, Scan scan) {
    if (!scan.sjis && !scan.stopped && scan.done < len) scan = ScanFrom(line, scan.done, len, scan);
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

}  // namespace sjisconv::kernels::scalar
