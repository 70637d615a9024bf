// EUC-JP runs, written once for every vector set: 64 bytes at a time, the
// runs and their pairs worked out on 64-bit masks (runmasks.h), the pairs
// converted by the set's byte arithmetic. Included by each set's
// kernels.cpp (see copy_plain.h).
#ifndef VELLORAN_KERNEL_SET
#error "a set's kernels.cpp defines VELLORAN_KERNEL_SET before it includes this"
#endif

namespace sjisconv::kernels::VELLORAN_KERNEL_SET {

VELLORAN_TARGET EucProgress EucRuns(const Byte* in, std::size_t len, std::size_t readable,
                                    Byte* out, std::size_t room) {
    std::size_t done = 0;
    bool pairs = false;
    while (done < len) {
        const Window w = LoadWindow(in + done, len - done, readable - done);
        const std::uint64_t plain = w.SignedGt(0x1F);  // 0x20-0x7F
        if (plain == w.inLine) {  // nothing to pair: the window passes as it is
            StoreLanes(out + done, w.bytes, w.valid, RoomFrom(room, done));
            done += w.valid;
            continue;
        }
        const EucPlan plan = PlanEuc(w.High(), plain | w.InRange(0xA1, 0xFE), w.valid == 64);
        if (plan.take == 0) break;
        StoreLanes(out + done, ConvertPairs(w, plan.leads, plan.trails), plan.take,
                   RoomFrom(room, done));
        done += plan.take;
        pairs = pairs || plan.leads != 0;
        if (!plan.more) break;
    }
    return {done, pairs};
}

}  // namespace sjisconv::kernels::VELLORAN_KERNEL_SET
