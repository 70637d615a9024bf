// EUC-JP runs, 64 bytes at a time: the runs and their pairs worked out on
// 64-bit masks (runmasks.h), the pairs converted with byte arithmetic.
#include "conv/sse2/simd.h"

namespace sjisconv::kernels::sse2 {

EucProgress EucRuns(const Byte* in, std::size_t len, std::size_t readable, Byte* out,
                    std::size_t room) {
    std::size_t done = 0;
    bool pairs = false;
    while (done < len) {
        const Window w = LoadWindow(in + done, len - done, readable - done);
        const std::uint64_t plain =
            Mask(w, [](Block v) { return Lanes(_mm_cmpgt_epi8(v, Splat(0x1F))); });
        if (plain == LanesBelow(w.valid)) {  // nothing to pair: the window passes as it is
            StoreWindow(out + done, w.v, w.valid, room > done ? room - done : 0);
            done += w.valid;
            continue;
        }
        const std::uint64_t high = Mask(w, Lanes);
        const std::uint64_t fits = Mask(w, [](Block v) {
            return Lanes(_mm_or_si128(Within(v, 0x20, 0x7F), Within(v, 0xA1, 0xFE)));
        });
        const EucPlan plan = PlanEuc(high, fits, w.valid == 64);
        if (plan.take == 0) break;
        Block converted[kBlocks];
        ConvertPairs(w, plan.leads, plan.trails, converted);
        StoreWindow(out + done, converted, plan.take, room > done ? room - done : 0);
        done += plan.take;
        pairs = pairs || plan.leads != 0;
        if (!plan.more) break;
    }
    return {done, pairs};
}

}  // namespace sjisconv::kernels::sse2
