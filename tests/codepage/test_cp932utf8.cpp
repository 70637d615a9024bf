// The UTF-8 writer against glibc's own CP932 converter, character by
// character, and at every length of the ASCII run before a character, so
// that the eight-byte copy meets the character at each lane; every test
// with each kernel set (the scalar set's walk has no vector step).
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "codepage/cp932utf8.h"
#include "tests/support/bytes.h"
#include "tests/support/kernelsets.h"

namespace velloran::cp932 {
namespace {

using testutil::Hex;

// glibc's own walk over bytes: what iconv converts goes out as it is, and
// where it stops at a byte (refused, or cut off by the end), U+FFFD goes
// out for that byte and the walk goes on behind it.
std::string ByIconv(iconv_t cd, std::string in) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string result;
    char* ip = in.data();
    std::size_t il = in.size();
    while (il > 0) {
        char out[64];
        char* op = out;
        std::size_t ol = sizeof out;
        const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
        result.append(out, static_cast<std::size_t>(op - out));
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            result += kUtf8Replacement;
            ++ip;
            --il;
        }
    }
    return result;
}

// Runs body with each kernel set.
template <typename Body>
void EachWalk(Body body) {
    velloran::testutil::EachKernelSet([&body](sjisconv::KernelSet) { body(); });
}

std::string Write(const std::string& bytes, std::size_t& firstBad) {
    std::string out(Utf8Room(bytes.size()), '\xAA');
    out.resize(WriteUtf8(bytes, out.data(), firstBad));
    return out;
}

// Every byte of 0x80 and above before every byte, alone, at the end and
// before an 'a'.
TEST(Cp932Utf8, EveryPairAsIconvWalksIt) {
    const iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no iconv with CP932 here";
    EachWalk([cd] {
        for (unsigned first = 0x80; first < 0x100; ++first) {
            for (unsigned second = 0; second < 0x100; ++second) {
                for (const std::string tail : {"", "a"}) {
                    const std::string in =
                        std::string{static_cast<char>(first), static_cast<char>(second)} + tail;
                    const std::string expected = ByIconv(cd, in);
                    std::size_t bad = 0;
                    ASSERT_EQ(Hex(Write(in, bad)), Hex(expected)) << Hex(in);
                    EXPECT_EQ(bad != 0, expected.find(kUtf8Replacement) != std::string::npos)
                        << Hex(in);
                }
            }
        }
    });
    iconv_close(cd);
}

TEST(Cp932Utf8, AsciiRunsOfEveryLengthBeforeACharacter) {
    EachWalk([] {
        for (std::size_t run = 0; run <= 17; ++run) {
            const std::string ascii(run, 'a');
            std::size_t bad = 0;
            // 漢 (0x8ABF), then a lead byte that ends the bytes: U+FFFD.
            EXPECT_EQ(Write(ascii + "\x8A\xBF" + ascii + "\x8A", bad),
                      ascii + "\xE6\xBC\xA2" + ascii + std::string(kUtf8Replacement));
            EXPECT_EQ(bad, 2 * run + 3);
            EXPECT_EQ(Write(ascii, bad), ascii);
            EXPECT_EQ(bad, 0u);
        }
    });
}

// Long texts with each kind of character put at every place of an ASCII
// word and of a run of pairs: a pair whose trail is below 0x80, a character
// of two UTF-8 bytes or none among three-byte ones, a pair cut by the end.
TEST(Cp932Utf8, EveryKindOfCharacterAtEveryPlace) {
    const iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no iconv with CP932 here";
    const std::string kinds[] = {
        "\x8A\xBF",  // 漢, three bytes
        "\xB1",      // half-width katakana, three bytes
        "\x83\x9F",  // Greek alpha, two bytes
        "\x81\x7E",  // a pair with a trail below 0x80
        "\x80",      // no character
        "\x81\x20",  // a lead whose pair is none
        "\xE0\x40",  // a lead in the upper range
        "x",
    };
    EachWalk([cd, &kinds] {
        for (const std::string& odd : kinds) {
            for (std::size_t at = 0; at < 140; ++at) {
                std::string in;
                for (std::size_t k = 0; in.size() < 200; ++k)
                    in += (in.size() >= at && in.size() < at + odd.size() + 1 && k % 2) ? odd
                          : (k % 3 == 0)                                                ? "ab"
                                         : "\x93\xFA\x96\x7B";  // 日本
                for (const std::size_t cut : {in.size(), at + 1, at + 2}) {
                    const std::string text = in.substr(0, cut);
                    std::size_t bad = 0;
                    ASSERT_EQ(Hex(Write(text, bad)), Hex(ByIconv(cd, text))) << Hex(text);
                }
            }
        }
    });
    iconv_close(cd);
}

// Long texts of characters of every kind in random order, so that pairs
// straddle the vector walk's 64-byte blocks at every place, and a block
// with a byte that is no character comes after blocks without: both walks
// as iconv walks the text, the first such byte found at the same place.
TEST(Cp932Utf8, LongTextsByBothWalks) {
    const iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no iconv with CP932 here";
    const std::string good[] = {
        "\x8A\xBF", "\x93\xFA", "\xE0\x40", "\x81\x7E", "\x83\x9F", "\xB1", "\x87\x40",
        "\xFA\x40", "\x81\x81", "a",        "abcdefgh", "\r\n",     " ",    "\xED\x40",
    };
    const std::string none[] = {"\x80", "\x81\x20", "\xA0", "\xFD", "\x85\x40", "\xFC"};
    std::mt19937 random(5);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const std::size_t size = 100 + random() % 3000;
        const bool withNone = round % 2 == 1;
        while (text.size() < size) {
            text += withNone && random() % 200 == 0 ? none[random() % std::size(none)]
                                                    : good[random() % std::size(good)];
        }
        const std::string expected = ByIconv(cd, text);
        std::vector<std::size_t> bad;
        velloran::testutil::EachKernelSet([&](sjisconv::KernelSet) {
            ASSERT_EQ(Hex(Write(text, bad.emplace_back())), Hex(expected)) << Hex(text);
        });
        for (const std::size_t b : bad) EXPECT_EQ(b, bad.front()) << Hex(text);
        EXPECT_EQ(bad.front() != 0, expected.find(kUtf8Replacement) != std::string::npos);
    }
    iconv_close(cd);
}

}  // namespace
}  // namespace velloran::cp932
