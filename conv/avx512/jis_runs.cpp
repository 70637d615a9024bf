// JIS runs, 64 bytes at a time: the modes, the pairs and the escape
// sequences worked out on 64-bit masks (runmasks.h), the pairs converted
// with byte arithmetic, and the escape sequences squeezed out with one byte
// compress.
#include "conv/avx512/simd.h"
#include "conv/sjisconv.h"

namespace sjisconv::kernels::avx512 {

VELLORAN_AVX512 Progress JisRuns(const Byte* in, std::size_t len, std::size_t readable, Byte* out,
                                 std::size_t /*room*/, Modes& modes) {
    std::size_t r = 0, w = 0;
    while (r < len) {
        const Window win = LoadWindow(in + r, len - r, readable - r);
        if (!modes.kanji && !modes.kana && Within(win, 0x20, 0x7F) == win.inLine) {
            StoreLanes(out + w, win.v, win.valid);  // plain bytes in ASCII pass as they are
            r += win.valid;
            w += win.valid;
            continue;
        }
        const JisPlan plan = PlanJis(Within(win, 0x21, 0x7E), Within(win, 0x20, 0x7F),
                                     Equal(win, kEsc), Equal(win, '$'), Equal(win, '('),
                                     Equal(win, 'B'), modes.kanji, win.valid == 64);
        if (plan.take == 0) break;
        const Block converted = ConvertPairs(win, plan.leads, plan.trails);
        // The compress into a register: the form that stores is slow on
        // some processors.
        const auto count = static_cast<unsigned>(std::popcount(plan.keep));
        StoreLanes(out + w, _mm512_maskz_compress_epi8(plan.keep, converted), count);
        r += plan.take;
        w += count;
        modes.kanji = plan.kanji;
        if (plan.escaped) modes.kana = false;
        if (!plan.more) break;
    }
    return {r, w};
}

}  // namespace sjisconv::kernels::avx512
