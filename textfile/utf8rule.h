// Which lines are UTF-8 text: those that --to=utf-8 writes as read and that
// the report warns of as UTF-8 text.
//
// A line is UTF-8 text when all of it is valid UTF-8 (no overlong form, no
// surrogate, at most U+10FFFF) and it holds a multi-byte character, unless
// it reads just as well as EUC-JP kanji: every multi-byte character is of
// two bytes with a second byte in 0xA1-0xBF (so that the bytes pair up as
// EUC-JP's do; CC BE is both U+033E and 名), and none of them shows the
// marks of the text that such characters come in:
//   - an ASCII letter beside it or an apostrophe before it (café, Müller,
//     c'è: the accented letters of European languages);
//   - a line whose two-byte characters are all Greek letters (U+0386-03CE),
//     Cyrillic letters (U+0400-045F) or the signs § ¨ ° ± ´ ¶ × ÷, with no
//     such letter right after a digit (вода, ±, and whatever the converter
//     itself writes of code page 932's Greek and Cyrillic rows and signs,
//     so that a second run over its own output changes nothing; an EUC-JP
//     kanji after a numeral, as SKK's #9龍, reads as ζ after 9).
// bench/utf8rule measures the rule on word lists of each kind.
#pragma once

#include <cstddef>
#include <string_view>

namespace velloran::report {

// The column (from 1) of the first multi-byte character when the line is
// UTF-8 text; 0 when it is not.
std::size_t Utf8Column(std::string_view line);

inline bool IsUtf8Line(std::string_view line) { return Utf8Column(line) != 0; }

}  // namespace velloran::report
