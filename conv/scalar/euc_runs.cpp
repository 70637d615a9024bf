// EUC-JP runs one byte or pair at a time. Taking pairs greedily from a byte
// that is no trail byte pairs every run of high bytes from its start.
#include "conv/internal/kernels.h"

namespace sjisconv::kernels::scalar {

EucProgress EucRuns(const Byte* in, std::size_t len, std::size_t /*readable*/, Byte* out,
                    std::size_t /*room*/) {
    std::size_t i = 0;
    bool pairs = false;
    while (i < len) {
        const Byte c = in[i];
        if (InRange(c, 0x20, 0x7F)) {
            out[i] = c;
            i += 1;
        } else if (InRange(c, 0xA1, 0xFE) && i + 1 < len && InRange(in[i + 1], 0xA1, 0xFE)) {
            const Byte row = c & 0x7F;
            const Byte cell = in[i + 1] & 0x7F;  // read before the lead lands on it in place
            out[i] = SquareLead(row);
            out[i + 1] = SquareTrail(row, cell);
            i += 2;
            pairs = true;
        } else {
            break;
        }
    }
    return {i, pairs};
}

}  // namespace sjisconv::kernels::scalar
