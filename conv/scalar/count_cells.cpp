// The scalar cell count, byte by byte over the rule's table of pairs: the
// reference for the vector sets, and the walk that finishes behind them.
#include "conv/internal/kernels.h"

namespace sjisconv::kernels::scalar {

CellCount CountCells(const Byte* in, std::size_t len, std::size_t readable, const CellRule& rule) {
    std::size_t i = 0;
    std::size_t doubles = 0;  // cells of two bytes
    while (i < len) {
        if (rule.firstBytes[in[i]] && i + 1 < readable) {
            const unsigned pair = unsigned{in[i]} << 8 | in[i + 1];
            if (rule.pairs[pair >> 6] >> (pair & 63) & 1) {
                ++doubles;
                i += 2;
                continue;
            }
        }
        ++i;
    }
    return {i, i - doubles};
}

}  // namespace sjisconv::kernels::scalar
