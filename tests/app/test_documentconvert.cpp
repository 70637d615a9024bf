#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "app/documentconvert.h"
#include "conv/internal/dispatch.h"
#include "conv/internal/reference.h"
#include "conv/sjisconv.h"
#include "document/bytedoc.h"
#include "tests/support/bytes.h"
#include "tests/support/sjislines.h"
#include "tests/support/textlines.h"
#include "textfile/textfile.h"

using namespace velloran;
using velloran::testutil::CountLines;
using velloran::testutil::SplitLines;

namespace {

// Pieces of every code the converter tells apart, and the bytes that end or
// cut lines.
std::string RandomPiece(std::mt19937& random) {
    static const char* const kPieces[] = {
        "\r\n", "\r",     "\n",     "\xB4\xC1", "\x8E\xB1", "\x8A\xBF", "\x1B$B",
        "4A",   "\x1B(B", "\x1B(I", "\x0E",     "\x0F",     "abc",      "0123456789abcdef",
    };
    return kPieces[random() % std::size(kPieces)];
}

// The same and more: an EOF byte (0x1A) that hides the rest of a line from
// the classifier, an SS2 before a non-katakana byte, JIS escapes that clear
// the high bit of a CR or LF behind them, a 0, and runs long enough for the
// kernels' blocks.
std::string RandomRichPiece(std::mt19937& random) {
    static const std::string kPieces[] = {
        "\r\n",
        "\r\n",
        "\r",
        "\n",
        "\x1A",
        "\x8E",
        "\x8E\xDF",
        "\x8E\x41",
        "\x8E\x40",
        "\xE0\x40",
        "\x1B$B",
        "\x1B$@",
        "\x1B(J",
        "\x1B(I",
        "\x1B(",
        "\x1B",
        "\x0E",
        "\x0F",
        "\x8D\x8A",
        std::string(1, '\0'),
        "\xA4\xA2\xA4\xA4",
        "\x82\xA0",
        "\xFE\xFE",
        "$\"",
        "1",
        std::string(70, 'p'),
        "\xB0\xA1\xB0\xA2\xB0\xA3\xB0\xA4\xB0\xA5\xB0\xA6\xB0\xA7\xB0\xA8",
    };
    return kPieces[random() % std::size(kPieces)];
}

// The document converted where it lies, as the window does it after a load:
// text through Assign's scan, or with loaded set, through the reader of a
// text file, whose text and line starts it takes as the memo's load does
// (for a text that the reader does not end early at a 0 byte).
std::string ConvertInPlace(const std::string& text, sjisconv::TAutoSjisConv& conv,
                           bool loaded = false) {
    ByteDocument doc;
    if (loaded && text.find('\0') == std::string::npos) {
        TextReader reader;
        reader.Feed(text);
        reader.Finish();
        LoadedText formed = reader.Take();
        EXPECT_EQ(formed.bytes, text) << "the text's breaks are all pairs already";
        doc.Assign(std::move(formed.bytes), std::move(formed.lineStarts),
                   ByteDocument::Breaks::kPaired);
    } else {
        doc.Assign(std::string(text));
    }
    EXPECT_TRUE(ConvertsInPlace(doc, text.size() + 2));
    TextConverter converter(conv.State(),
                            [](std::string_view) { ADD_FAILURE() << "in place uses no sink"; });
    ConvertDocumentInPlace(doc, converter);
    // The index is the one a fresh scan of the converted text gives.
    ByteDocument fresh;
    fresh.Assign(doc.Text());
    EXPECT_EQ(doc.LineCount(), fresh.LineCount());
    for (std::size_t i = 0; i < std::min(doc.LineCount(), fresh.LineCount()); ++i)
        EXPECT_EQ(doc.LineStart(i), fresh.LineStart(i)) << "line " << i;
    return doc.Text();
}

// The document through the road of an edited one, into a new text.
std::string ConvertIntoNewText(const std::string& text, sjisconv::TAutoSjisConv& conv) {
    ByteDocument doc;
    doc.Assign(std::string(text));
    std::string got;
    TextConverter converter(conv.State(), [&got](std::string_view bytes) { got += bytes; });
    ConvertDocumentLines(doc, CountLines(text), converter);
    converter.Flush();
    return got;
}

// The plain road: every line by the step routines' walk, each followed by
// CR LF.
std::string Reference(const std::string& text, std::size_t count) {
    sjisconv::KanjiMode = sjisconv::KanaMode = 0;
    std::string out;
    const std::vector<std::string> lines = SplitLines(text);
    for (std::size_t i = 0; i < count; ++i)
        out += sjisconv::ReferenceConvertToSjis(lines[i]) + "\r\n";
    return out;
}

}  // namespace

