// Which lines are UTF-8 text: those that --to=utf-8 writes as read and that
// the report warns of as UTF-8 text.
#pragma once

#include <cstddef>
#include <string_view>

namespace velloran::report {

// The column (from 1) of the first multi-byte character when the whole line
// is valid UTF-8 and holds a character that EUC-JP could not also mean: one
// of three or four bytes (all Japanese text), or of two bytes with a second
// byte below 0xA1. A line whose only multi-byte characters are two bytes in
// 0xA1-0xFE reads just as well as EUC-JP kanji (CC BE is both U+033E and
// 名); such lines, common in EUC-JP dictionaries, are not called UTF-8.
// 0 otherwise.
std::size_t Utf8Column(std::string_view line);

inline bool IsUtf8Line(std::string_view line) { return Utf8Column(line) != 0; }

}  // namespace velloran::report
