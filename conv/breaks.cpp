#include "conv/breaks.h"

#include "conv/internal/kernels.h"

namespace sjisconv {

std::size_t FindBreakBytes(const char* text, std::size_t len, std::uint32_t* at) {
    return kernels::Active().findBreaks(reinterpret_cast<const kernels::Byte*>(text), len, at);
}

std::size_t FindLineFeeds(const char* text, std::size_t len, std::uint32_t* at) {
    return kernels::Active().findLineFeeds(reinterpret_cast<const kernels::Byte*>(text), len, at);
}

LineEnd FindLineEnd(const char* p, const char* end) {
    const kernels::LineStop found = kernels::Active().findLineEnd(
        reinterpret_cast<const kernels::Byte*>(p), static_cast<std::size_t>(end - p));
    return {p + found.stop, found.plain};
}

}  // namespace sjisconv
