// The memo's display codec: code page 932 bytes -> UTF-16 text for drawing,
// copying to other programs and screen readers, and text from the keyboard,
// an input method or another program -> code page 932 bytes.
//
// How bytes are shown (Decode), one code unit per cell:
//   - a one- or two-byte code that code page 932's table decodes: that
//     character, whether or not it encodes back to the same bytes. The table
//     gives several codes one character (the NEC row 13 duplicates of row 2
//     symbols, the NEC-selected IBM extensions 0xED40-0xEEFC, 0xFA4A-0xFA53
//     beside 0x8754-0x875D): each is a character, and the memo keeps its bytes;
//   - TAB (0x09) and ASCII 0x20-0x7E: themselves;
//   - any other C0 control byte 0x00-0x1F: its control picture U+2400 + byte;
//     DEL (0x7F): U+2421;
//   - any other byte (0x80, 0xA0, 0xFD-0xFF, a lone lead byte, the lead byte of
//     a pair the table does not decode): the private-use code point
//     kEscapeBase + byte, U+F780-U+F7FF, standing for that byte alone.
// Decoded text never holds a code point that Qt's text document rewrites or
// drops (U+00A0, U+2028, U+2029, U+FDD0-U+FDEF, U+FEFF, U+FFF9-U+FFFF,
// surrogates) nor a C0 or C1 control other than TAB. Decoding shows bytes and
// is not meant to be encoded back: the memo's own copy and paste carries bytes.
//
// Encoding is for text, as the user types it or another program hands it
// over, and writes each character as the table encodes it (U+7E8A 纊 ->
// 0xFA 0x5C, as Windows writes it, never its twin 0xED 0x40). A character
// that code page 932 cannot hold (emoji, Hangul, a lone surrogate; a surrogate
// pair counts as one) becomes '?'; so do U+0000, which would end the line for
// the converter and the text for the loader, and the control pictures and
// U+F780-U+F7FF, which are characters of their own in another program's text,
// not the bytes the memo shows by them. A raw control character (ESC, TAB) is
// its byte. Some characters outside the decoded table encode to the code glibc
// gives them (U+301C WAVE DASH -> 0x81 0x60, U+00A5 -> 0x5C). Encode(Decode(b))
// is the bytes b only where b holds no twin, no control but TAB and no escape.
//
// The tables are built at first use from the system's iconv (glibc "CP932");
// every function throws velloran::Error when that converter is missing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::cp932 {

// A byte b that is no character is shown as kEscapeBase + b (only b >= 0x80
// ever is, so the range in use is kEscapeFirst-kEscapeLast).
inline constexpr char16_t kEscapeBase = 0xF700;
inline constexpr char16_t kEscapeFirst = 0xF780;
inline constexpr char16_t kEscapeLast = 0xF7FF;
// C0 control byte b (other than TAB) is shown as kControlPictureBase + b.
inline constexpr char16_t kControlPictureBase = 0x2400;
inline constexpr char16_t kDeletePicture = 0x2421;
// The byte that stands for a character code page 932 cannot hold.
inline constexpr char kReplacement = '?';

inline constexpr std::string_view kNoConverterMessage =
    "コード ページ 932 の変換表を作れません (iconv CP932)";

// Bytes -> display text. CR and LF become control pictures like every C0 byte
// but TAB.
std::u16string Decode(std::string_view bytes);

// Text -> bytes. When replaced is given it receives the number of characters
// written as kReplacement because code page 932 cannot hold them.
std::string Encode(std::u16string_view text, std::size_t* replaced = nullptr);

// A character of UTF-8 text that EncodeUtf8 wrote as kReplacement.
struct Unwritten {
    std::size_t at;  // where its kReplacement stands in the output, from 0
    char32_t code;   // the code point, or for a byte that is no UTF-8 (invalid) that byte
    bool invalid;    // a byte at which no valid UTF-8 character begins
};

// UTF-8 text -> bytes, every character as Encode writes it, which is as
// glibc's `iconv -f UTF-8 -t CP932` converts it (U+301C and U+FF5E -> 0x81
// 0x60). A character that code page 932 cannot hold, and each byte at which
// no valid UTF-8 character begins, becomes kReplacement and is appended to
// unwritten; U+0000 stays a 0 byte. out has room for text.size() bytes (no
// character grows); returns how many bytes were written. Runs of ASCII are
// copied eight bytes at a time, every other character is one table lookup.
std::size_t EncodeUtf8(std::string_view text, char* out, std::vector<Unwritten>& unwritten);

// What EncodeUtf8Lines took and gave.
struct Utf8Lines {
    std::size_t read;     // the bytes of text that the whole lines written held
    std::size_t written;  // the bytes written for them
    std::size_t lines;    // how many
    bool complete;        // it stopped at the end of text alone
};

