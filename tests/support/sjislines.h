// Shift_JIS lines that must pass any convert unchanged, and EUC-JP lines
// that must still be converted: every double-byte code of code page 932 on
// a line of its own, and a small fixture of real words (from SKK-JISYO.L),
// most of them words whose high bytes alone read as EUC-JP (察 8E 40, 漾
// E0 40, 市 8E 73: no byte in 0x80-0x9F but 0x8E, each pair whole). The
// bytes come from glibc's iconv; what a code becomes is worked out here
// from the shape of EUC-JP, apart from the converter.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conv/sjisconv.h"
#include "tests/support/bytes.h"
#include "tests/support/glibccp932.h"

namespace velloran::testutil {

// A line and what converting it must give.
struct LineAndResult {
    std::string line;
    std::string converted;
};

// text in UTF-8 to code (an iconv name), or "" when iconv refuses it.
inline std::string Iconv(std::string_view text, const char* code) {
    iconv_t cd = iconv_open(code, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in(text), out(4 * text.size() + 8, '\0');
    char* ip = in.data();
    char* op = out.data();
    std::size_t il = in.size(), ol = out.size();
    const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) && il == 0;
    iconv_close(cd);
    if (!ok) return {};
    out.resize(out.size() - ol);
    return out;
}

// Whether a two-byte code is EUC-JP as well: two bytes in 0xA1-0xFE, or SS2
// and a katakana byte 0xA1-0xDF.
inline bool IsEucJpPair(std::uint8_t a, std::uint8_t b) {
    const auto in = [](std::uint8_t c, int lo, int hi) { return c >= lo && c <= hi; };
    return a == 0x8E ? in(b, 0xA1, 0xDF) : in(a, 0xA1, 0xFE) && in(b, 0xA1, 0xFE);
}

// Whether a line holds a high byte and EUC-JP holds all of it: each high
// byte starts an EUC-JP pair.
inline bool IsEucJpLine(std::string_view line) {
    bool high = false;
    for (std::size_t i = 0; i < line.size();) {
        const auto c = static_cast<std::uint8_t>(line[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (i + 1 == line.size() || !IsEucJpPair(c, static_cast<std::uint8_t>(line[i + 1])))
            return false;
        high = true;
        i += 2;
    }
    return high;
}

// Every double-byte code that glibc's CP932 decodes, each alone on a line:
// unchanged, but for the codes that are EUC-JP too, which are converted as
// EUC-JP (a kanji by its row and cell, an SS2 katakana to its byte).
inline std::vector<LineAndResult> EveryCodeAlone() {
    std::vector<LineAndResult> lines;
    for (const Cp932Character& c : DoubleByteCharacters()) {
        const auto a = static_cast<std::uint8_t>(c.bytes[0]);
        const auto b = static_cast<std::uint8_t>(c.bytes[1]);
        std::string converted = c.bytes;
        if (a == 0x8E && IsEucJpPair(a, b)) {
            converted = c.bytes.substr(1);
        } else if (IsEucJpPair(a, b)) {
            const sjisconv::SjisPair p = sjisconv::JisRowCellToSjis(a & 0x7F, b & 0x7F);
            converted = {static_cast<char>(p.lead), static_cast<char>(p.trail)};
        }
        lines.push_back({c.bytes, converted});
    }
    return lines;
}

// Real words in UTF-8: those that Shift_JIS writes with lead bytes 0x8E
// and 0xE0-0xEF only, and two with a lead byte in 0x80-0x9F too.
inline const char* const kWords[] = {
    "三",   "子",   "市",   "察",       "漾",   "産",   "三枝子",
    "刺子", "収支", "主旨", "使者",     "参酌", "史実", "司式",
    "七三", "三室", "市子", "Tokyo 市", "子供", "産業", "東京都 三鷹市",
};

// The words in Shift_JIS, unchanged by a convert.
inline std::vector<LineAndResult> ShiftJisWords() {
    std::vector<LineAndResult> lines;
    for (const char* word : kWords) {
        const std::string sjis = Iconv(word, "CP932");
        lines.push_back({sjis, sjis});
    }
    return lines;
}

// The words in EUC-JP, converted into their Shift_JIS.
inline std::vector<LineAndResult> EucJpWords() {
    std::vector<LineAndResult> lines;
    for (const char* word : kWords) lines.push_back({Iconv(word, "EUC-JP"), Iconv(word, "CP932")});
    return lines;
}

// The lines, each ended by CR LF, as a text and as what converting it gives.
inline LineAndResult Text(const std::vector<LineAndResult>& lines) {
    LineAndResult text;
    for (const LineAndResult& l : lines) {
        text.line += l.line + "\r\n";
        text.converted += l.converted + "\r\n";
    }
    return text;
}

// "" when got is want; else the first line (from 1, lines ended by LF)
// where they differ, as bytes.
inline std::string FirstDifference(std::string_view got, std::string_view want) {
    if (got == want) return "";
    std::size_t line = 1, start = 0;
    for (std::size_t i = 0; i < got.size() && i < want.size() && got[i] == want[i]; ++i) {
        if (got[i] == '\n') ++line, start = i + 1;
    }
    const auto lineAt = [start](std::string_view text) {
        if (start > text.size()) return std::string_view();
        std::string_view line = text.substr(start, text.find('\n', start) - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        return line;
    };
    return "line " + std::to_string(line) + ": got " + Hex(lineAt(got)) + ", want " +
           Hex(lineAt(want));
}

}  // namespace velloran::testutil
