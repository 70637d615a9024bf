// JIS runs, 64 bytes at a time: the modes, the pairs and the escape
// sequences worked out on 64-bit masks (runmasks.h), the pairs converted
// with byte arithmetic, and the bytes kept packed run by run.
#include "conv/sjisconv.h"
#include "conv/sse2/simd.h"

namespace sjisconv::kernels::sse2 {

Progress JisRuns(const Byte* in, std::size_t len, std::size_t readable, Byte* out, std::size_t room,
                 Modes& modes) {
    std::size_t r = 0, w = 0;
    while (r < len) {
        const Window win = LoadWindow(in + r, len - r, readable - r);
        const std::uint64_t plain =
            Mask(win, [](Block v) { return Lanes(_mm_cmpgt_epi8(v, Splat(0x1F))); });
        if (!modes.kanji && !modes.kana && plain == LanesBelow(win.valid)) {
            // Plain bytes in ASCII pass as they are.
            StoreWindow(out + w, win.v, win.valid, room > w ? room - w : 0);
            r += win.valid;
            w += win.valid;
            continue;
        }
        const JisPlan plan = PlanJis(
            Mask(win, [](Block v) { return Lanes(Within(v, 0x21, 0x7E)); }), plain,
            Mask(win, [](Block v) { return Lanes(Equal(v, kEsc)); }),
            Mask(win, [](Block v) { return Lanes(Equal(v, '$')); }),
            Mask(win, [](Block v) { return Lanes(Equal(v, '(')); }),
            Mask(win, [](Block v) { return Lanes(Equal(v, 'B')); }), modes.kanji, win.valid == 64);
        if (plan.take == 0) break;
        if (plan.keep == LanesBelow(plan.take)) {
            // No escape sequence among the lanes taken: nothing to squeeze out.
            Block converted[kBlocks];
            ConvertPairs(win, plan.leads, plan.trails, converted);
            StoreWindow(out + w, converted, plan.take, room > w ? room - w : 0);
            r += plan.take;
            w += plan.take;
            modes.kanji = plan.kanji;
            if (!plan.more) break;
            continue;
        }
        alignas(16) Byte lanes[64 + kBlock];
        {
            Block converted[kBlocks];
            ConvertPairs(win, plan.leads, plan.trails, converted);
            for (unsigned j = 0; j < kBlocks; ++j) Store(lanes + kBlock * j, converted[j]);
        }
        // The kept lanes, run by run, packed to the front.
        alignas(16) Byte packed[64 + kBlock] = {};
        unsigned count = 0;
        for (std::uint64_t keep = plan.keep; keep != 0;) {
            const auto at = static_cast<unsigned>(std::countr_zero(keep));
            const auto run = static_cast<unsigned>(std::countr_zero(~(keep >> at)));
            for (unsigned i = 0; i < run; i += kBlock)
                Store(packed + count + i, Load(lanes + at + i));
            count += run;
            keep &= ~(LanesBelow(run) << at);
        }
        Block result[kBlocks];
        for (unsigned j = 0; j < kBlocks; ++j) result[j] = Load(packed + kBlock * j);
        StoreWindow(out + w, result, count, room > w ? room - w : 0);
        r += plan.take;
        w += count;
        modes.kanji = plan.kanji;
        if (plan.escaped) modes.kana = false;
        if (!plan.more) break;
    }
    return {r, w};
}

}  // namespace sjisconv::kernels::sse2
