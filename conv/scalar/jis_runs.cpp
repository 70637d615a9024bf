// JIS runs one byte or pair at a time, with the escape sequences between
// them.
#include "conv/internal/kernels.h"
#include "conv/sjisconv.h"

namespace sjisconv::kernels::scalar {

Progress JisRuns(const Byte* in, std::size_t len, std::size_t /*readable*/, Byte* out,
                 std::size_t /*room*/, Modes& modes) {
    std::size_t r = 0, w = 0;
    while (r < len) {
        const Byte c = in[r];
        if (c == kEsc && r + 2 < len && in[r + 2] == 'B' &&
            (in[r + 1] == '$' || in[r + 1] == '(')) {
            modes.kanji = in[r + 1] == '$';  // ESC $ B: kanji on; ESC ( B: off
            modes.kana = false;
            r += 3;
        } else if (modes.kanji) {
            if (r + 1 == len || !InRange(c, 0x21, 0x7E) || !InRange(in[r + 1], 0x21, 0x7E)) break;
            const Byte cell = in[r + 1];
            out[w] = SquareLead(c);
            out[w + 1] = SquareTrail(c, cell);
            r += 2;
            w += 2;
        } else if (!modes.kana && InRange(c, 0x20, 0x7F)) {
            out[w++] = c;
            r += 1;
        } else {
            break;
        }
    }
    return {r, w};
}

}  // namespace sjisconv::kernels::scalar