// A memo edited into many pieces converts as its lines do one by one,
// whether a line lies in one piece or spans several, and whatever follows
// it in its piece.
TEST(ConvertDocumentLines, EditedDocumentConvertsLineByLine) {
    std::mt19937 random(932);
    sjisconv::TAutoSjisConv conv(nullptr);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (int i = random() % 40; i > 0; --i) text += RandomPiece(random);
        ByteDocument doc;
        doc.Assign(std::string(text));
        for (int edit = random() % 12; edit > 0; --edit) {
            const std::size_t at = random() % (text.size() + 1);
            if (random() % 3 == 0 && at < text.size()) {
                const std::size_t n = 1 + random() % 4;
                doc.Erase(at, n);
                text.erase(at, n);
            } else {
                const std::string piece = RandomPiece(random);
                doc.Insert(at, piece);
                text.insert(at, piece);
            }
        }
        ASSERT_EQ(doc.Text(), text);
        const std::size_t count = CountLines(text);
        const std::string expected = Reference(text, count);

        sjisconv::KanjiMode = sjisconv::KanaMode = 0;
        std::string got;
        TextConverter converter(conv.State(), [&got](std::string_view bytes) { got += bytes; });
        ConvertDocumentLines(doc, count, converter);
        converter.Flush();
        ASSERT_EQ(got, expected) << ::testing::PrintToString(text);
    }
}

// Random texts rich in the bytes that make lines shrink (escape sequences,
// SS2, SO, SI) and that end, hide or cut them (CR, LF, 0x1A, 0): converted in
// place they give what the road of an edited document and the reference walk
// give, with the same modes left behind.
TEST(ConvertDocumentInPlace, MatchesTheLineRoadAndTheReference) {
    std::mt19937 random(1932);
    sjisconv::TAutoSjisConv conv(nullptr);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (int i = random() % 80; i > 0; --i) text += RandomRichPiece(random);
        const std::string expected = Reference(text, CountLines(text));
        const auto kanji = sjisconv::KanjiMode;
        const auto kana = sjisconv::KanaMode;

        sjisconv::KanjiMode = sjisconv::KanaMode = 0;
        ASSERT_EQ(ConvertIntoNewText(text, conv), expected) << ::testing::PrintToString(text);
        sjisconv::KanjiMode = sjisconv::KanaMode = 0;
        ASSERT_EQ(ConvertInPlace(text, conv), expected) << ::testing::PrintToString(text);
        ASSERT_EQ(sjisconv::KanjiMode, kanji);
        ASSERT_EQ(sjisconv::KanaMode, kana);
    }
}

// A line that shrinks by an odd count puts its CR LF one byte before the old
// one, so the old CR is overwritten by the new LF: a walk that read the
// break bytes after writing would lose the line's end there. Found in the
// Shift_JIS corpus, where "/M" and the kanji 0x8E 0xAE read as EUC-JP: an
// SS2 katakana, which loses its SS2. The lines behind it shift by one, two,
// three bytes.
TEST(ConvertDocumentInPlace, LineThatShrinksByAnOddCount) {
    sjisconv::TAutoSjisConv conv(nullptr);
    const std::string text =
        "/M\x8e\xae/\r\n"
        "/M\x8e\xae/\r\n"
        "\x1b$B$\"\x1b(B\r\n"  // six bytes of escapes go
        "\x8e\xb1\x8e\xb2\x8e\xb3\r\n"
        "last";
    const std::string expected =
        "/M\xae/\r\n"
        "/M\xae/\r\n"
        "\x82\xa0\r\n"
        "\xb1\xb2\xb3\r\n"
        "last\r\n";
    sjisconv::KanjiMode = sjisconv::KanaMode = 0;
    ASSERT_EQ(Reference(text, CountLines(text)), expected);
    sjisconv::KanjiMode = sjisconv::KanaMode = 0;
    EXPECT_EQ(ConvertInPlace(text, conv), expected);
}

