#include "conv/cellcount.h"

#include "conv/internal/kernels.h"

namespace sjisconv {

bool AddGappedLead(CellRule& rule, std::uint8_t lead, const ByteRanges& gaps) {
    const unsigned k = rule.gappedCount;
    if (k == CellRule::kMaxGapped || lead < 0x80) return false;
    rule.gapped[k] = {lead, gaps};
    const auto bit = static_cast<std::uint8_t>(1u << (k % 8));
    rule.gapLeads[k / 8][lead - 0x80] |= bit;
    for (unsigned b = 0; b < 256; ++b) {
        if (gaps.Holds(static_cast<std::uint8_t>(b))) rule.gapTrails[k / 8][b] |= bit;
    }
    ++rule.gappedCount;
    return true;
}

CellCount CountCells(const std::uint8_t* p, std::size_t n, std::size_t readable,
                     const CellRule& rule) {
    const CellCount blocks = kernels::Active().countCells(p, n, readable, rule);
    if (blocks.read >= n) return blocks;
    const CellCount rest =
        kernels::scalar::CountCells(p + blocks.read, n - blocks.read, readable - blocks.read, rule);
    return {blocks.read + rest.read, blocks.cells + rest.cells};
}

}  // namespace sjisconv
