#include "conv/breaks.h"

#include "conv/internal/kernels.h"

namespace sjisconv {

std::size_t FindBreakBytes(const char* text, std::size_t len, std::uint32_t* at) {
    return kernels::Active().findBreaks(reinterpret_cast<const kernels::Byte*>(text), len, at);
}

}  // namespace sjisconv
