// One character of UTF-8 text, read as the Unicode standard allows it: no
// overlong form, no surrogate, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velloran::utf8 {

struct Char {
    std::size_t length;  // 1-4, or 0 when no valid character begins there
    char32_t code;       // the code point; for length 0, the first byte
};

// The character that begins at p, which has n > 0 bytes.
inline Char Read(const std::uint8_t* p, std::size_t n) {
    const std::uint8_t c = p[0];
    if (c < 0x80) return {1, c};
    std::size_t length = 0;
    char32_t code = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0Fu;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07u;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return {0, c};
    }
    if (n < length || p[1] < lo || p[1] > hi) return {0, c};
    for (std::size_t k = 1; k < length; ++k) {
        if (k > 1 && (p[k] < 0x80 || p[k] > 0xBF)) return {0, c};
        code = code << 6 | (p[k] & 0x3Fu);
    }
    return {length, code};
}

}  // namespace velloran::utf8
