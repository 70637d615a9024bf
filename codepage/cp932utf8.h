// Code page 932 bytes -> UTF-8, character for character as glibc's
// `iconv -f CP932 -t UTF-8` maps them: 0x5C and 0x7E stay ASCII, 0x8160 is
// U+FF5E FULLWIDTH TILDE, the NEC and IBM extensions are the characters the
// table gives them, controls are themselves. For writing text, where the
// display codec (cp932codec.h) shows bytes.
//
// The table is built at first use from the system's iconv (glibc "CP932");
// throws velloran::Error when that converter is missing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velloran::cp932 {

// The UTF-8 bytes of U+FFFD REPLACEMENT CHARACTER.
inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";

// The most bytes that WriteUtf8 writes for bytes of size n: every byte may
// become a character of three bytes; one more may be written as any value.
constexpr std::size_t Utf8Room(std::size_t n) { return 3 * n + 1; }

// Writes the UTF-8 form of bytes at out, which has Utf8Room(bytes.size())
// bytes of room, and returns how many bytes form it. A byte that is no
// character (one that iconv refuses alone, a lead byte whose pair it refuses
// or that ends the bytes) becomes U+FFFD, and the walk goes on at the byte
// after it; firstBad is set to the position (from 1) of the first such
// byte, or 0. Runs of ASCII are copied eight bytes at a time, every other
// character is one table lookup; where the kernel set in use has the
// vector step (conv/utf8walks.h), blocks of 64 bytes are cut into
// characters at once.
std::size_t WriteUtf8(std::string_view bytes, char* out, std::size_t& firstBad);

}  // namespace velloran::cp932
