// Whole lines one at a time, the reference of the bulk road: each line's
// end and flags found by a plain loop, the line converted whole by the
// scalar run kernels (generic/whole_line.h).
#include "conv/internal/kernels.h"

#define VELLORAN_KERNEL_SET scalar
#define VELLORAN_TARGET
#include "conv/generic/whole_line.h"

namespace sjisconv::kernels::scalar {

LinesProgress ConvertLines(const Byte* in, std::size_t len, std::size_t readable, Byte* out,
                           std::size_t room, bool lf, LineState& state) {
    std::size_t r = 0, w = 0;
    bool eof = false;
    while (r < len) {
        LineFlags flags;
        std::size_t end = r;
        for (; end < len; ++end) {
            const Byte c = in[end];
            if (c == kCr || c == kLf || c == 0) break;
            if (c >= 0x80) {
                flags.high = true;
                if (c <= 0x9F && c != kSs2) flags.sjis = true;
            } else if (c == kEsc || c == kSo || c == kSi) {
                flags.controls = true;
            } else if (c == kEof) {
                flags.eof = true;
            }
        }
        if (end == len || in[end] == 0) break;  // cut by the text's end, or holding its 0
        std::size_t next = end + 1;
        if (in[end] == kCr) {
            if (next == len) break;  // its LF may come with more text
            if (in[next] == kLf) ++next;
        }
        if (room - w < end - r + 2) return {r, w, true, eof};
        const std::size_t n =
            TakeWholeLine(in + r, end - r, readable - r, out + w, room - w, lf, flags, state);
        if (n == kNone) break;
        eof = eof || flags.eof;
        w += n;
        r = next;
    }
    return {r, w, false, eof};
}

}  // namespace sjisconv::kernels::scalar
