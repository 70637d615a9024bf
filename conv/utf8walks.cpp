/*
 * Passes each of the three calls straight to the kernel set that kernels::Active() returns,
 * keeping no state and checking no argument here.
 */
#include "conv/utf8walks.h"

#include "conv/internal/kernels.h"

namespace sjisconv {

std::size_t FirstMaybeUtf8Line(const char* text, std::size_t len) {
    // Kernels read bytes, callers hold char; the cast changes only the pointer's type.
    return kernels::Active().firstMaybeUtf8Line(reinterpret_cast<const kernels::Byte*>(text), len);
}

std::size_t Cp932ToUtf8Blocks(const std::uint8_t* p, std::size_t n, std::uint8_t*& out,
                              const std::uint32_t* table) {
    // out goes on by reference, so the kernel advances the caller's own pointer.
    return kernels::Active().cp932ToUtf8(p, n, out, table);
}

Utf8LinesProgress Utf8ToCp932Blocks(const std::uint8_t* p, std::size_t n, std::uint8_t* out,
                                    bool lf, const std::uint16_t* codes) {
    return kernels::Active().utf8ToCp932(p, n, out, lf, codes);
}

}  // namespace sjisconv