// Lines longer than the converter's own buffer go through a buffer of their
// own, and the last lines have fewer bytes behind them than a block: all
// agree with the reference walk.
TEST(ConvertDocumentInPlace, LongLinesAndTheTextsEnd) {
    std::mt19937 random(2);
    std::string longLine;
    while (longLine.size() < 700'000) longLine += RandomRichPiece(random);
    for (char& c : longLine) {
        if (c == '\r' || c == '\n') c = '\x8e';
    }
    const std::string text = "\x1b$B" + longLine + "\r\nshort\r\n\xb0\xa1" + longLine + "\r\nend";
    sjisconv::TAutoSjisConv conv(nullptr);
    sjisconv::KanjiMode = sjisconv::KanaMode = 0;
    const std::string expected = Reference(text, CountLines(text));
    sjisconv::KanjiMode = sjisconv::KanaMode = 0;
    EXPECT_TRUE(ConvertInPlace(text, conv) == expected);
}

// A text whose every break is a CR LF pair (as loaded from a file) goes in
// runs of lines through the converter's bulk road, with each kernel set and
// the bulk road forced on for all of them: the same bytes and modes as the
// reference walk, and the index a fresh scan gives. Small random texts, and
// large ones whose runs end at the converter's block edge, with lines longer
// than a block, a 0 byte, and a last line with and without its break.
TEST(ConvertDocumentInPlace, PairedTextsGoInRunsOfLines) {
    std::mt19937 random(7932);
    std::vector<std::string> texts;
    for (int round = 0; round < 600; ++round) {
        std::string text;
        for (int i = random() % 80; i > 0; --i) text += RandomRichPiece(random);
        texts.push_back(testutil::PairBreaks(text));
    }
    for (int round = 0; round < 3; ++round) {
        std::string text;
        while (text.size() < 700'000) {
            const std::string piece = RandomRichPiece(random);
            if (piece.find('\0') == std::string::npos || round == 2) text += piece;
        }
        if (round == 1) text += std::string(300'000, 'L') + "\r\n\xb0\xa1";
        texts.push_back(testutil::PairBreaks(text));
    }
    sjisconv::TAutoSjisConv conv(nullptr);
    sjisconv::ForceLinesInBulk(true);
    for (const sjisconv::KernelSet set : sjisconv::AvailableKernelSets()) {
        ASSERT_TRUE(sjisconv::ForceKernelSet(set));
        for (const std::string& text : texts) {
            sjisconv::KanjiMode = sjisconv::KanaMode = 0;
            const std::string expected = Reference(text, CountLines(text));
            const auto kanji = sjisconv::KanjiMode;
            const auto kana = sjisconv::KanaMode;
            sjisconv::KanjiMode = sjisconv::KanaMode = 0;
            ASSERT_TRUE(ConvertInPlace(text, conv, true) == expected)
                << sjisconv::KernelSetName(set) << " "
                << ::testing::PrintToString(text.substr(0, 400));
            ASSERT_EQ(sjisconv::KanjiMode, kanji) << sjisconv::KernelSetName(set);
            ASSERT_EQ(sjisconv::KanaMode, kana) << sjisconv::KernelSetName(set);
        }
    }
    sjisconv::ForceLinesInBulk(false);
    sjisconv::ForceKernelSet(sjisconv::AvailableKernelSets().back());
}

// Mixed lines in the same windows (EUC-JP, JIS with its escapes, Shift_JIS)
// go to the line road inside the bulk road. A line decided by its bytes
// before a 0x1A may hold bytes behind it that the walk turns into an LF or
// a CR (0x8A and 0x8D lose their high bit under EUC-JP and JIS): the bulk
// road must leave such a line, or the index would miss the break it gains.
TEST(ConvertDocumentInPlace, MixedLinesWithBreaksMadeBehindAnEof) {
    std::string text;
    for (int i = 0; i < 6; ++i) {
        text += "\xb0\xa1\xb0\xa2 euc\r\n"
                "\x1b$B0!\x1b(B jis\r\n"
                "\x88\x9f sjis\r\n";
        if (i == 2) text += "\xb0\xa1\x1a\x8a\xb0\xa1\x8d\r\n";  // EUC-JP: gains LF and CR
        if (i == 4) text += "ab\x1a\x8a\x8d\r\n";                  // JIS: the same
    }
    sjisconv::TAutoSjisConv conv(nullptr);
    sjisconv::ForceLinesInBulk(true);
    for (const sjisconv::KernelSet set : sjisconv::AvailableKernelSets()) {
        ASSERT_TRUE(sjisconv::ForceKernelSet(set));
        sjisconv::KanjiMode = sjisconv::KanaMode = 0;
        const std::string expected = Reference(text, CountLines(text));
        ASSERT_GT(std::count(expected.begin(), expected.end(), '\n'),
                  static_cast<std::ptrdiff_t>(CountLines(text)))
            << "the walk makes breaks of its own";
        sjisconv::KanjiMode = sjisconv::KanaMode = 0;
        EXPECT_EQ(ConvertInPlace(text, conv, true), expected) << sjisconv::KernelSetName(set);
    }
    sjisconv::ForceLinesInBulk(false);
    sjisconv::ForceKernelSet(sjisconv::AvailableKernelSets().back());
}

// The window's convert leaves Shift_JIS as it is, whatever its high bytes
// alone suggest, and still converts EUC-JP: every code of code page 932
// alone on a line (those that EUC-JP holds too are converted as EUC-JP) and
// real words in both codes; in place and by the road of an edited memo,
// with each kernel set, the bulk road forced on for each.
TEST(ConvertDocumentInPlace, ShiftJisStaysAndEucJpIsConverted) {
    std::vector<testutil::LineAndResult> lines = testutil::EveryCodeAlone();
    for (const auto& words : {testutil::ShiftJisWords(), testutil::EucJpWords()})
        lines.insert(lines.end(), words.begin(), words.end());
    const testutil::LineAndResult text = testutil::Text(lines);
    sjisconv::TAutoSjisConv conv(nullptr);
    sjisconv::ForceLinesInBulk(true);
    for (const sjisconv::KernelSet set : sjisconv::AvailableKernelSets()) {
        ASSERT_TRUE(sjisconv::ForceKernelSet(set));
        sjisconv::KanjiMode = sjisconv::KanaMode = 0;
        EXPECT_EQ(testutil::FirstDifference(ConvertInPlace(text.line, conv, true), text.converted),
                  "")
            << "in place, " << sjisconv::KernelSetName(set);
        sjisconv::KanjiMode = sjisconv::KanaMode = 0;
        EXPECT_EQ(testutil::FirstDifference(ConvertIntoNewText(text.line, conv), text.converted),
                  "")
            << "edited, " << sjisconv::KernelSetName(set);
    }
    sjisconv::ForceLinesInBulk(false);
    sjisconv::ForceKernelSet(sjisconv::AvailableKernelSets().back());
}

// Only an unedited document within the limit converts in place: an edit,
// or a last line whose CR LF would take the text past the limit, sends it
// the road of a new text.
TEST(ConvertDocumentInPlace, OnlyAnUneditedDocumentWithinTheLimit) {
    ByteDocument doc;
    doc.Assign("ab\r\ncd");
    EXPECT_TRUE(ConvertsInPlace(doc, 8));
    EXPECT_FALSE(ConvertsInPlace(doc, 7));
    doc.Insert(1, "x");
    EXPECT_FALSE(ConvertsInPlace(doc, 100));
}
