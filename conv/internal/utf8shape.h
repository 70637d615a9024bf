// The UTF-8 line scan's walk over 64-byte blocks of masks, shared by the
// scalar set and the vector sets (conv/generic/utf8_shape.h), which differ
// only in how they build a block's masks.
#pragma once

#ifndef VELLORAN_CONV_INTERNAL
#error "conv/internal/ is private to the conversion unit and its tests (velloran::conv_internal)"
#endif

#include <bit>
#include <cstddef>
#include <cstdint>

namespace sjisconv::kernels {

// One bit a byte, for up to 64 bytes.
struct Utf8Block {
    std::uint64_t high = 0;    // 0x80 and above
    std::uint64_t lead = 0;    // 0xC0 and above: a lead byte, of two bytes or more
    std::uint64_t lead3 = 0;   // 0xE0 and above: of three or more
    std::uint64_t lead4 = 0;   // 0xF0 and above: of four
    std::uint64_t breaks = 0;  // CR and LF
};

// The blocks of a text in order, each checked for bytes out of UTF-8's
// shape and cut at its breaks into lines.
class Utf8LineWalk {
public:
    // Takes the block at offset base, of which the bits in valid are bytes
    // of the text; true when a line that holds a high byte and no byte out
    // of shape has ended in it (its start: Found()).
    bool Take(const Utf8Block& b, std::size_t base, std::uint64_t valid) {
        // A byte must be a continuation byte when a lead byte one, two or
        // three places before announces it, unless a break stands between:
        // a line's shape is its own. Out of shape: a byte that must be one
        // and is not, or one that is and need not be. A sequence that a
        // break cuts is out of shape at the break, in its own line.
        const std::uint64_t after1 = b.breaks << 1 | prev_.breaks >> 63;
        const std::uint64_t after2 = b.breaks << 2 | prev_.breaks >> 62;
        std::uint64_t must = b.lead << 1 | prev_.lead >> 63;
        must |= (b.lead3 << 2 | prev_.lead3 >> 62) & ~after1;
        must |= (b.lead4 << 3 | prev_.lead4 >> 61) & ~(after1 | after2);
        const std::uint64_t bad = (must ^ (b.high & ~b.lead)) & valid;
        prev_ = b;

        // Each high byte and each byte out of shape marks the bytes after it
        // up to its line's break, the break too; a line that goes on from
        // the block before marks from the block's first byte.
        const std::uint64_t breaks = b.breaks & valid;
        const std::uint64_t sawHigh = UpToBreak((b.high & valid) | std::uint64_t{high_}, breaks);
        const std::uint64_t sawBad = UpToBreak(bad | std::uint64_t{bad_}, breaks);
        const std::uint64_t found = breaks & sawHigh & ~sawBad;
        if (found != 0) {
            // The line ends at the first such break; it starts behind the
            // break before it, or where the line from the block before did.
            const std::uint64_t before = breaks & ((found & -found) - 1);
            if (before != 0) start_ = base + 64 - static_cast<unsigned>(std::countl_zero(before));
            return true;
        }
        if (breaks != 0) start_ = base + 64 - static_cast<unsigned>(std::countl_zero(breaks));
        // The line open at the block's end, unless its last byte is a break.
        const bool open = (breaks >> 63) == 0;
        high_ = open && (sawHigh >> 63) != 0;
        bad_ = open && (sawBad >> 63) != 0;
        return false;
    }
    // Whether the line behind the last break, cut by the text's end, is one.
    bool LastLine() const { return high_ && !bad_; }
    std::size_t Found() const { return start_; }

private:
    // The bits of from, each carried up to the next bit of breaks (that bit
    // too), or to the top: adding the bits that are no break to the runs of
    // non-break bits clears each run from its first such bit on and sets
    // the break above it; the change is the span.
    static std::uint64_t UpToBreak(std::uint64_t from, std::uint64_t breaks) {
        const std::uint64_t open = ~breaks;
        return (open ^ (open + (from & open))) | from;
    }

    Utf8Block prev_;
    std::size_t start_ = 0;  // where the current line starts
    bool high_ = false;      // the current line holds a high byte so far
    bool bad_ = false;       // and a byte out of shape
};

// FirstMaybeUtf8Line over the blocks that scan(at, count) gives for the
// count <= 64 bytes from offset at; inlined into each set's kernel, so that
// its block scan is inlined too.
template <typename ScanBlock>
[[gnu::always_inline]] inline std::size_t FirstUtf8ShapedLine(std::size_t n, ScanBlock scan) {
    Utf8LineWalk walk;
    for (std::size_t at = 0; at < n; at += 64) {
        const std::size_t count = n - at < 64 ? n - at : 64;
        const std::uint64_t valid =
            count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
        if (walk.Take(scan(at, count), at, valid)) return walk.Found();
    }
    return walk.LastLine() ? walk.Found() : n;
}

}  // namespace sjisconv::kernels
