#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "codepage/cp932codec.h"
#include "document/bytedoc.h"
#include "document/cellwalk.h"
#include "tests/support/bytes.h"
#include "tests/support/celltexts.h"

using velloran::testutil::CaretPositions;
using velloran::testutil::Hex;
using velloran::testutil::RandomCellTexts;

namespace cells = velloran::cells;
using velloran::ByteDocument;

namespace {

ByteDocument Doc(std::string text) {
    ByteDocument doc;
    doc.Assign(std::move(text));
    return doc;
}

}  // namespace

// Next and Prev step through exactly the caret positions; Snap finds the
// nearest one on either side of any position.
TEST(CellWalk, CaretStepsMatchAWalkOfEachLine) {
    for (const std::string& text : RandomCellTexts()) {
        const ByteDocument doc = Doc(text);
        const std::vector<std::size_t> positions = CaretPositions(text);
        for (std::size_t k = 0; k < positions.size(); ++k) {
            const std::size_t pos = positions[k];
            const std::size_t next = k + 1 < positions.size() ? positions[k + 1] : pos;
            const std::size_t prev = k > 0 ? positions[k - 1] : pos;
            ASSERT_EQ(cells::Next(doc, pos), next) << Hex(text) << "at " << pos;
            ASSERT_EQ(cells::Prev(doc, pos), prev) << Hex(text) << "at " << pos;
        }
        std::size_t k = 0;
        for (std::size_t pos = 0; pos <= text.size(); ++pos) {
            while (positions[k] < pos) ++k;
            const std::size_t after = positions[k];
            const std::size_t before = after == pos ? pos : positions[k - 1];
            ASSERT_EQ(cells::Snap(doc, pos, false), before) << Hex(text) << "at " << pos;
            ASSERT_EQ(cells::Snap(doc, pos, true), after) << Hex(text) << "at " << pos;
        }
    }
}

// SureBoundary finds a caret position, the first one that the bytes from
// pos tell, or limit: behind a byte that only ends cells (a letter may be a
// second byte), in front of one that only begins them, behind the LF of a
// CR LF, never inside a run of bytes that may be either.
TEST(CellWalk, SureBoundariesAreCaretPositions) {
    struct Row {
        const char* what;
        std::string text;
        std::size_t pos, limit, found;
    };
    const std::vector<Row> rows = {
        {"a space begins a cell", " b", 0, 2, 0},
        {"a letter may be a second byte, and ends its cell", "ab", 0, 2, 1},
        {"so does the katakana byte 0xB1", "\x88\x9f\xb1", 0, 3, 3},
        {"a run of first-or-second bytes is passed over", "\x88\x9f\x88\x9f" " ", 1, 5, 4},
        {"the LF of a CR LF", "a\r\nb", 2, 4, 3},
        {"nothing told before the limit", "\x88\x9f\x88\x9f" " ", 0, 4, 4},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(cells::SureBoundary(Doc(row.text), row.pos, row.limit), row.found) << row.what;
    }
    for (const std::string& text : RandomCellTexts()) {
        const ByteDocument doc = Doc(text);
        const std::vector<std::size_t> positions = CaretPositions(text);
        for (std::size_t pos = 0; pos <= text.size(); ++pos) {
            const std::size_t found = cells::SureBoundary(doc, pos, text.size());
            ASSERT_GE(found, pos) << Hex(text);
            ASSERT_TRUE(std::binary_search(positions.begin(), positions.end(), found))
                << Hex(text) << " from " << pos << " found " << found;
        }
    }
}

// One step each: a double-byte character, a control byte, a byte that is no
// character, a lone lead byte and the CR LF break.
TEST(CellWalk, StepsOverEachKindOfCell) {
    const std::string text = "\x88\x9f\x1b\x80\x81\r\n\x82\xa0";
    const ByteDocument doc = Doc(text);
    const std::vector<std::size_t> expected = {0, 2, 3, 4, 5, 7, 9};
    std::vector<std::size_t> seen = {0};
    while (seen.back() < text.size()) seen.push_back(cells::Next(doc, seen.back()));
    EXPECT_EQ(seen, expected);
}

