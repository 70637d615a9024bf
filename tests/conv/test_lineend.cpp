// The line-end scan against a plain byte-by-byte reading, with each kernel
// set: every position of a byte of every kind, on every lane of the 64-byte
// windows and in the short end after them, over exact-size buffers. And the
// guess of a text's line count, the room of a line index.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "conv/breaks.h"
#include "tests/support/kernelsets.h"

namespace {

struct Expected {
    std::size_t stop;
    bool plain;
};

Expected Reference(const std::string& s) {
    Expected e{0, true};
    for (; e.stop < s.size(); ++e.stop) {
        const auto c = static_cast<unsigned char>(s[e.stop]);
        if (c == '\r' || c == '\n' || c == 0) break;
        if (c < 0x20 || c > 0x7F) e.plain = false;
    }
    return e;
}

::testing::AssertionResult Agrees(const std::string& s) {
    auto buffer = std::make_unique<char[]>(s.size());
    if (!s.empty()) std::memcpy(buffer.get(), s.data(), s.size());
    const char* begin = buffer.get();
    const char* end = begin + s.size();
    const Expected e = Reference(s);
    const sjisconv::LineEnd got = sjisconv::FindLineEnd(begin, end);
    if (static_cast<std::size_t>(got.stop - begin) == e.stop && got.plain == e.plain) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << ::testing::PrintToString(s) << ": expected stop " << e.stop << " plain " << e.plain
           << ", found " << (got.stop - begin) << " plain " << got.plain;
}

const char kKinds[] = {'\r', '\n', '\0', '\t', 0x1B, 0x1F, 0x20, 0x7F, '\x80', '\xA4', '\xFF'};

TEST(FindLineEnd, OneByteOfEachKindAnywhere) {
    velloran::testutil::EachKernelSet([](sjisconv::KernelSet) {
        for (std::size_t length = 0; length <= 140; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                for (char kind : kKinds) {
                    std::string s(length, 'x');
                    s[at] = kind;
                    ASSERT_TRUE(Agrees(s));
                }
            }
        }
    });
}

// A byte that is not plain before the break, after it, or both.
// Lengths about one and two windows as well as short ones.
TEST(FindLineEnd, NotPlainBeforeOrAfterTheBreak) {
    std::vector<std::size_t> lengths = {63, 64, 65, 127, 128, 129};
    for (std::size_t length = 2; length <= 40; ++length) lengths.push_back(length);
    velloran::testutil::EachKernelSet([&lengths](sjisconv::KernelSet) {
        for (const std::size_t length : lengths) {
            for (std::size_t brk = 0; brk < length; ++brk) {
                for (std::size_t odd = 0; odd < length; ++odd) {
                    if (odd == brk) continue;
                    for (char b : {'\n', '\r', '\0'}) {
                        std::string s(length, 'y');
                        s[brk] = b;
                        s[odd] = '\xB0';
                        ASSERT_TRUE(Agrees(s));
                    }
                }
            }
        }
    });
}

TEST(FindLineEnd, RandomText) {
    velloran::testutil::EachKernelSet([](sjisconv::KernelSet) {
        std::mt19937 random(3);
        for (int round = 0; round < 20000; ++round) {
            std::string s(random() % 300, ' ');
            for (char& c : s) {
                const unsigned pick = random() % 256;
                c = pick < 3 ? kKinds[random() % sizeof kKinds]
                             : static_cast<char>(0x20 + random() % 0x60);
            }
            ASSERT_TRUE(Agrees(s));
        }
    });
}

// A guess is room for the lines of an evenly broken text with less than
// an eighth to spare, never less than it needs, and never more than a text
// of that size can hold; it is 0 where there is nothing to sample.
TEST(GuessLineCount, RoomForTheLinesOfTheText) {
    const auto lines = [](const std::string& line, std::size_t count) {
        std::string text;
        for (std::size_t k = 0; k < count; ++k) text += line;
        return text;
    };
    const struct {
        const char* what;
        std::string text;
        std::size_t lines;  // lines of the text; 0 for a text given no guess
    } cases[] = {
        {"CR LF lines", lines("\x93\xfa\x96\x7b\x8c\xea text\r\n", 40000), 40001},
        {"LF lines", lines("abcdefghij\n", 40000), 40001},
        {"lone CRs", lines("abc\r", 100000), 100001},
        {"every byte a break", std::string(300000, '\n'), 300001},
        {"no break", std::string(300000, 'x'), 1},
        {"too small to sample", lines("abc\r\n", 1000), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& text = c.text;
        const std::size_t guess = sjisconv::GuessLineCount(
            text.size(), [&text](std::size_t at, char* into, std::size_t n) {
                return text.copy(into, n, at);
            });
        if (c.lines == 0) {
            EXPECT_EQ(guess, 0u);
            continue;
        }
        EXPECT_GE(guess, c.lines);
        EXPECT_LE(guess, std::min(c.lines + c.lines / 8 + 64, text.size() + 1));
    }
    const std::string text(1 << 20, '\n');
    EXPECT_EQ(sjisconv::GuessLineCount(text.size(), [](std::size_t, char*, std::size_t) {
                  return std::size_t{0};
              }),
              0u)
        << "a text whose samples cannot be read";
}

}  // namespace
