// The conversion kernels: one small function per job, one set per
// instruction set, chosen once at run time. The scalar set (scalar/) walks
// byte by byte and is the reference; the vector sets (sse2/, avx2/,
// avx512/) are the algorithms of generic/, each written once, over each
// set's mask interface (simd.h).
//
// A kernel converts what it can from the start of its input, in whole blocks
// where it can, and returns how far it got; the driver (fastconv.cpp) hands
// the byte it stopped at to the scalar step and calls it again behind it.
// Every kernel takes
//   in, len     the bytes it may convert, in[0, len);
//   readable    in[0, readable) may be loaded, readable >= len: the bytes
//               from len on are padding of any value and count for nothing;
//   out, room   where the result goes, out[0, room) being free to overwrite
//               with anything. out lies apart from the input, or in the same
//               buffer at or before in (in place): then room <= in - out, and
//               the kernel writes no result byte before it has read the
//               input bytes that the byte lands on.
#pragma once

#ifndef VELLORAN_CONV_INTERNAL
#error "conv/internal/ is private to the conversion unit and its tests (velloran::conv_internal)"
#endif

#include <cstddef>
#include <cstdint>

#include "conv/cellcount.h"
#include "conv/utf8walks.h"

namespace sjisconv::kernels {

using Byte = std::uint8_t;

inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// What a classify kernel found in line[0, done).
struct Scan {
    std::size_t done = 0;         // bytes looked at
    std::size_t lastSs2 = kNone;  // position of the last SS2 met
    bool stopped = false;         // line[done] is a 0, 0x1A, CR or LF: the scanned part ends there
    bool sjis = false;            // met a byte in 0x80-0x9F other than SS2: Shift_JIS for good
    bool high = false;            // met a byte of 0x80 or above
    bool notEuc = false;          // unless sjis: line[0, done) cannot be EUC-JP (FitsEuc)
};

// How far a run kernel got in its input and its output.
struct Progress {
    std::size_t read;
    std::size_t written;
};

// How far an EUC-JP run kernel got (it writes as many bytes as it reads),
// and whether it converted a pair on the way.
struct EucProgress {
    std::size_t done;
    bool pairs;
};

// The JIS shift state as a JIS run kernel takes and leaves it.
struct Modes {
    bool kanji;
    bool kana;
};

// The unit's state as a whole-line kernel takes and leaves it: the modes
// and the code of the last non-empty line taken.
struct LineState {
    bool kanji;
    bool kana;
    std::int32_t code;
};

// How far a whole-line kernel got; full: it stopped only for want of room;
// eof: a line taken may hold a 0x1A (set for every one that does).
struct LinesProgress {
    std::size_t read;
    std::size_t written;
    bool full;
    bool eof;
};

using Utf8Lines = Utf8LinesProgress;

// Where a break scan stopped: at the first CR, LF or 0, or at the end;
// plain: every byte before it lies in 0x20-0x7F.
struct LineStop {
    std::size_t stop;
    bool plain;
};

// One instruction set's kernels.
struct KernelTable {
    // Copies the bytes 0x20-0x7F that start the input; returns how many. With
    // both modes off they pass unchanged whatever the line's code. In place
    // (out == in) it writes nothing.
    std::size_t (*copyPlain)(const Byte* in, std::size_t len, std::size_t readable, Byte* out,
                             std::size_t room);
    // ClassifyLine's scan of the line: stops at the end of the scanned part
    // or at the first byte that decides Shift_JIS, and reads the bytes
    // before as EUC-JP on the way; the scalar FinishClassify decides from
    // what it found.
    Scan (*scanLine)(const Byte* line, std::size_t len, std::size_t readable);
    // FitsSjis for line[0, len).
    bool (*fitsSjis)(const Byte* line, std::size_t len, std::size_t readable);
    // EUC-JP with katakana mode off: bytes 0x20-0x7F pass as they are, and
    // bytes 0xA1-0xFE pair up from the start of each run of them into
    // Shift_JIS pairs. Stops at any other byte and at a lead byte whose
    // partner it has not got.
    EucProgress (*eucRuns)(const Byte* in, std::size_t len, std::size_t readable, Byte* out,
                           std::size_t room);
    // JIS with kanji mode on or katakana mode off: kanji pairs (both bytes
    // in 0x21-0x7E), plain bytes 0x20-0x7F with both modes off, and the
    // sequences ESC $ B and ESC ( B between them, which are dropped and set
    // the modes. Stops at any other byte.
    Progress (*jisRuns)(const Byte* in, std::size_t len, std::size_t readable, Byte* out,
                        std::size_t room, Modes& modes);
    // ConvertLines (sjisconv.h): whole lines, each followed by CR LF, or LF
    // when lf is set; state is the state before the first line and is left
    // as the lines taken leave it.
    LinesProgress (*convertLines)(const Byte* in, std::size_t len, std::size_t readable, Byte* out,
                                  std::size_t room, bool lf, LineState& state);
    // The offsets of the bytes that end lines or the text (CR, LF and 0) in
    // in[0, len), in order, to at, which has room for len + 4 of them (what
    // lies behind those found may be overwritten); returns how many. len is
    // below 2^32.
    std::size_t (*findBreaks)(const Byte* in, std::size_t len, std::uint32_t* at);
    // The same for the LFs alone.
    std::size_t (*findLineFeeds)(const Byte* in, std::size_t len, std::uint32_t* at);
    // The first CR, LF or 0 in in[0, len) (len when none), and whether the
    // bytes before it are plain (FindLineEnd, breaks.h).
    LineStop (*findLineEnd)(const Byte* in, std::size_t len);
    // Where the first line of in[0, len) starts that holds a high byte and
    // has the shape of UTF-8 (FirstMaybeUtf8Line, utf8walks.h).
    std::size_t (*firstMaybeUtf8Line)(const Byte* in, std::size_t len);
    // The block step of code page 932 -> UTF-8 (Cp932ToUtf8Blocks,
    // utf8walks.h); a set without one takes nothing.
    std::size_t (*cp932ToUtf8)(const Byte* in, std::size_t len, Byte*& out,
                               const std::uint32_t* table);
    // The block step of UTF-8 lines -> code page 932 (Utf8ToCp932Blocks,
    // utf8walks.h); a set without one takes nothing.
    Utf8Lines (*utf8ToCp932)(const Byte* in, std::size_t len, Byte* out, bool lf,
                             const std::uint16_t* codes);
    // The cells of in[0, len) by rule (CountCells, cellcount.h); in[len,
    // readable) may be read. The scalar set walks them all, a vector set
    // whole windows of 64 bytes with a byte readable behind each, leaving
    // the rest to the scalar walk.
    CellCount (*countCells)(const Byte* in, std::size_t len, std::size_t readable,
                            const CellRule& rule);
    // Whether convertLines beats the line road with this set, which every
    // vector set's does; with scalar, ConvertLines takes no line and leaves
    // them all to the line road.
    bool linesPay;
};

// JisRowCellToSjis for a row and a cell both in 0x21-0x7E: two rows share a
// lead byte, an odd row takes the trail bytes 0x40-0x9E (skipping 0x7F), an
// even row 0x9F-0xFC.
constexpr Byte SquareLead(Byte row) {
    const int q = (row - 0x21) >> 1;
    return static_cast<Byte>(q + (q > 30 ? 0xC1 : 0x81));
}
constexpr Byte SquareTrail(Byte row, Byte cell) {
    return static_cast<Byte>((row & 1) ? cell + 0x1F + (cell > 0x5F ? 1 : 0) : cell + 0x7E);
}

constexpr bool InRange(Byte c, Byte lo, Byte hi) {
    return static_cast<Byte>(c - lo) <= static_cast<Byte>(hi - lo);
}

// What is left of out[0, room) from out + at on.
constexpr std::size_t RoomFrom(std::size_t room, std::size_t at) {
    return room > at ? room - at : 0;
}

// The kernel sets. scalar always exists; the others only on x86-64 and
// without VELLORAN_PORTABLE.
namespace scalar {
std::size_t CopyPlain(const Byte* in, std::size_t len, std::size_t readable, Byte* out,
                      std::size_t room);
Scan ScanLine(const Byte* line, std::size_t len, std::size_t readable);
EucProgress EucRuns(const Byte* in, std::size_t len, std::size_t readable, Byte* out,
                    std::size_t room);
Progress JisRuns(const Byte* in, std::size_t len, std::size_t readable, Byte* out, std::size_t room,
                 Modes& modes);
LinesProgress ConvertLines(const Byte* in, std::size_t len, std::size_t readable, Byte* out,
                           std::size_t room, bool lf, LineState& state);
std::size_t FindBreaks(const Byte* in, std::size_t len, std::uint32_t* at);
std::size_t FindLineFeeds(const Byte* in, std::size_t len, std::uint32_t* at);
LineStop FindLineEnd(const Byte* in, std::size_t len);
std::size_t FirstMaybeUtf8Line(const Byte* in, std::size_t len);
// The block steps of the sets that have none: they take nothing, and the
// caller's scalar walk does it all.
std::size_t NoCp932ToUtf8(const Byte* in, std::size_t len, Byte*& out, const std::uint32_t* table);
Utf8Lines NoUtf8ToCp932(const Byte* in, std::size_t len, Byte* out, bool lf,
                        const std::uint16_t* codes);
CellCount CountCells(const Byte* in, std::size_t len, std::size_t readable, const CellRule& rule);
// The code that the high bytes of a line give (0, 1 or 2), from what a scan
// kernel found in it; ShiftJisOnly may still turn a 1 into a 2.
std::int32_t FinishClassify(const Byte* line, const Scan& scan);

// The rule that keeps Shift_JIS text from being taken for EUC-JP. A line
// whose high bytes read as EUC-JP (no byte in 0x80-0x9F but SS2, each pair
// whole) may still be Shift_JIS: 察 8E 40, 漾 E0 40, "Tokyo 市" with 市 =
// 8E 73. Such a line is Shift_JIS, and passes unchanged, when its bytes
// cannot be EUC-JP and all read as Shift_JIS; a line that is both stays
// EUC-JP, one that is neither keeps its EUC-JP reading. The bytes are those
// of the scanned part (before the first 0, 0x1A, CR or LF), as they stand:
// escape sequences and shift bytes are single bytes to both codes, and the
// shift modes play no part. The mask form, which every vector kernel and
// planner calls, is in runmasks.h (ReadEuc, SjisMisfits).
//
// Whether bytes[0, n) can be EUC-JP, paired as ClassifyLine pairs them:
// every byte of 0x80 or above takes the byte after it along; a pair is two
// bytes in 0xA1-0xFE, or SS2 and a katakana byte 0xA1-0xDF.
bool FitsEuc(const Byte* bytes, std::size_t n);
// Whether bytes[0, n) all read as Shift_JIS: single bytes 0x00-0x7F and
// 0xA1-0xDF, pairs of a lead byte 0x81-0x9F or 0xE0-0xFC and a trail byte
// 0x40-0x7E or 0x80-0xFC. (readable, as the kernel table's fitsSjis takes
// it, plays no part here.)
bool FitsSjis(const Byte* bytes, std::size_t n, std::size_t readable = 0);
// Not FitsEuc, but FitsSjis.
bool ShiftJisOnly(const Byte* bytes, std::size_t n);
}  // namespace scalar

#define VELLORAN_DECLARE_KERNELS(set)                                                            \
    namespace set {                                                                              \
    std::size_t CopyPlain(const Byte* in, std::size_t len, std::size_t readable, Byte* out,      \
                          std::size_t room);                                                     \
    Scan ScanLine(const Byte* line, std::size_t len, std::size_t readable);                      \
    bool FitsSjis(const Byte* line, std::size_t len, std::size_t readable);                      \
    EucProgress EucRuns(const Byte* in, std::size_t len, std::size_t readable, Byte* out,        \
                        std::size_t room);                                                       \
    Progress JisRuns(const Byte* in, std::size_t len, std::size_t readable, Byte* out,           \
                     std::size_t room, Modes& modes);                                            \
    LinesProgress ConvertLines(const Byte* in, std::size_t len, std::size_t readable, Byte* out, \
                               std::size_t room, bool lf, LineState& state);                     \
    std::size_t FindBreaks(const Byte* in, std::size_t len, std::uint32_t* at);                  \
    std::size_t FindLineFeeds(const Byte* in, std::size_t len, std::uint32_t* at);               \
    LineStop FindLineEnd(const Byte* in, std::size_t len);                                       \
    std::size_t FirstMaybeUtf8Line(const Byte* in, std::size_t len);                             \
    CellCount CountCells(const Byte* in, std::size_t len, std::size_t readable,                  \
                         const CellRule& rule);                                                  \
    }
VELLORAN_DECLARE_KERNELS(sse2)
VELLORAN_DECLARE_KERNELS(avx2)
VELLORAN_DECLARE_KERNELS(avx512)
#undef VELLORAN_DECLARE_KERNELS
// The walks that only AVX-512 has: byte compress and permutes on 64 lanes.
namespace avx512 {
std::size_t Cp932ToUtf8(const Byte* in, std::size_t len, Byte*& out, const std::uint32_t* table);
Utf8Lines Utf8ToCp932(const Byte* in, std::size_t len, Byte* out, bool lf,
                      const std::uint16_t* codes);
}  // namespace avx512

// The kernels of the set in use: the best that the CPU runs, picked on first
// use, unless a test forced another (dispatch.h).
const KernelTable& Active();

// Whether ConvertLines hands lines to the active set's convertLines: where
// they pay, or with every set when a test asked for it (dispatch.h).
bool LinesInBulk();

}  // namespace sjisconv::kernels
