#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/documentconvert.h"
#include "conv/internal/reference.h"
#include "conv/sjisconv.h"
#include "document/bytedoc.h"
#include "textfile/textfile.h"

using namespace velloran;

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
        TextConverter converter(conv, [&got](std::string_view bytes) { got += bytes; });
        ConvertDocumentLines(doc, count, converter);
        converter.Flush();
        ASSERT_EQ(got, expected) << ::testing::PrintToString(text);
    }
}
