// The quick look for lines that may be UTF-8 text: it must never pass over
// a line that IsUtf8Line calls UTF-8, and should stop at little else.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "textfile/utf8lines.h"
#include "textfile/utf8rule.h"
#include "tests/support/bytes.h"

using velloran::report::ChunkUtf8Look;
using velloran::report::FirstMaybeUtf8Line;
using velloran::report::IsUtf8Line;
using velloran::testutil::Hex;

namespace {

// The rule, a byte at a time: where the first line starts that holds a
// high byte and has UTF-8's shape; a sequence cut by the text's end counts
// as whole (its line may go on in the next chunk).
std::size_t Reference(const std::string& text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        bool high = false;
        bool shaped = true;
        for (std::size_t i = start; i < end && shaped;) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x80) {
                ++i;
                continue;
            }
            high = true;
            if (c < 0xC0) {
                shaped = false;
                break;
            }
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            for (std::size_t k = 1; k < length; ++k) {
                if (i + k == end) {
                    shaped = shaped && last;
                    break;
                }
                if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) shaped = false;
            }
            i += length;
        }
        if (high && shaped) return start;
        if (last) break;
        start = end + 1;
    }
    return text.size();
}

}  // namespace

TEST(Utf8Lines, StopsAtTheFirstLineShapedAsUtf8) {
    const std::string utf8 = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
    const std::string euc = "\xC6\xFC\xCB\xDC";           // 日本 in EUC-JP
    const std::string sjis = "\x93\xFA\x96\x7B";          // 日本 in Shift_JIS
    struct Case {
        const char* what;
        std::string text;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {"no line", "", 0},
        {"ASCII only", "abc\r\ndef\n", 9},
        {"EUC-JP and Shift_JIS lines", euc + "\n" + sjis + "\r\n", 11},
        {"a UTF-8 line after them", euc + "\n" + sjis + "\r\n" + utf8 + "\n", 11},
        {"after a lone CR", euc + "\r" + utf8, 5},
        {"the last line, without a break", "a\n" + utf8, 2},
        {"a sequence cut by a break", "\xE6\x97\n" + euc + "\n", 8},
        // The cut sequence's lead announces bytes that the next line holds;
        // that line is shaped as UTF-8 all the same.
        {"a line after a cut sequence", "\xF0\x9F\n" + utf8 + "\n", 3},
        {"a line after a cut sequence and CR LF", "\xF0\r\n" + utf8 + "\n", 3},
        {"a continuation byte without a lead",
         "a\x80"
         "b\n",
         4},
        {"a lead byte followed by a lead byte", "\xC3\xC3\xA9\n", 4},
        {"a cut sequence at the text's end", "a\n\xE6\x97", 2},
        {"two-byte characters that read as EUC-JP too", "\xCC\xBE\n", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FirstMaybeUtf8Line(c.text), c.expected) << c.what << ": " << Hex(c.text);
        EXPECT_EQ(Reference(c.text), c.expected) << c.what << " (the rule itself)";
    }
}

// Texts of lines of every kind, mostly one kind besides ASCII, so that
// whole lines of UTF-8 come up.
class RandomTexts {
public:
    std::string Next() {
        const auto& kind = kinds_[random_() % kinds_.size()];
        std::string text;
        for (int i = static_cast<int>(random_() % 120); i > 0; --i) {
            const unsigned roll = random_() % 8;
            text += roll < 3   ? Pick(common_)
                    : roll < 7 ? Pick(kind)
                               : Pick(kinds_[random_() % kinds_.size()]);
        }
        return text;
    }
    std::mt19937& Random() { return random_; }

private:
    const std::string& Pick(const std::vector<std::string>& from) {
        return from[random_() % from.size()];
    }
    std::mt19937 random_{1234};
    const std::vector<std::string> common_ = {"a", " ", "abcdefgh", "\r", "\n", "\r\n"};
    const std::vector<std::vector<std::string>> kinds_ = {
        {"\xE6\x97\xA5", "\xC3\xA9", "\xF0\x9F\x98\x80"},          // UTF-8
        {"\xC6\xFC", "\xA4\xA2", "\x8E\xB1", "\xE3\xA1"},          // EUC-JP
        {"\x93\xFA", "\x82\xA0", "\x88\x9F", "\xB1"},              // Shift_JIS
        {"\xE6", "\x97", "\xF0\x9F", "\xC0\xAF", "\xFF", "\x80"},  // cut or out of shape
    };
};

// Lines of every kind at every place across the 64-byte blocks: the same
// place as the rule, and never past a line that IsUtf8Line calls UTF-8.
TEST(Utf8Lines, RandomTextsAgainstTheRule) {
    RandomTexts texts;
    for (int round = 0; round < 20000; ++round) {
        const std::string text = texts.Next();
        const std::size_t found = FirstMaybeUtf8Line(text);
        ASSERT_EQ(found, Reference(text)) << Hex(text);
        // No line before the place is UTF-8 text.
        std::size_t start = 0;
        while (start < found) {
            const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
            ASSERT_FALSE(IsUtf8Line(std::string_view(text).substr(start, end - start)))
                << Hex(text);
            start = end + 1;
        }
    }
}

// A text looked at in chunks as it is read: for every line start in a
// chunk up to the place given, the rule from there finds the same place.
TEST(Utf8Lines, ChunkedLookHoldsFromEveryLineStartBeforeIt) {
    RandomTexts texts;
    for (int round = 0; round < 5000; ++round) {
        const std::string text = texts.Next();
        ChunkUtf8Look look;
        bool lineStart = true;  // the chunk starts a line
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t size =
                std::min<std::size_t>(1 + texts.Random()() % 80, text.size() - at);
            const std::string chunk = text.substr(at, size);
            const std::size_t found = look(chunk);
            ASSERT_LE(found, chunk.size());
            for (std::size_t q = 0; q <= found && q < chunk.size(); ++q) {
                const bool starts =
                    q == 0 ? lineStart : chunk[q - 1] == '\r' || chunk[q - 1] == '\n';
                if (!starts) continue;
                ASSERT_EQ(Reference(chunk.substr(q)), found - q)
                    << Hex(text) << " chunk at " << at << ", line at " << q;
            }
            lineStart = chunk.back() == '\r' || chunk.back() == '\n';
            at += size;
        }
    }
}
