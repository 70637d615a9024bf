// The rule that takes a line for UTF-8 text: words of the lists that
// bench/utf8rule measures it on, and every character that the converter
// itself writes in UTF-8, which a second run must take for UTF-8 again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textfile/utf8rule.h"
#include "codepage/cp932utf8.h"
#include "tests/support/bytes.h"

using velloran::report::Utf8Column;
using velloran::testutil::Hex;

namespace {

struct Case {
    const char* what;
    std::string line;
    std::size_t column;  // of the first multi-byte character; 0: not UTF-8 text
};

}  // namespace

TEST(Utf8Rule, WordsOfEachKind) {
    const Case cases[] = {
        // European words, whose accented letters EUC-JP reads as kanji too
        // (C3 A9 is 辿 as well as é): an ASCII letter beside one, or an
        // apostrophe before it, marks UTF-8.
        {"French", "caf\xC3\xA9", 4},
        {"German", "M\xC3\xBCller", 2},
        {"Spanish", "se\xC3\xB1or", 3},
        {"Italian, after an apostrophe", "c'\xC3\xA8", 3},
        {"Polish, with bytes EUC-JP cannot pair", "\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", 1},
        // Greek and Cyrillic: all the letters EUC-JP reads too, none of
        // them beside an ASCII letter.
        {"Greek", "\xCE\xAF\xCE\xB4\xCE\xB9\xCE\xBF", 1},  // ίδιο
        {"Greek with a byte EUC-JP cannot pair", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1",
         1},
        {"Russian", "\xD0\xB2\xD0\xBE\xD0\xB4\xD0\xB0", 1},  // вода
        {"Russian with a byte EUC-JP cannot pair",
         "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", 1},
        // What the converter writes of code page 932's Greek rows and
        // signs, from lines of the corpus: a second run leaves them.
        {"a Greek letter between slashes", "Phi /\xCE\xA6/", 6},
        {"a sign", "+- /\xC2\xB1/", 5},
        {"a sign after a digit", "90\xC2\xB0", 3},
        {"a Greek letter before ASCII", "+\xCE\xB1", 2},
        {"Japanese", "x \xE6\xBC\xA2\xE5\xAD\x97", 3},
        // A character of three bytes is UTF-8 even where Shift_JIS reads
        // the line too: SKK's key か u, and the Shift_JIS word 豺狼, which
        // reads as 淘 T and is taken for UTF-8 all the same.
        {"UTF-8 that reads as Shift_JIS", "\xE3\x81\x8Bu", 1},
        {"Shift_JIS that reads as UTF-8", "\xE6\xB7\x98T", 1},

        // EUC-JP kanji that read as two-byte UTF-8 characters with none of
        // those marks (lines of the corpus: SKK-JISYO.L, edict).
        {"EUC-JP 名 (U+033E)", "#mei /#1\xCC\xBE/", 0},
        {"EUC-JP 銅 (U+01BC)", "cu /\xC6\xBC/Copper/", 0},
        {"EUC-JP 龍 (ζ) after a digit", "#ryu /#9\xCE\xB6/", 0},
        {"EUC-JP 端的 (üŪ), Latin letters with no ASCII letter beside", "\xC3\xBC\xC5\xAA", 0},
        {"EUC-JP 龍彦 (ζɧ), Greek and IPA", "\xCE\xB6\xC9\xA7", 0},
        {"EUC-JP 単 (ñ) alone", "\xC3\xB1", 0},
        {"U+03A2, which is no Greek letter", "\xCE\xA2", 0},

        {"Shift_JIS", "\x8A\xBF\x8E\x9A", 0},
        {"ASCII", "plain", 0},
        {"a sequence cut short", "caf\xC3", 0},
        {"an overlong form", "a\xC0\xAF", 0},
        {"a surrogate", "\xED\xA0\x80", 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"a stray continuation byte", "caf\xC3\xA9\xA9", 0},
        {"a long line, valid to its end", "caf\xC3\xA9 au lait, s'il vous pla\xC3\xAEt", 4},
        {"a long line with a bad byte after the mark", "caf\xC3\xA9 au lait, s'il vous pla\xEEt",
         0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8Column(c.line), c.column) << c.what << ": " << Hex(c.line);
    }
}

// Every character of code page 932 as the converter writes it in UTF-8, in
// the places a line of converted text puts it, is taken for UTF-8 text, so
// that sjisconv --to=utf-8 over its own output writes those lines as read.
// The one place left out: a Greek or Cyrillic letter right after a digit,
// which is read as a kanji after a numeral.
TEST(Utf8Rule, TheConvertersOwnOutputIsUtf8Text) {
    std::vector<std::string> codes;
    for (int c = 0xA1; c <= 0xDF; ++c) codes.push_back(std::string(1, static_cast<char>(c)));
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead >= 0xA0 && lead < 0xE0) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail != 0x7F) codes.push_back(velloran::testutil::B({lead, trail}));
        }
    }
    std::size_t characters = 0;
    for (const std::string& code : codes) {
        std::string utf8(velloran::cp932::Utf8Room(code.size()), '\0');
        std::size_t bad = 0;
        utf8.resize(velloran::cp932::WriteUtf8(code, utf8.data(), bad));
        if (bad != 0) continue;
        ++characters;
        for (const std::string& line : {utf8, utf8 + utf8, "Phi /" + utf8 + "/", "x" + utf8,
                                        utf8 + " 1", "1 " + utf8 + ";"}) {
            EXPECT_NE(Utf8Column(line), 0u) << Hex(code) << " as " << Hex(line);
        }
    }
    EXPECT_GT(characters, 7000u);  // the table was there
}
