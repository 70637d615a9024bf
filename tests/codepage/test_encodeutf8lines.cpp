// EncodeUtf8Lines, the bulk road of UTF-8 text into code page 932, with
// each kernel set against a model built line by line on EncodeUtf8: the
// whole lines before the first one it cannot take, in the same bytes. The
// texts put every kind of character, byte and line break at every place of
// the 64-byte blocks of the vector step.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codepage/cp932codec.h"
#include "tests/support/bytes.h"
#include "tests/support/kernelsets.h"

namespace cp932 = velloran::cp932;
using velloran::testutil::Hex;

namespace {

struct Expected {
    std::string out;
    std::size_t read = 0;
    std::size_t lines = 0;
    bool complete = true;
};

// Whether EncodeUtf8 writes line without a "?" of its own and the line
// holds no 0 byte; its bytes into out.
bool Takes(std::string_view line, std::string& out) {
    if (line.find('\0') != std::string_view::npos) return false;
    std::string bytes(line.size(), '\0');
    std::vector<cp932::Unwritten> unwritten;
    bytes.resize(cp932::EncodeUtf8(line, bytes.data(), unwritten));
    out += bytes;
    return unwritten.empty();
}

// The lines, ended by LF, CR LF or CR, up to the first that EncodeUtf8 does
// not take whole; a CR that ends the text may be the first of a CR LF, and
// the bytes behind the last break are no whole line.
Expected Model(const std::string& text, bool lf) {
    Expected e;
    std::size_t start = 0;
    for (;;) {
        const std::size_t brk = text.find_first_of("\r\n", start);
        std::string out;
        if (brk == std::string::npos) {
            e.complete = Takes(std::string_view(text).substr(start), out);
            return e;
        }
        if (!Takes(std::string_view(text).substr(start, brk - start), out) ||
            (text[brk] == '\r' && brk + 1 == text.size())) {
            e.complete = false;
            return e;
        }
        e.out += out + (lf ? "\n" : "\r\n");
        start = brk + (text[brk] == '\r' && text[brk + 1] == '\n' ? 2 : 1);
        e.read = start;
        ++e.lines;
    }
}

// Mostly what the vector step takes (ASCII, breaks, characters of three
// bytes of one and of two bytes in code page 932), now and then what it
// leaves to the scalar walk: characters of two and four bytes, characters
// that code page 932 has no code for, bytes of no character, a 0.
std::string Text(std::mt19937& random, bool withStops) {
    static const char* const kTaken[] = {
        "a",
        "ab cd efgh ijkl",
        "\t",
        "\n",
        "\r\n",
        "\r",
        "\xE6\x97\xA5",  // 日 -> 93 FA
        "\xE6\x9C\xAC",  // 本
        "\xEF\xBD\xB1",  // ｱ -> B1, one byte
        "\xE3\x80\x9C",  // 〜 -> 81 60
        "\xEF\xBD\x9E",  // ～ -> 81 60
        "\xE7\xBA\x8A",  // 纊 -> FA 5C
        "\xE2\x85\xA0",  // Ⅰ -> 87 54
        "\xE2\x80\xBE",  // ‾
    };
    static const char* const kLeft[] = {
        "\xCE\xB1",          // α, two bytes
        "\xC2\xA7",          // §, two bytes
        "\xC3\xA9",          // é, no code
        "\xEA\xB0\x80",      // 가, three bytes, no code
        "\xEF\xBF\xBF",      // U+FFFF, no code
        "\xF0\x9F\x98\x80",  // four bytes, no code
        "\xE0\x80\x80",      // overlong
        "\xED\xA0\x80",      // a surrogate
        "\xE6\x97",          // cut short
        "\x80",              // a lone continuation byte
        "\xFF",
    };
    std::string text;
    const std::size_t size = random() % 700;
    while (text.size() < size) {
        if (withStops && random() % 150 == 0) {
            const std::size_t k = random() % (std::size(kLeft) + 1);
            text += k == std::size(kLeft) ? std::string(1, '\0') : std::string(kLeft[k]);
        } else {
            text += kTaken[random() % std::size(kTaken)];
        }
    }
    return text;
}

TEST(EncodeUtf8Lines, EveryKernelSetAsLineByLine) {
    std::mt19937 random(41);
    std::vector<std::string> texts;
    for (int i = 0; i < 1500; ++i) texts.push_back(Text(random, i % 3 != 0));
    // A long run of blocks the vector step takes, ended by each kind of
    // stop at each place of a block.
    const std::string run = Text(random, false);
    for (const char* stop : {"\xC3\xA9", "\xEA\xB0\x80", "\xE0\x80\x80", "\r", "\x80"}) {
        for (std::size_t at = 0; at < 70; ++at) texts.push_back(run.substr(0, 300 + at) + stop);
    }
    velloran::testutil::EachKernelSet([&texts](sjisconv::KernelSet) {
        for (const std::string& text : texts) {
            for (const bool lf : {false, true}) {
                const Expected e = Model(text, lf);
                // Exactly the room promised, on the heap, for the sanitizer.
                const std::unique_ptr<char[]> out(new char[2 * text.size()]);
                const cp932::Utf8Lines got = cp932::EncodeUtf8Lines(text, out.get(), lf);
                ASSERT_EQ(Hex(std::string(out.get(), got.written)), Hex(e.out))
                    << Hex(text) << (lf ? " with LF" : "");
                ASSERT_EQ(got.read, e.read) << Hex(text);
                ASSERT_EQ(got.lines, e.lines) << Hex(text);
                ASSERT_EQ(got.complete, e.complete) << Hex(text);
            }
        }
    });
}

}  // namespace
