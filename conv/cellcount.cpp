#include "conv/cellcount.h"

#include "conv/internal/kernels.h"

namespace sjisconv {

CellCount CountCells(const std::uint8_t* p, std::size_t n, std::size_t readable,
                     const CellRule& rule) {
    const CellCount blocks = kernels::Active().countCells(p, n, readable, rule);
    if (blocks.read >= n) return blocks;
    const CellCount rest =
        kernels::scalar::CountCells(p + blocks.read, n - blocks.read, readable - blocks.read, rule);
    return {blocks.read + rest.read, blocks.cells + rest.cells};
}

}  // namespace sjisconv
