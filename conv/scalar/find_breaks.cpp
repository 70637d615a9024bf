// The scalar FindBreaks and FindLineFeeds: byte by byte, the reference for
// the vector sets.
#include "conv/internal/kernels.h"
#include "conv/sjisconv.h"

namespace sjisconv::kernels::scalar {

std::size_t FindBreaks(const Byte* in, std::size_t len, std::uint32_t* at) {
    std::size_t found = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (in[i] == 0 || in[i] == kCr || in[i] == kLf) at[found++] = static_cast<std::uint32_t>(i);
    }
    return found;
}

std::size_t FindLineFeeds(const Byte* in, std::size_t len, std::uint32_t* at) {
    std::size_t found = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (in[i] == kLf) at[found++] = static_cast<std::uint32_t>(i);
    }
    return found;
}

}  // namespace sjisconv::kernels::scalar
