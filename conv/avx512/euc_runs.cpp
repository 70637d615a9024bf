// EUC-JP runs, 64 bytes at a time: the runs and their pairs worked out on
// 64-bit masks (runmasks.h), the pairs converted with byte arithmetic.
#include "conv/avx512/simd.h"

namespace sjisconv::kernels::avx512 {

VELLORAN_AVX512 EucProgress EucRuns(const Byte* in, std::size_t len, std::size_t readable,
                                    Byte* out, std::size_t /*room*/) {
    std::size_t done = 0;
    bool pairs = false;
    while (done < len) {
        const Window w = LoadWindow(in + done, len - done, readable - done);
        const std::uint64_t plain = Within(w, 0x20, 0x7F);
        if (plain == w.inLine) {  // nothing to pair: the window passes as it is
            StoreLanes(out + done, w.v, w.valid);
            done += w.valid;
            continue;
        }
        const EucPlan plan = PlanEuc(High(w), plain | Within(w, 0xA1, 0xFE), w.valid == 64);
        if (plan.take == 0) break;
        StoreLanes(out + done, ConvertPairs(w, plan.leads, plan.trails), plan.take);
        done += plan.take;
        pairs = pairs || plan.leads != 0;
        if (!plan.more) break;
    }
    return {done, pairs};
}

}  // namespace sjisconv::kernels::avx512
