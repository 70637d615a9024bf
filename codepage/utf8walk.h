// The vector walk of WriteUtf8 (cp932utf8.cpp), for processors that have
// it; internal to the code page unit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velloran::cp932::detail {

// Whether this build and processor have the AVX-512 walk (AVX-512 BW, VBMI
// and VBMI2, BMI2).
bool HaveAvx512Walk();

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
std::size_t Avx512Walk(const std::uint8_t* p, std::size_t n, char*& out,
                       const std::uint32_t* table);

}  // namespace velloran::cp932::detail
