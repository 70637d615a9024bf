// Texts for the tests of the stream road, and that road in its plainest
// form to check them against.
#pragma once

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "conv/internal/reference.h"
#include "conv/sjisconv.h"
#include "tests/support/textlines.h"

namespace velloran::testutil {

// The road in its plainest form: load the whole file, convert every line of
// the memo in order by the plain walk of the step routines, rebuild the memo
// with a CR LF after every line.
inline std::string DesktopRoad(std::string_view raw) {
    sjisconv::ResetShiftState();
    std::vector<std::string> lines = SplitLines(ReadText(raw));
    for (std::string& line : lines) line = sjisconv::ReferenceConvertToSjis(line);
    return LinesToText(lines);
}

// Lines of mixed codes with the pieces that cross chunk boundaries badly:
// CR LF pairs, two-byte characters, escape sequences, shifts, a rare 0.
inline std::string RandomText(std::mt19937& random, std::size_t pieces) {
    static const char* const kPieces[] = {
        "\r\n",     "\n",       "\r",     "\xB4\xC1", "\xA4\xF3", "\x8E\xB1",
        "\x8A\xBF", "\x95\x5C", "\x1B$B", "\x1B(B",   "\x1B(I",   "\x1B(J",
        "\x0E",     "\x0F",     "4A",     "abc",      " ",        "\x81",
    };
    std::string raw;
    for (std::size_t i = 0; i < pieces; ++i) raw += kPieces[random() % std::size(kPieces)];
    if (random() % 8 == 0) raw.insert(random() % (raw.size() + 1), 1, '\0');
    return raw;
}

// Corpus-like lines, about 30 to 150 bytes each: EUC-JP, JIS (some leaving
// kanji mode on), Shift_JIS and ASCII, with LF, CR LF and now and then a
// lone CR; then the random text of RandomText.
inline std::string CorpusLikeText(std::mt19937& random) {
    std::string text;
    for (int line = 0; line < 120; ++line) {
        const std::size_t size = 30 + random() % 120;
        std::string bytes;
        const unsigned code = random() % 4;
        if (code == 1) bytes += "\x1B$B";
        while (bytes.size() < size) {
            const auto row = static_cast<char>(0x30 + random() % 0x20);
            const auto cell = static_cast<char>(0x21 + random() % 94);
            if (code == 0) bytes += {static_cast<char>(row | 0x80), static_cast<char>(cell | 0x80)};
            if (code == 1) bytes += {row, cell};
            if (code == 2) bytes += "\x88\x9F";
            if (code == 3 || random() % 5 == 0) bytes += "ab c";
            if (code == 1 && random() % 5 == 0) bytes += "\x1B(Bxy\x1B$B";
        }
        if (code == 1 && random() % 3 != 0) bytes += "\x1B(B";
        const unsigned brk = random() % 10;
        text += bytes + (brk < 6 ? "\n" : brk < 9 ? "\r\n" : "\r");
    }
    return text + RandomText(random, 300);
}

// CorpusLikeText with lines put in that the UTF-8 road treats apart: UTF-8
// lines, lines that read as EUC-JP too, bytes that are no character.
inline std::string TextWithUtf8Lines(std::mt19937& random) {
    static const char* const kLines[] = {
        "\xE6\xBC\xA2\xE5\xAD\x97 UTF-8\n",  // UTF-8, passed as it is
        "\xCC\xBE\n",                        // reads as EUC-JP too: converted
        "\xA9\xA1\xB4\xC1\n",                // EUC-JP row 9: no character
        "\x82\xA0\xFD\r\n",                  // Shift_JIS with a byte that is none
        "\xE6\xBC\r",                        // UTF-8 cut short
    };
    std::string text = CorpusLikeText(random);
    for (int k = 0; k < 20; ++k) {
        const std::size_t at = text.find('\n', random() % text.size());
        if (at != std::string::npos) text.insert(at + 1, kLines[random() % std::size(kLines)]);
    }
    return text;
}

}  // namespace velloran::testutil
