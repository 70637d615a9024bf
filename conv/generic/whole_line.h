// One whole line taken by the set's run kernels, where they take all of it:
// the line-at-a-time step of ConvertLines, written once for every set. The
// scalar reference (scalar/convert_lines.cpp) takes every line so; the
// vector sets' line road (convert_lines.h) takes so the lines whose bytes
// the masks have shown, and gives any that it leaves to ConvertLine.
// Included with VELLORAN_KERNEL_SET (and VELLORAN_TARGET) defined, by each
// set's kernels.cpp and by the scalar set.
#ifndef VELLORAN_KERNEL_SET
#error "a set's kernels.cpp defines VELLORAN_KERNEL_SET before it includes this"
#endif

#include <cstring>

#include "conv/internal/kernels.h"
#include "conv/sjisconv.h"

namespace sjisconv::kernels::VELLORAN_KERNEL_SET {

// What a scan found among a line's bytes.
struct LineFlags {
    bool sjis = false;      // a byte in 0x80-0x9F other than SS2
    bool eof = false;       // a 0x1A
    bool high = false;      // a byte of 0x80 or above
    bool controls = false;  // an ESC, SO or SI
};

// Copies the line in[0, len) to out: in blocks of 64 bytes where in[0,
// readable) and out[0, room) hold the last block whole (a short line is
// then one fixed-size copy), else byte for byte.
inline void CopyLine(const Byte* in, std::size_t len, std::size_t readable, Byte* out,
                     std::size_t room) {
    constexpr std::size_t kBlock = 64;
    if (readable < len + kBlock || room < len + kBlock) {
        std::memcpy(out, in, len);
        return;
    }
    for (std::size_t i = 0; i < len; i += kBlock) std::memcpy(out + i, in + i, kBlock);
}

// Converts the line in[0, len) (no CR, LF or 0 in it), whose bytes gave
// flags, and writes the result and the line break (CR LF, or LF when lf is
// set) to out, which has room for len + 2 bytes at least; returns how many
// it wrote. Returns kNone, with state untouched, for a line that the run
// kernels do not take whole: the line road's.
//  - A Shift_JIS byte and no 0x1A: ClassifyLine decides Shift_JIS, and the
//    line passes as it is.
//  - Other high bytes: EUC-JP if the EUC-JP runs take the line whole (then
//    each high byte has its partner, none is SS2 or SS3, and there is no
//    0x1A before one, which would end the classifier's part; EUC-JP holds
//    the line, so the rule for Shift_JIS that reads as EUC-JP leaves it so).
//  - No high byte: JIS, walked by the JIS runs; with both modes off and no
//    ESC, SO or SI every byte passes as it is.
VELLORAN_TARGET inline std::size_t TakeWholeLine(const Byte* in, std::size_t len,
                                                 std::size_t readable, Byte* out,
                                                 std::size_t room, bool lf,
                                                 const LineFlags& flags, LineState& state) {
    std::size_t n = len;
    std::int32_t code = state.code;  // an empty line leaves it
    if (len == 0) {
    } else if (flags.sjis && !flags.eof) {
        CopyLine(in, len, readable, out, room);
        code = kCodeSjis;
    } else if (flags.high) {
        if (state.kana) return kNone;
        if (EucRuns(in, len, readable, out, room).done != len) return kNone;
        code = kCodeEuc;
    } else {
        if (state.kana && !state.kanji) return kNone;
        if (!state.kanji && !flags.controls) {
            CopyLine(in, len, readable, out, room);
        } else {
            Modes modes{state.kanji, state.kana};
            const Progress done = JisRuns(in, len, readable, out, room, modes);
            if (done.read != len) return kNone;
            n = done.written;
            state.kanji = modes.kanji;
            state.kana = modes.kana;
        }
        code = kCodeJis;
    }
    state.code = code;
    if (!lf) out[n++] = kCr;
    out[n++] = kLf;
    return n;
}

}  // namespace sjisconv::kernels::VELLORAN_KERNEL_SET
