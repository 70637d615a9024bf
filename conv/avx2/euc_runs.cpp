// EUC-JP runs, 64 bytes at a time: the runs and their pairs worked out on
// 64-bit masks (runmasks.h), the pairs converted with byte arithmetic.
#include "conv/avx2/simd.h"

namespace sjisconv::kernels::avx2 {

namespace {

VELLORAN_AVX2 Block Fits(Block v) {
    return _mm256_or_si256(Within(v, 0x20, 0x7F), Within(v, 0xA1, 0xFE));
}

}  // namespace

VELLORAN_AVX2 EucProgress EucRuns(const Byte* in, std::size_t len, std::size_t readable, Byte* out,
                                  std::size_t room) {
    std::size_t done = 0;
    bool pairs = false;
    while (done < len) {
        const Window w = LoadWindow(in + done, len - done, readable - done);
        if (Mask(w, Plain(w.lo), Plain(w.hi)) == LanesBelow(w.valid)) {
            // Nothing to pair: the window passes as it is.
            StoreWindow(out + done, w.lo, w.hi, w.valid, room > done ? room - done : 0);
            done += w.valid;
            continue;
        }
        const EucPlan plan =
            PlanEuc(Mask(w, w.lo, w.hi), Mask(w, Fits(w.lo), Fits(w.hi)), w.valid == 64);
        if (plan.take == 0) break;
        Block lo, hi;
        ConvertPairs(w, plan.leads, plan.trails, lo, hi);
        StoreWindow(out + done, lo, hi, plan.take, room > done ? room - done : 0);
        done += plan.take;
        pairs = pairs || plan.leads != 0;
        if (!plan.more) break;
    }
    return {done, pairs};
}

}  // namespace sjisconv::kernels::avx2
