// Plain ASCII copy, one byte at a time.
#include "conv/internal/kernels.h"

namespace sjisconv::kernels::scalar {

std::size_t CopyPlain(const Byte* in, std::size_t len, std::size_t /*readable*/, Byte* out,
                      std::size_t /*room*/) {
    std::size_t i = 0;
    for (; i < len && InRange(in[i], 0x20, 0x7F); ++i) out[i] = in[i];
    return i;
}

}  // namespace sjisconv::kernels::scalar
