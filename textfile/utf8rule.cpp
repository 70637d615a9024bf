#include "textfile/utf8rule.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "codepage/utf8char.h"

namespace velloran::report {

namespace {

std::uint8_t At(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }
bool InRange(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

bool IsAsciiLetter(std::uint8_t c) { return InRange(c | 0x20, 'a', 'z'); }

// A letter of the Greek or Cyrillic alphabet: Greek U+0386-03CE (U+03A2,
// which has no letter, left out; the others there without one lie below
// U+03A1, whose second byte EUC-JP never pairs), Cyrillic U+0400-045F.
bool IsGreekOrCyrillicLetter(char32_t code) {
    return (InRange(code, 0x386, 0x3CE) && code != 0x3A2) || InRange(code, 0x400, 0x45F);
}

// The signs of Latin-1 that code page 932 has: § ¨ ° ± ´ ¶ × ÷.
bool IsCodePage932Sign(char32_t code) {
    return std::u32string_view(U"\u00A7\u00A8\u00B0\u00B1\u00B4\u00B6\u00D7\u00F7").find(code) !=
           std::u32string_view::npos;
}

std::uint8_t Before(std::string_view line, std::size_t i) { return i > 0 ? At(line, i - 1) : 0; }

// Whether the character c at line[i] marks the line as UTF-8 text: EUC-JP
// could not mean it (three or four bytes, or a second byte below 0xA1), or
// an ASCII letter stands beside it or an apostrophe before it.
bool MarksUtf8(std::string_view line, std::size_t i, const utf8::Char& c) {
    if (c.length > 2 || At(line, i + 1) < 0xA1) return true;
    const std::uint8_t after = i + 2 < line.size() ? At(line, i + 2) : 0;
    return IsAsciiLetter(Before(line, i)) || IsAsciiLetter(after) || Before(line, i) == '\'';
}

// Whether the two-byte character c at line[i] is one of code page 932's
// signs, or a Greek or Cyrillic letter that no digit stands right before.
bool InAlphabet(std::string_view line, std::size_t i, const utf8::Char& c) {
    if (IsGreekOrCyrillicLetter(c.code)) return !InRange(Before(line, i), '0', '9');
    return IsCodePage932Sign(c.code);
}

utf8::Char ReadAt(std::string_view line, std::size_t i) {
    return utf8::Read(reinterpret_cast<const std::uint8_t*>(line.data()) + i, line.size() - i);
}

// Whether the eight bytes of line from i on are all ASCII.
bool EightAscii(std::string_view line, std::size_t i) {
    std::uint64_t eight;
    std::memcpy(&eight, line.data() + i, 8);
    return (eight & 0x8080808080808080u) == 0;
}

// Whether the bytes of line from i on are all valid UTF-8; a run of ASCII
// is passed eight bytes at a time.
bool ValidFrom(std::string_view line, std::size_t i) {
    while (i < line.size()) {
        if (At(line, i) < 0x80) {
            ++i;
            while (line.size() - i >= 8 && EightAscii(line, i)) i += 8;
            continue;
        }
        const std::size_t length = ReadAt(line, i).length;
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace

std::size_t Utf8Column(std::string_view line) {
    std::size_t first = 0;
    bool alphabet = true;  // the two-byte characters so far are Greek, Cyrillic or signs
    for (std::size_t i = 0; i < line.size();) {
        if (At(line, i) < 0x80) {
            ++i;
            continue;
        }
        const utf8::Char c = ReadAt(line, i);
        if (c.length == 0) return 0;
        if (first == 0) first = i + 1;
        // Once marked, the rest of the line need only be valid.
        if (MarksUtf8(line, i, c)) return ValidFrom(line, i + c.length) ? first : 0;
        if (!InAlphabet(line, i, c)) alphabet = false;
        i += c.length;
    }
    return alphabet ? first : 0;
}

}  // namespace velloran::report
