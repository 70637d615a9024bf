// JIS runs, 64 bytes at a time: the modes, the pairs and the escape
// sequences worked out on 64-bit masks (runmasks.h), the pairs converted
// with byte arithmetic, and the bytes kept packed run by run.
#include "conv/avx2/simd.h"
#include "conv/sjisconv.h"

namespace sjisconv::kernels::avx2 {

VELLORAN_AVX2 Progress JisRuns(const Byte* in, std::size_t len, std::size_t readable, Byte* out,
                               std::size_t room, Modes& modes) {
    std::size_t r = 0, w = 0;
    while (r < len) {
        const Window win = LoadWindow(in + r, len - r, readable - r);
        if (!modes.kanji && !modes.kana &&
            Mask(win, Plain(win.lo), Plain(win.hi)) == LanesBelow(win.valid)) {
            // Plain bytes in ASCII pass as they are.
            StoreWindow(out + w, win.lo, win.hi, win.valid, room > w ? room - w : 0);
            r += win.valid;
            w += win.valid;
            continue;
        }
        const JisPlan plan = PlanJis(
            Mask(win, Within(win.lo, 0x21, 0x7E), Within(win.hi, 0x21, 0x7E)),
            Mask(win, Plain(win.lo), Plain(win.hi)),
            Mask(win, Equal(win.lo, kEsc), Equal(win.hi, kEsc)),
            Mask(win, Equal(win.lo, '$'), Equal(win.hi, '$')),
            Mask(win, Equal(win.lo, '('), Equal(win.hi, '(')),
            Mask(win, Equal(win.lo, 'B'), Equal(win.hi, 'B')), modes.kanji, win.valid == 64);
        if (plan.take == 0) break;
        if (plan.keep == LanesBelow(plan.take)) {
            // No escape sequence among the lanes taken: nothing to squeeze out.
            Block lo, hi;
            ConvertPairs(win, plan.leads, plan.trails, lo, hi);
            StoreWindow(out + w, lo, hi, plan.take, room > w ? room - w : 0);
            r += plan.take;
            w += plan.take;
            modes.kanji = plan.kanji;
            if (!plan.more) break;
            continue;
        }
        alignas(32) Byte lanes[64 + 16];
        {
            Block lo, hi;
            ConvertPairs(win, plan.leads, plan.trails, lo, hi);
            Store(lanes, lo);
            Store(lanes + kBlock, hi);
        }
        // The kept lanes, run by run, packed to the front.
        alignas(32) Byte packed[64 + 16] = {};
        unsigned count = 0;
        for (std::uint64_t keep = plan.keep; keep != 0;) {
            const auto at = static_cast<unsigned>(std::countr_zero(keep));
            const auto run = static_cast<unsigned>(std::countr_zero(~(keep >> at)));
            for (unsigned i = 0; i < run; i += 16) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(packed + count + i),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + at + i)));
            }
            count += run;
            keep &= ~(LanesBelow(run) << at);
        }
        StoreWindow(out + w, Load(packed), Load(packed + kBlock), count, room > w ? room - w : 0);
        r += plan.take;
        w += count;
        modes.kanji = plan.kanji;
        if (plan.escaped) modes.kana = false;
        if (!plan.more) break;
    }
    return {r, w};
}

}  // namespace sjisconv::kernels::avx2
