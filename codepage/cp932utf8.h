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

// Appends the UTF-8 form of bytes to out. A byte that is no character (one
// that iconv refuses alone, a lead byte whose pair it refuses or that ends
// the bytes) becomes U+FFFD, and the walk goes on at the byte after it.
// Returns the position (from 1) of the first such byte in bytes, or 0.
std::size_t AppendUtf8(std::string_view bytes, std::string& out);

}  // namespace velloran::cp932
