/*
 * Checks caret stepping, snapping, character counting and word finding over code page 932 bytes
 * held in a ByteDocument. The random tests compare against references that work by other means: a
 * caret list built here line by line with CellAt, and the output of DecodeLines. The last kinds of
 * case, single steps and words, use fixed texts with positions worked out by hand. Positions are
 * byte offsets into the text throughout, and the end of the text counts as one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "codepage/cp932codec.h"
#include "document/bytedoc.h"
#include "document/cellwalk.h"
#include "tests/support/bytes.h"

using velloran::testutil::Hex;

namespace cells = velloran::cells;
using velloran::ByteDocument;

namespace {

ByteDocument Doc(std::string text) {
    ByteDocument doc;
    doc.Assign(std::move(text));
    return doc;
}

// The reference: every caret position of text, in order, found by walking
// each line (split at CR LF) from its start with CellAt.
std::vector<std::size_t> CaretPositions(const std::string& text) {
    std::vector<std::size_t> positions;
    std::size_t start = 0;
    // Each line gives the start of its cells and then its own end, so "a\r\nb" yields 0, 1, 3, 4
    // and position 2, inside the break, is left out. A text ending in CR LF goes round once more
    // with an empty line, so "\r\n" yields 0 and 2.
    while (true) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        // CellAt sees only this line, so a lead byte at its end cannot take the CR as its second
        // byte. The loop ends only if each length is above zero.
        for (std::size_t i = 0; i < line.size(); i += velloran::cp932::CellAt(line, i).length)
            positions.push_back(start + i);
        positions.push_back(end);
        if (end == text.size()) break;
        start = end + 2;
    }
    return positions;
}

// Random texts that lean on lead bytes (long ambiguous runs among them),
// control bytes and line breaks.
std::vector<std::string> RandomTexts() {
    // The fixed seed makes a failing text come up again on the next run with the same library.
    std::mt19937 rng(2401);
    std::uniform_int_distribution<int> byte(0, 255);
    // Repeated entries weight the choice: 0x81 fills three of the twenty places.
    const std::string hot = "\x81\x81\x81\x82\xa0\x88\x9f\xe0\xfc\x40\x80\xa0\xfd\r\n\r\n \t\x1b";
    std::uniform_int_distribution<std::size_t> pick(0, hot.size() - 1);
    // 0x81 can be a lead or a second byte, so walking back through the long run tells nothing
    // until its start is known. 9000 of them pair up evenly, which leaves 0x40 a cell of its own.
    std::vector<std::string> texts = {
        "", "\r\n", "\r\n\r\n", "\r\r\n\n", "a\r\nb", std::string(9000, '\x81') + "\x40\r\n\x81"};
    for (int n = 0; n < 300; ++n) {
        std::string s(static_cast<std::size_t>(byte(rng) % 48), '\0');
        // Values 0 to 179 of 256, about 70 percent, draw from hot; the rest take any byte.
        for (char& ch : s) ch = byte(rng) < 180 ? hot[pick(rng)] : static_cast<char>(byte(rng));
        texts.push_back(s);
    }
    return texts;
}

}  // namespace

// Next and Prev step through exactly the caret positions; Snap finds the
// nearest one on either side of any position.
TEST(CellWalk, CaretStepsMatchAWalkOfEachLine) {
    for (const std::string& text : RandomTexts()) {
        const ByteDocument doc = Doc(text);
        const std::vector<std::size_t> positions = CaretPositions(text);
        for (std::size_t k = 0; k < positions.size(); ++k) {
            const std::size_t pos = positions[k];
            // At the last position Next must stay put, as Prev must at the first.
            const std::size_t next = k + 1 < positions.size() ? positions[k + 1] : pos;
            const std::size_t prev = k > 0 ? positions[k - 1] : pos;
            ASSERT_EQ(cells::Next(doc, pos), next) << Hex(text) << "at " << pos;
            ASSERT_EQ(cells::Prev(doc, pos), prev) << Hex(text) << "at " << pos;
        }
        std::size_t k = 0;
        for (std::size_t pos = 0; pos <= text.size(); ++pos) {
            while (positions[k] < pos) ++k;
            // k is now the first caret position not below pos. In "a\r\nb", pos 2 gives after 3
            // and before 1. The index k - 1 is valid because position 0 is in every list, so k is
            // above 0 whenever after differs from pos.
            const std::size_t after = positions[k];
            const std::size_t before = after == pos ? pos : positions[k - 1];
            ASSERT_EQ(cells::Snap(doc, pos, false), before) << Hex(text) << "at " << pos;
            ASSERT_EQ(cells::Snap(doc, pos, true), after) << Hex(text) << "at " << pos;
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

TEST(CellWalk, CharacterOffsetsCountAsDecodeLinesDoes) {
    for (const std::string& text : RandomTexts()) {
        const ByteDocument doc = Doc(text);
        EXPECT_EQ(cells::CharacterCount(doc), velloran::cp932::DecodeLines(text).size())
            << Hex(text);
        // Cutting at a caret position splits neither a character nor a CR LF, so the decoded
        // prefix has as many units as the whole text has up to there.
        for (std::size_t pos : CaretPositions(text)) {
            const std::size_t index = cells::CharacterIndex(doc, pos);
            ASSERT_EQ(index, velloran::cp932::DecodeLines(text.substr(0, pos)).size())
                << Hex(text) << "at " << pos;
            ASSERT_EQ(cells::PositionOfCharacter(doc, index), pos) << Hex(text) << "at " << pos;
        }
        // An index past the last character is held to the end of the text.
        EXPECT_EQ(cells::PositionOfCharacter(doc, cells::CharacterCount(doc) + 5), text.size());
    }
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
