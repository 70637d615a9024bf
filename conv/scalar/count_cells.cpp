// The scalar cell count, byte by byte over the rule's table of pairs: the
// reference for the vector sets, and the walk that finishes behind them.
#include <algorithm>

#include "conv/internal/kernels.h"

namespace sjisconv::kernels::scalar {

CellCount CountCells(const Byte* in, std::size_t len, std::size_t readable, const CellRule& rule) {
    const bool* const first = rule.firstBytes;
    const std::uint64_t* const pairs = rule.pairs;
    std::size_t i = 0;
    std::size_t doubles = 0;  // cells of two bytes
    // While a byte follows; the last readable byte is a cell of its own.
    const std::size_t paired = std::min(len, readable - 1);
    while (i < paired) {
        const unsigned b = in[i];
        const unsigned pair = b << 8 | in[i + 1];
        if (first[b] && (pairs[pair >> 6] >> (pair & 63) & 1)) {
            ++doubles;
            i += 2;
        } else {
            ++i;
        }
    }
    if (i < len) ++i;
    return {i, i - doubles};
}

}  // namespace sjisconv::kernels::scalar
