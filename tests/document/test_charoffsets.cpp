#include "document/charoffsets.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codepage/cp932codec.h"
#include "document/bytedoc.h"
#include "tests/support/bytes.h"
#include "tests/support/celltexts.h"

using velloran::ByteDocument;
using velloran::cells::CharacterOffsets;
using velloran::testutil::CaretPositions;
using velloran::testutil::Hex;
using velloran::testutil::RandomCellTexts;

namespace {

// Every caret position's offset is what DecodeLines counts in front of it,
// and the offset leads back to the position.
void ExpectOffsetsOf(const ByteDocument& doc, const CharacterOffsets& offsets) {
    const std::string text = doc.Text();
    ASSERT_EQ(offsets.Count(), velloran::cp932::DecodeLines(text).size()) << Hex(text);
    for (std::size_t pos : CaretPositions(text)) {
        const std::size_t offset = offsets.OffsetOf(pos);
        ASSERT_EQ(offset, velloran::cp932::DecodeLines(text.substr(0, pos)).size())
            << Hex(text) << "at " << pos;
        ASSERT_EQ(offsets.PositionOf(offset), pos) << Hex(text) << "at " << pos;
    }
    EXPECT_EQ(offsets.PositionOf(offsets.Count() + 5), text.size());
}

}  // namespace

// With marks every few bytes, as with the marks of a long text: a mark
// falls inside double-byte characters, between a CR and its LF, in long
// runs of lead bytes.
TEST(CharacterOffsets, CountAsDecodeLinesDoes) {
    for (std::size_t stride : {1, 3, 7, 1 << 14}) {
        for (const std::string& text : RandomCellTexts()) {
            ByteDocument doc;
            doc.Assign(std::string(text));
            const CharacterOffsets offsets(doc, stride);
            ExpectOffsetsOf(doc, offsets);
        }
    }
}

// Offsets asked for in the middle first: the marks made so far reach only
// that far, and those behind come when asked for.
TEST(CharacterOffsets, MakesMarksAsFarAsAsked) {
    ByteDocument doc;
    const std::string text = "\x82\xa0\x81\r\n\x88\x9f" + std::string(50, 'a') + "\r\n\x81\x40";
    doc.Assign(std::string(text));
    const CharacterOffsets offsets(doc, 4);
    EXPECT_EQ(offsets.OffsetOf(20), velloran::cp932::DecodeLines(text.substr(0, 20)).size());
    EXPECT_EQ(offsets.PositionOf(2), 3u);  // the lone lead byte
    EXPECT_EQ(offsets.PositionOf(3), 5u);  // behind the CR LF
    ExpectOffsetsOf(doc, offsets);
}

// Marks made ahead a slice at a time reach the end in as many slices as
// the text holds, and stay there through an edit in the middle; a new text
// has to be walked again. The offsets are those of marks made on demand.
TEST(CharacterOffsets, MakesMarksAhead) {
    ByteDocument doc;
    std::string text;
    for (int i = 0; i < 20; ++i) text += "\x88\x9f\x81\r\nab\x80";
    doc.Assign(std::string(text));
    CharacterOffsets offsets(doc, 4);
    EXPECT_FALSE(offsets.Complete());
    std::size_t slices = 1;
    while (!offsets.MakeAhead(16)) ++slices;
    EXPECT_TRUE(offsets.Complete());
    EXPECT_GE(slices, text.size() / (16 + 4));
    EXPECT_LE(slices, text.size() / 16 + 1);
    doc.Insert(50, "\x82");
    EXPECT_TRUE(offsets.Complete());
    ExpectOffsetsOf(doc, offsets);
    doc.Assign(std::string(text));
    EXPECT_FALSE(offsets.Complete());
    offsets.MakeAhead(30);
    ExpectOffsetsOf(doc, offsets);
}

