// The cell count's PairFinder (count_cells.h) by a rule's ranges alone
// (CellRule), for the sets without byte look-ups of 256 entries (SSE2,
// AVX2): written once over the set's blocks (Block, kBlock, kBlocks,
// BlockOf, Lanes from its simd.h) as the compiler's vectors of signed
// bytes. Included by those sets' kernels.cpp before count_cells.h.
#ifndef VELLORAN_KERNEL_SET
#error "a set's kernels.cpp defines VELLORAN_KERNEL_SET before it includes this"
#endif

namespace sjisconv::kernels::VELLORAN_KERNEL_SET {

// A block as signed bytes; a compare gives -1 in a lane where it holds.
// As unsigned bytes, for arithmetic that wraps.
using Signed = signed char __attribute__((vector_size(kBlock)));
using Unsigned = unsigned char __attribute__((vector_size(kBlock)));
// The same bits as the other type (vector casts).
VELLORAN_TARGET inline Signed AsSigned(Block v) { return (Signed)v; }
VELLORAN_TARGET inline Block AsBlock(Signed v) { return (Block)v; }

// A set of byte ranges spread over blocks once, for the compares of many
// windows. A byte v lies in lo..hi when v - lo, as an unsigned byte, is at
// most hi - lo: both less 0x80, one signed compare.
class RangeBlocks {
public:
    RangeBlocks() = default;
    VELLORAN_TARGET explicit RangeBlocks(const ByteRanges& r) : count_(r.count) {
        for (unsigned k = 0; k < count_; ++k) {
            bias_[k] = Unsigned{} + static_cast<unsigned char>(r.lo[k] + 0x80);
            limit_[k] = Signed{} + static_cast<signed char>(r.hi[k] - r.lo[k] - 0x80);
        }
    }
    // The lanes of v in none of the ranges.
    VELLORAN_TARGET Signed Outside(Signed v) const {
        Signed out = ~Signed{};
        for (unsigned k = 0; k < count_; ++k) out &= (Signed)((Unsigned)v - bias_[k]) > limit_[k];
        return out;
    }

private:
    unsigned count_ = 0;
    Unsigned bias_[ByteRanges::kMax];
    Signed limit_[ByteRanges::kMax];
};

// The pairs of a whole window: the lanes whose byte is a lead and whose
// next byte (the byte on the same lane of the whole window one byte on) a
// trail, but for a lead with gaps that the window holds, the lanes whose
// next byte lies in them. The compares of each block are joined before
// their top bits are gathered.
class PairFinder {
public:
    VELLORAN_TARGET explicit PairFinder(const CellRule& rule)
        : leads_(rule.leads), trails_(rule.trails), gapped_(rule.gappedCount) {
        for (unsigned k = 0; k < gapped_; ++k) {
            lead_[k] = Signed{} + static_cast<signed char>(rule.gapped[k].lead);
            gaps_[k] = RangeBlocks(rule.gapped[k].gaps);
        }
    }

    VELLORAN_TARGET std::uint64_t Pairs(const Window& w, const Window& next) const {
        Signed here[kBlocks];
        Signed ahead[kBlocks];
        Signed none[kBlocks];  // the lanes that begin no pair
        for (unsigned j = 0; j < kBlocks; ++j) {
            here[j] = AsSigned(BlockOf(w.bytes, j));
            ahead[j] = AsSigned(BlockOf(next.bytes, j));
            none[j] = leads_.Outside(here[j]) | trails_.Outside(ahead[j]);
        }
        for (unsigned k = 0; k < gapped_; ++k) {
            Signed lanes[kBlocks];
            Signed any{};
            for (unsigned j = 0; j < kBlocks; ++j) {
                lanes[j] = here[j] == lead_[k];
                any |= lanes[j];
            }
            if (Lanes(AsBlock(any)) == 0) continue;
            for (unsigned j = 0; j < kBlocks; ++j)
                none[j] |= lanes[j] & ~gaps_[k].Outside(ahead[j]);
        }
        std::uint64_t m = 0;
        for (unsigned j = 0; j < kBlocks; ++j)
            m |= std::uint64_t{Lanes(AsBlock(none[j]))} << (kBlock * j);
        return ~m;
    }

private:
    RangeBlocks leads_;
    RangeBlocks trails_;
    unsigned gapped_;
    Signed lead_[CellRule::kMaxGapped];
    RangeBlocks gaps_[CellRule::kMaxGapped];
};

}  // namespace sjisconv::kernels::VELLORAN_KERNEL_SET
