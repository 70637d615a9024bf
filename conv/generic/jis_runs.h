// JIS runs, written once for every vector set: 64 bytes at a time, the
// modes, the pairs and the escape sequences worked out on 64-bit masks
// (runmasks.h), the pairs converted by the set's byte arithmetic, and the
// escape sequences squeezed out by the set's squeeze. Included by each
// set's kernels.cpp (see copy_plain.h).
#ifndef VELLORAN_KERNEL_SET
#error "a set's kernels.cpp defines VELLORAN_KERNEL_SET before it includes this"
#endif

#include "conv/sjisconv.h"

namespace sjisconv::kernels::VELLORAN_KERNEL_SET {

VELLORAN_TARGET Progress JisRuns(const Byte* in, std::size_t len, std::size_t readable, Byte* out,
                                 std::size_t room, Modes& modes) {
    std::size_t r = 0, w = 0;
    while (r < len) {
        const Window win = LoadWindow(in + r, len - r, readable - r);
        const std::uint64_t plain = win.SignedGt(0x1F);  // 0x20-0x7F
        if (!modes.kanji && !modes.kana && plain == win.inLine) {
            // Plain bytes in ASCII pass as they are.
            StoreLanes(out + w, win.bytes, win.valid, RoomFrom(room, w));
            r += win.valid;
            w += win.valid;
            continue;
        }
        const JisPlan plan = PlanJis(win.InRange(0x21, 0x7E), plain, win.Eq(kEsc), win.Eq('$'),
                                     win.Eq('('), win.Eq('B'), modes.kanji, win.valid == 64);
        if (plan.take == 0) break;
        w += Squeeze(out + w, ConvertPairs(win, plan.leads, plan.trails), plan.keep,
                     RoomFrom(room, w));
        r += plan.take;
        modes.kanji = plan.kanji;
        if (plan.escaped) modes.kana = false;
        if (!plan.more) break;
    }
    return {r, w};
}

}  // namespace sjisconv::kernels::VELLORAN_KERNEL_SET