TEST(CellWalk, Words) {
    // "漢字かなカナ abc_1 ..." in code page 932, with a second line.
    const std::string text =
        "\x8a\xbf\x8e\x9a\x82\xa9\x82\xc8\x83\x4a\x83\x69 abc_1  ...\r\n"
        "\xb6\xc5x";
    const ByteDocument doc = Doc(text);
    struct Row {
        const char* what;
        std::size_t pos;
        std::size_t word_begin, word_end, next, prev;
    };
    // A word ends where the kind of character changes. NextWord also passes the spaces behind the
    // word, so 13 leads to 20, and PrevWord passes those before it, so 20 leads back to 13. The
    // line break is a stop of its own: 23 to 25 and back.
    const std::vector<Row> rows = {
        {"kanji", 0, 0, 4, 4, 0},
        {"inside the kanji", 2, 0, 4, 4, 0},
        {"hiragana", 4, 4, 8, 8, 0},
        {"katakana, then the space after it", 8, 8, 12, 13, 4},
        {"the space", 12, 12, 13, 13, 8},
        {"letters, digit and underscore", 13, 13, 18, 20, 8},
        {"two spaces", 18, 18, 20, 20, 13},
        {"punctuation", 20, 20, 23, 23, 13},
        {"line end: next line, word before", 23, 20, 23, 25, 20},
        {"next line start: back to the line end", 25, 25, 27, 27, 23},
        {"half-width katakana, then a letter", 26, 25, 27, 27, 25},
    };
    for (const Row& row : rows) {
        const cells::Range word = cells::WordAt(doc, row.pos);
        EXPECT_EQ(word.begin, row.word_begin) << row.what;
        EXPECT_EQ(word.end, row.word_end) << row.what;
        EXPECT_EQ(cells::NextWord(doc, row.pos), row.next) << row.what;
        EXPECT_EQ(cells::PrevWord(doc, row.pos), row.prev) << row.what;
    }
    const ByteDocument empty = Doc("\r\n");
    // Neither line has a word, and WordAt must not reach across the break to find one.
    EXPECT_EQ(cells::WordAt(empty, 0).end, 0u);
    EXPECT_EQ(cells::WordAt(empty, 2).begin, 2u);
}

// On a long line the word walks look no further than kWordReach from the
// caret: a word that reaches further ends there, on a cell boundary; one
// within reach is the whole word, as on a short line.
TEST(CellWalk, WordsOnALongLineEndWithinReach) {
    const std::size_t reach = cells::kWordReach;
    const std::string kanji = "\x8a\xbf";
    struct Row {
        const char* what;
        std::string text;
        std::size_t pos;
        std::size_t word_begin, word_end, next, prev;
    };
    const std::string longWord(3 * reach, 'a');
    std::string kanjiRun;
    while (kanjiRun.size() < 3 * reach) kanjiRun += kanji;
    const std::string shortWord = std::string(2 * reach, ' ') + "abc" + std::string(2 * reach, ' ');
    const std::vector<Row> rows = {
        {"inside a long word", longWord, 1000 + reach, 1000, 1000 + 2 * reach, 1000 + 2 * reach,
         1000},
        {"at its start", longWord, 0, 0, reach, reach, 0},
        {"at its end, where the next word is the next line", longWord, 3 * reach, 2 * reach,
         3 * reach, 3 * reach + 2, 2 * reach},
        // 0xBF is no first byte: the walk back finds a character's end at
        // once, and the ends fall between characters.
        {"inside a long run of kanji, on a second byte", kanjiRun, reach + 1001, 1000,
         2 * reach + 1000, 2 * reach + 1000, 1000},
        {"a short word between long runs of spaces", shortWord, 2 * reach + 1, 2 * reach,
         2 * reach + 3, 3 * reach + 1, 2 * reach},
        {"the spaces before it", shortWord, 2 * reach - 1, reach - 1, 2 * reach, 2 * reach,
         reach - 1},
        {"the spaces after it, far from it", shortWord, 3 * reach + 13, 2 * reach + 13,
         4 * reach + 3, 4 * reach + 3, 2 * reach + 13},
    };
    for (const Row& row : rows) {
        const ByteDocument doc = Doc(row.text + "\r\nnext");
        const std::size_t pos = cells::Snap(doc, row.pos, false);
        const cells::Range word = cells::WordAt(doc, pos);
        EXPECT_EQ(word.begin, row.word_begin) << row.what;
        EXPECT_EQ(word.end, row.word_end) << row.what;
        EXPECT_EQ(cells::NextWord(doc, pos), row.next) << row.what;
        EXPECT_EQ(cells::PrevWord(doc, pos), row.prev) << row.what;
    }
}