// Edits anywhere, with the marks made before them: insertions that pair
// with the bytes around them (a lead byte before a trail, a CR before an
// LF), deletions that part them, across marks and of whole texts.
TEST(CharacterOffsets, FollowEdits) {
    std::mt19937 rng(932);
    const std::vector<std::string> pieces = {"\x81", "\x40", "\r", "\n", "\r\n", "a",
                                             "\x88\x9f", "\x80", "\x81\x81\x81", "xyz\r\n"};
    for (std::size_t stride : {1, 2, 5, 16}) {
        for (const std::string& start : RandomCellTexts()) {
            ByteDocument doc;
            doc.Assign(std::string(start));
            CharacterOffsets offsets(doc, stride);
            for (int edit = 0; edit < 6; ++edit) {
                // The marks as far as the end, or only as far as a place, or
                // made ahead a few bytes further.
                if (edit % 3 == 0) {
                    offsets.Count();
                } else if (edit % 3 == 1) {
                    offsets.OffsetOf(rng() % (doc.Size() + 1));
                } else {
                    offsets.MakeAhead(rng() % 8);
                }
                const std::size_t pos = rng() % (doc.Size() + 1);
                if (rng() % 2) {
                    std::string bytes;
                    for (int k = static_cast<int>(rng() % 4); k >= 0; --k)
                        bytes += pieces[rng() % pieces.size()];
                    doc.Insert(pos, bytes);
                } else {
                    doc.Erase(pos, rng() % 6);
                }
                ExpectOffsetsOf(doc, offsets);
            }
            doc.Assign("\x88\x9f\r\nnew");
            ExpectOffsetsOf(doc, offsets);
        }
    }
}

// A question far into a long text has its marks made by several threads,
// each over a part cut where a byte tells a cell boundary: the offsets are
// those of marks made one after another, whatever falls at the cuts (a
// double-byte character, a CR LF, long runs of bytes that may be first or
// second bytes, a text with no place to cut at all), and in the texts a
// loaded file gives: ASCII lines, prose, bytes shown as hex boxes.
TEST(CharacterOffsets, MarksMadeTogetherAreThoseMadeInTurn) {
    const std::size_t size = CharacterOffsets::kSharedWalk + (3u << 20);
    std::mt19937 rng(932);
    const std::vector<std::string> pieces = {"\x88\x9f", "\r\n", "a", "\x81", "\x80",
                                             std::string(3000, '\x88'), "\x82\xa9", "\r"};
    std::string mixed;
    while (mixed.size() < size) mixed += pieces[rng() % pieces.size()];
    const auto repeated = [size](std::string_view line) {
        std::string text;
        while (text.size() < size) text += line;
        return text;
    };
    const std::string texts[] = {
        mixed,
        std::string(size, '\x88') + "\x89\x40",
        repeated("plain words of an ASCII line\r\n"),
        repeated("\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd\x81\x42\r\n"),
        repeated("\x80\xa0\xfd\xfe\xff\x7f\x1b\x81\r\n\x82\x0d"),
    };
    for (const std::string& text : texts) {
        ByteDocument doc;
        doc.Assign(std::string(text));
        const CharacterOffsets together(doc);
        CharacterOffsets inTurn(doc);
        while (!inTurn.MakeAhead(CharacterOffsets::kSharedWalk / 4)) {
        }
        ASSERT_EQ(together.Count(), inTurn.Count());
        ASSERT_EQ(together.Count(), velloran::cp932::DecodeLines(text).size());
        for (std::size_t pos = 0; pos < text.size(); pos += 1 + rng() % 4001) {
            ASSERT_EQ(together.OffsetOf(pos), inTurn.OffsetOf(pos)) << "at " << pos;
            const std::size_t offset = inTurn.OffsetOf(pos);
            ASSERT_EQ(together.PositionOf(offset), inTurn.PositionOf(offset)) << "at " << pos;
        }
        // An offset far ahead, asked first.
        const CharacterOffsets byOffset(doc);
        const std::size_t late = inTurn.Count() - 5;
        EXPECT_EQ(byOffset.PositionOf(late), inTurn.PositionOf(late));
    }
}