// Whole lines of UTF-8 text from its start, each ended by LF, CR LF or CR,
// written as EncodeUtf8 writes them, each followed by CR LF (LF with lf).
// Stops before the first line that holds a 0 byte or something EncodeUtf8
// would write as kReplacement, and before a line that text cuts short (one
// ending in CR included, whose LF may follow). out has room for
// 2 * text.size() bytes. For long runs of lines, where EncodeUtf8 takes one:
// blocks of ASCII and characters of three bytes go by the vector step of
// the kernel set in use (conv/utf8walks.h), the rest by a scalar walk.
Utf8Lines EncodeUtf8Lines(std::string_view text, char* out, bool lf);

// A memo text, lines separated by CR LF, -> display text with '\n' between the
// lines. Only a CR LF pair separates lines; any other CR or LF is shown as its
// control picture. "A\r\n" gives u"A\n" (the widget's lines "A" and ""), "A"
// gives u"A".
std::u16string DecodeLines(std::string_view memo_text);

// Text of several lines -> memo text: every '\n' (and a U+2028 or U+2029 line
// or paragraph separator) becomes CR LF, everything else as by Encode.
std::string EncodeLines(std::u16string_view text, std::size_t* replaced = nullptr);

// Decode and DecodeLines into a buffer the caller owns (a QString made with
// Qt::Uninitialized, saving a copy of a large text). out must have room for
// bytes.size() code units; returns the number of code units written.
std::size_t DecodeTo(std::string_view bytes, char16_t* out);
std::size_t DecodeLinesTo(std::string_view memo_text, char16_t* out);
// DecodeLines as UTF-8, for other programs, without the UTF-16 text between:
// out must have room for 3 * memo_text.size() bytes; returns the number of
// bytes written.
std::size_t DecodeLinesUtf8To(std::string_view memo_text, char* out);

// Whether Encode writes code_point as bytes of its own instead of kReplacement.
// False for surrogates and for every code point above U+FFFF.
bool IsRepresentable(char32_t code_point);

// The number of characters of text that Encode would write as kReplacement
// (a surrogate pair counts once, a lone surrogate counts once).
std::size_t CountUnrepresentable(std::u16string_view text);

// One cell of a memo line: the bytes that show as one thing on screen, as
// Decode walks them. Every cell shows as exactly one code unit.
struct Cell {
    std::size_t length;  // 1, or 2 for a double-byte character
    char16_t shown;      // what Decode gives for these bytes
};

// The cell that begins at bytes[i] (i < bytes.size()) for a walk that has
// reached i on a cell boundary: a lead byte and the byte after it when the
// two are a character, any other byte alone. Decode(bytes) is the shown code
// units of the cells met walking from 0.
Cell CellAt(std::string_view bytes, std::size_t i);
// The cells from bytes[from] (a cell boundary) on, as CellAt gives them one
// by one: writes at most max of them to out and returns how many it wrote,
// fewer only at the end of bytes. For walks over long lines.
std::size_t CellsAt(std::string_view bytes, std::size_t from, Cell* out, std::size_t max);

// Counts the cells that begin in bytes[from, to) for a walk that has
// reached from on a cell boundary (to <= bytes.size()); the byte at to, when
// there is one, tells whether a lead byte at to - 1 takes it along. next
// gets where the walk ends: to, or to + 1 when the last cell takes bytes[to].
// The count of a long run without writing its cells out: blocks of 64 bytes
// go by the vector step of the kernel set in use (conv/cellcount.h), the
// rest by a scalar walk.
std::size_t CountCells(std::string_view bytes, std::size_t from, std::size_t to,
                       std::size_t* next);

// Whether b is the first byte of some double-byte character. A byte that is
// not always ends its cell, so a cell boundary follows it wherever it stands.
bool CanLead(char b);
// Whether b is the second byte of some double-byte character. A byte that is
// not always begins a cell, so a cell boundary lies in front of it.
bool CanTrail(char b);

// What a cell shows as, by kind.
enum class CellKind {
    kCharacter,  // a character of code page 932 (or ASCII)
    kTab,        // TAB, which stays a tab
    kControl,    // a control byte shown as its control picture
    kByte,       // a byte that is no character, shown as its hex value
};
CellKind KindOf(char16_t shown);
// The byte that a cell of kind kByte stands for.
inline unsigned char EscapedByte(char16_t shown) {
    return static_cast<unsigned char>(shown - kEscapeBase);
}

// Builds the tables now instead of at first use, so that a missing converter
// shows at start-up.
void LoadTables();

}  // namespace velloran::cp932
