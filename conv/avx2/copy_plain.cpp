// Plain ASCII copy, 64 bytes at a time.
#include "conv/avx2/simd.h"

namespace sjisconv::kernels::avx2 {

VELLORAN_AVX2 std::size_t CopyPlain(const Byte* in, std::size_t len, std::size_t readable,
                                    Byte* out, std::size_t room) {
    std::size_t done = 0;
    while (done < len) {
        const Window w = LoadWindow(in + done, len - done, readable - done);
        const std::uint64_t plain = Mask(w, Plain(w.lo), Plain(w.hi));
        // With 64 plain bytes ~plain is 0, whose countr_zero is 64; a smaller k ends the run
        // below.
        const auto k = static_cast<unsigned>(std::countr_zero(~plain));
        // The unsigned room - done would wrap around once done passed room, so 0 is given there.
        StoreWindow(out + done, w.lo, w.hi, k, room > done ? room - done : 0);
        done += k;
        if (k < 64) break;
    }
    return done;
}

}  // namespace sjisconv::kernels::avx2
