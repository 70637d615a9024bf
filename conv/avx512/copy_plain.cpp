// Plain ASCII copy, 64 bytes at a time.
#include "conv/avx512/simd.h"

namespace sjisconv::kernels::avx512 {

VELLORAN_AVX512 std::size_t CopyPlain(const Byte* in, std::size_t len, std::size_t readable,
                                      Byte* out, std::size_t /*room*/) {
    std::size_t done = 0;
    while (done < len) {
        const Window w = LoadWindow(in + done, len - done, readable - done);
        const std::uint64_t plain = Within(w, 0x20, 0x7F);
        // Lanes past the line are clear in plain, so k is at most w.valid; 64 plain bytes give 64.
        const auto k = static_cast<unsigned>(std::countr_zero(~plain));
        StoreLanes(out + done, w.v, k);
        done += k;
        // A shorter run met either another byte or the line's end.
        if (k < 64) break;
    }
    return done;
}

}  // namespace sjisconv::kernels::avx512
