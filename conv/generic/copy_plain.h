// CopyPlain, written once for every vector set: 64 bytes at a time.
// Like every header of this folder it is a body for the sets' kernels.cpp,
// included after the set's simd.h (its mask interface) with
// VELLORAN_KERNEL_SET naming the set's namespace and VELLORAN_TARGET its
// target attribute; so it has no include guard.
//
// What a set's simd.h offers the algorithms:
//   LoadWindow(in, len, readable)   the 64 bytes from in as a Window w, of
//                                   which w.valid are the line's (lanes
//                                   w.inLine)
//   w.Eq(b), w.EqAny(b...), w.InRange(lo, hi), w.SignedGt(b), w.High()
//                                   64-bit lane masks, within w.inLine
//   StoreLanes(out, bytes, n, room) the first n lanes to out
//   Squeeze(out, bytes, keep, room) the lanes of keep, packed together, to
//                                   out; returns how many
//   Compress(bytes, keep)           the lanes of keep, packed together at
//                                   the front
//   StoreSpan(out, bytes, from, to, room)
//                                   lanes [from, to) to out
//   ConvertPairs(w, leads, trails)  the window with the pairs' lanes in
//                                   Shift_JIS
//   PairFinder(rule).Pairs(w, next) the lanes of w that begin a pair of the
//                                   cell count's rule, next being the window
//                                   one byte on (AVX-512's own, the others'
//                                   from pair_ranges.h)
// where out[0, room) may be overwritten with anything.
#ifndef VELLORAN_KERNEL_SET
#error "a set's kernels.cpp defines VELLORAN_KERNEL_SET before it includes this"
#endif

namespace sjisconv::kernels::VELLORAN_KERNEL_SET {

VELLORAN_TARGET std::size_t CopyPlain(const Byte* in, std::size_t len, std::size_t readable,
                                      Byte* out, std::size_t room) {
    std::size_t done = 0;
    while (done < len) {
        const Window w = LoadWindow(in + done, len - done, readable - done);
        // 0x20-0x7F: a signed comparison leaves out the high bytes.
        const auto k = static_cast<unsigned>(std::countr_one(w.SignedGt(0x1F)));
        // In place the bytes are where they go already; a store would only
        // hold up the loads of them that follow.
        if (out != in) StoreLanes(out + done, w.bytes, k, RoomFrom(room, done));
        done += k;
        if (k < 64) break;
    }
    return done;
}

}  // namespace sjisconv::kernels::VELLORAN_KERNEL_SET
