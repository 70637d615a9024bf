// The scalar break scan and UTF-8 line scan, byte by byte: the reference
// for the vector sets; and the UTF-8 walks' block steps, which the scalar
// set has not got (its callers' scalar walks do all).
#include "conv/internal/kernels.h"
#include "conv/internal/utf8shape.h"
#include "conv/sjisconv.h"

namespace sjisconv::kernels::scalar {

LineStop FindLineEnd(const Byte* in, std::size_t len) {
    LineStop end{0, true};
    for (; end.stop < len; ++end.stop) {
        const Byte c = in[end.stop];
        if (c == 0 || c == kCr || c == kLf) break;
        end.plain = end.plain && InRange(c, 0x20, 0x7F);
    }
    return end;
}

std::size_t FirstMaybeUtf8Line(const Byte* in, std::size_t len) {
    return FirstUtf8ShapedLine(len, [in](std::size_t at, std::size_t count) {
        Utf8Block b;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t bit = std::uint64_t{1} << i;
            const Byte c = in[at + i];
            if (c >= 0x80) b.high |= bit;
            if (c >= 0xC0) b.lead |= bit;
            if (c >= 0xE0) b.lead3 |= bit;
            if (c >= 0xF0) b.lead4 |= bit;
            if (c == kCr || c == kLf) b.breaks |= bit;
        }
        return b;
    });
}

std::size_t NoCp932ToUtf8(const Byte*, std::size_t, Byte*&, const std::uint32_t*) { return 0; }

Utf8Lines NoUtf8ToCp932(const Byte*, std::size_t, Byte*, bool, const std::uint16_t*) { return {}; }

}  // namespace sjisconv::kernels::scalar
