// The vector steps of the UTF-8 roads, run with the kernel set chosen once
// for every vector loop (conv/internal/dispatch.h): the scan for lines that
// may be UTF-8 text, and the block steps of the two walks between UTF-8 and
// code page 932. The walks' tables are the code page unit's, built from the
// system's iconv and handed over as pointers; each step takes what it can in
// whole blocks and returns how far it got, and its caller's scalar walk
// finishes (a set without the step takes nothing).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sjisconv {

// Where the first line of text[0, len) starts that holds a byte of 0x80 or
// above and has the shape of UTF-8: every lead byte followed by as many
// continuation bytes (0x80-0xBF) as it announces, and no continuation byte
// elsewhere; len when no line has. Lines end at CR and at LF; text starts at
// the start of a line, and the bytes behind its last break are one more
// line.
std::size_t FirstMaybeUtf8Line(const char* text, std::size_t len);

// Writes the UTF-8 form of p[0, n) at out in blocks of 64 bytes (65 where a
// pair straddles the block's end) while 128 bytes or more are left, and
// stops before a block that holds a byte that is no character. Returns how
// many bytes it took, always up to the start of a character; out moves past
// what it wrote. table is indexed by a high byte and the byte after it: the
// pair's character for a lead byte, the byte's own for any other; each
// entry holds the UTF-8 bytes in its low three bytes, their count in the top
// byte, 0 for no character. Bytes below 0x80 must be themselves, the lead
// bytes those of code page 932 (0x81-0x9F, 0xE0-0xFC). The room at out is
// 3 bytes for each byte of p.
std::size_t Cp932ToUtf8Blocks(const std::uint8_t* p, std::size_t n, std::uint8_t*& out,
                              const std::uint32_t* table);

// How far Utf8ToCp932Blocks got.
struct Utf8LinesProgress {
    std::size_t read;         // bytes taken, up to the start of a character
    std::size_t written;      // bytes written for them
    std::size_t lines;        // line breaks among them
    std::size_t lineRead;     // when lines != 0: just behind the last of them
    std::size_t lineWritten;  // and just behind what was written for it
};

// UTF-8 text into code page 932 in blocks of 64 bytes while 66 or more are
// left: ASCII as it is, each line break (LF, CR LF or CR) as CR LF (LF with
// lf), characters of three bytes by codes, which is indexed by a code point
// below 0x10000 and holds one entry more: 0 for a character that code page
// 932 cannot hold, a byte below 0x100 for a character of one byte, the two
// bytes (the first in the low byte) for a pair. Stops before a block that
// holds a 0 byte, a character of another length, a byte of no character or
// a character that codes has no bytes for, and never between a CR and its
// LF. out has room for 2 * n bytes.
Utf8LinesProgress Utf8ToCp932Blocks(const std::uint8_t* p, std::size_t n, std::uint8_t* out,
                                    bool lf, const std::uint16_t* codes);

}  // namespace sjisconv
