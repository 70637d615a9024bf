// FirstMaybeUtf8Line, written once for every vector set: each 64-byte
// window's masks by the set's compares, the walk of conv/internal/
// utf8shape.h over them. Included by each set's kernels.cpp (see
// copy_plain.h).
#ifndef VELLORAN_KERNEL_SET
#error "a set's kernels.cpp defines VELLORAN_KERNEL_SET before it includes this"
#endif

#include "conv/internal/utf8shape.h"
#include "conv/sjisconv.h"

namespace sjisconv::kernels::VELLORAN_KERNEL_SET {

// The masks of the window of count bytes at offset at.
struct Utf8BlockScan {
    const Byte* in;
    std::size_t len;

    VELLORAN_TARGET Utf8Block operator()(std::size_t at, std::size_t /*count*/) const {
        const Window w = LoadWindow(in + at, len - at, len - at);
        // As signed bytes 0xC0-0xFF are -64..-1, above -65 as ASCII is: the
        // high lanes among them are the lead bytes.
        const std::uint64_t high = w.High();
        return Utf8Block{.high = high,
                         .lead = w.SignedGt(-65) & high,
                         .lead3 = w.SignedGt(-33) & high,
                         .lead4 = w.SignedGt(-17) & high,
                         .breaks = w.EqAny(kCr, kLf)};
    }
};

VELLORAN_TARGET std::size_t FirstMaybeUtf8Line(const Byte* in, std::size_t len) {
    return FirstUtf8ShapedLine(len, Utf8BlockScan{in, len});
}

}  // namespace sjisconv::kernels::VELLORAN_KERNEL_SET
