// CopyPlain, written once for every vector set: 64 bytes at a time.
// Like every header of this folder it is a body for the sets' kernels.cpp,
// included after the set's simd.h (its mask interface) with
// VELLORAN_KERNEL_SET naming the set's namespace and VELLORAN_TARGET its
// target attribute; so it has no include guard.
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
        StoreLanes(out + done, w.bytes, k, RoomFrom(room, done));
        done += k;
        if (k < 64) break;
    }
    return done;
}

}  // namespace sjisconv::kernels::VELLORAN_KERNEL_SET
