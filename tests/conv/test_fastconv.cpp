// The fast line driver against the plain walk of the step routines: the
// same result, the same modes afterwards and the same DetectedCode, whatever
// the line and the modes it starts from. Every test runs once for each set
// of kernels that this build holds and this CPU runs (scalar, SSE2, AVX2,
// AVX-512), and each line goes through the three ways of calling the fast
// driver: in place (ConvertToSjis), into a separate buffer of exactly the
// line's size (ConvertLine with nothing readable behind the line), and
// padded (with random padding bytes, which must not matter).
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "conv/breaks.h"
#include "conv/internal/dispatch.h"
#include "conv/internal/kernels.h"
#include "conv/internal/reference.h"
#include "conv/internal/runmasks.h"
#include "conv/sjisconv.h"
#include "tests/support/bytes.h"
#include "tests/support/convstate.h"
#include "tests/support/sjislines.h"

using velloran::testutil::B;
using velloran::testutil::Hex;

namespace {

using sjisconv::DetectedCode;
using sjisconv::KanaMode;
using sjisconv::KanjiMode;

constexpr std::uint8_t kOn = 0x80;
constexpr int ESC = 0x1B, SO = 0x0E, SI = 0x0F, LF = 0x0A;

using State = velloran::testutil::ConvState;
using velloran::testutil::Describe;
using velloran::testutil::Now;
using velloran::testutil::Set;

class FastDriver : public ::testing::TestWithParam<sjisconv::KernelSet> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sjisconv::ForceKernelSet(GetParam()));
        Set({0, 0, 0});
    }
    void TearDown() override {
        sjisconv::ForceKernelSet(sjisconv::AvailableKernelSets().back());
        Set({0, 0, 0});
    }

    // Converts line from `start` by the reference and by each fast way;
    // reports the first difference. Leaves the reference's state behind.
    ::testing::AssertionResult Same(const std::string& line, State start) {
        Set(start);
        const std::string expected = sjisconv::ReferenceConvertToSjis(line);
        const State after = Now();

        struct Way {
            const char* name;
            std::string result;
            State state;
        };
        std::vector<Way> ways;

        Set(start);
        ways.push_back({"in place", conv_.ConvertToSjis(line), Now()});

        Set(start);
        {
            // Exact-size buffers, so the sanitizers see any access past them.
            auto in = std::make_unique<char[]>(line.size());
            auto out = std::make_unique<char[]>(line.size());
            if (!line.empty()) std::memcpy(in.get(), line.data(), line.size());
            const std::size_t n =
                sjisconv::ConvertLine(conv_.State(), {in.get(), line.size()}, out.get());
            ways.push_back({"separate", std::string(out.get(), n), Now()});
        }

        Set(start);
        {
            const std::size_t padded = line.size() + sjisconv::kLinePadding;
            auto in = std::make_unique<char[]>(padded);
            auto out = std::make_unique<char[]>(padded);
            if (!line.empty()) std::memcpy(in.get(), line.data(), line.size());
            for (std::size_t i = line.size(); i < padded; ++i)
                in[i] = static_cast<char>(padding_(rng_));
            const std::size_t n = sjisconv::ConvertLine(conv_.State(), {in.get(), line.size()},
                                                        out.get(), sjisconv::kLinePadding);
            ways.push_back({"padded", std::string(out.get(), n), Now()});
        }

        for (const Way& way : ways) {
            if (way.result != expected || !(way.state == after)) {
                return ::testing::AssertionFailure()
                       << sjisconv::KernelSetName(GetParam()) << ", " << way.name << ", line "
                       << Hex(line) << " from " << Describe(start) << "\n  reference "
                       << Hex(expected) << " with " << Describe(after) << "\n  fast      "
                       << Hex(way.result) << " with " << Describe(way.state);
            }
        }
        Set(after);
        return ::testing::AssertionSuccess();
    }

    sjisconv::TAutoSjisConv conv_{nullptr};
    std::mt19937 rng_{4711};
    std::uniform_int_distribution<int> padding_{0, 255};
};

const State kStarts[] = {{0, 0, 5}, {kOn, 0, 5}, {0, kOn, 5}, {kOn, kOn, 5}};

// Every line of one or two bytes, from every pair of modes.
TEST_P(FastDriver, EveryShortLine) {
    for (const State& start : kStarts) {
        ASSERT_TRUE(Same("", start));
        for (int a = 0; a < 256; ++a) {
            ASSERT_TRUE(Same(B({a}), start));
            for (int b = 0; b < 256; ++b) ASSERT_TRUE(Same(B({a, b}), start));
        }
    }
}

// Every row and cell, as an EUC-JP pair and as a JIS pair in kanji mode,
// on every lane of a 64-byte window: behind 0 to 64 ASCII bytes. The JIS
// line's escape sequences land on every lane as well, the closing one cut
// by a window's end among them.
TEST_P(FastDriver, EveryRowAndCellOnEveryLane) {
    for (int row = 0x21; row <= 0x7E; ++row) {
        std::string euc, jis;
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            euc += B({row | 0x80, cell | 0x80});
            jis += B({row, cell});
        }
        for (std::size_t lead = 0; lead <= 64; ++lead) {
            const std::string ascii(lead, 'a');
            ASSERT_TRUE(Same(ascii + euc + ascii, {0, 0, 5}));
            ASSERT_TRUE(Same(std::string(lead & ~1u, '0') + jis, {kOn, 0, 5}));
            ASSERT_TRUE(
                Same(ascii + B({ESC, '$', 'B'}) + jis + B({ESC, '(', 'B'}) + ascii, {0, 0, 5}));
        }
    }
}

// Random lines from biased alphabets: shift bytes, escape sequences whole and
// cut, LF, CR, 0x1A, 0, the high bytes that each rule singles out, and long
// runs of ASCII, of EUC-JP pairs and of JIS pairs that cross block bounds.
// Each line mostly draws from a few of the pieces, so that rare bytes also
// come in dense clusters.
class LineMaker {
public:
    explicit LineMaker(std::mt19937& rng) : rng_(rng) {}

    std::string Make(std::size_t len) {
        const std::size_t favourites[3] = {pick_(rng_), pick_(rng_), pick_(rng_)};
        std::string line;
        while (line.size() < len) {
            switch (kind_(rng_)) {
                case 0:
                case 1:
                case 2:
                    line += kPieces[favourites[kind_(rng_) % 3]];
                    break;
                case 3:
                    line += kPieces[pick_(rng_)];
                    break;
                case 4:
                    line.push_back(static_cast<char>(anyByte_(rng_)));
                    break;
                case 5:
                case 6:
                    for (std::size_t i = runLength_(rng_); i > 0; --i)
                        line.push_back(static_cast<char>(ascii_(rng_)));
                    break;
                case 7:
                case 8:
                    for (std::size_t i = runLength_(rng_); i > 0; --i)
                        line.push_back(static_cast<char>(square_(rng_) | 0x80));
                    break;
                default:
                    for (std::size_t i = runLength_(rng_); i > 0; --i)
                        line.push_back(static_cast<char>(square_(rng_)));
                    break;
            }
        }
        line.resize(len);  // sequences and pairs may be cut off at the end
        return line;
    }

private:
    static inline const std::string kPieces[] = {
        B({ESC, '$', 'B'}),
        B({ESC, '$', '@'}),
        B({ESC, '(', 'B'}),
        B({ESC, '(', 'J'}),
        B({ESC, '(', 'I'}),
        B({ESC, '(', 'H'}),
        B({ESC}),
        B({ESC, '('}),
        B({ESC, '$'}),
        B({ESC, 0xA4, 0xC2}),
        B({ESC, 0x80}),
        B({ESC, 0xA8, 0x80}),
        B({ESC, 0x8A}),
        B({SO}),
        B({SI}),
        B({LF}),
        B({0x8A}),
        B({0x0D}),
        B({0x1A}),
        B({0x00}),
        B({0x80}),
        B({0x8E}),
        B({0x8F}),
        B({0x8E, 0xB1}),
        B({0x8E, 0xDF}),
        B({0xA0}),
        B({0xFF}),
        B({0xB0, 0xA1}),
        B({0xFE, 0xFE}),
        B({0x88, 0x9F}),
        B({0x30, 0x21}),
        B({0x7E, 0x7E}),
        // Shift_JIS that the high bytes alone take for EUC-JP, and the bytes
        // at the edges of either code.
        B({0x8E, 0x40}),
        B({0x8E, 0x73}),
        B({0xE0, 0x40}),
        B({0xEF, 0xFC}),
        B({0xFC, 0x7E}),
        B({0xE0, 0x7F}),
        B({0xB1}),
        B({0xE0}),
        B({0xFD}),
        "A",
        " ",
        "$",
        "(",
        "I",
        "B",
    };
    std::mt19937& rng_;
    std::uniform_int_distribution<std::size_t> pick_{0, std::size(kPieces) - 1}, runLength_{1, 40},
        kind_{0, 9};
    std::uniform_int_distribution<int> anyByte_{0, 255}, ascii_{0x20, 0x7E}, square_{0x21, 0x7E};
};

TEST_P(FastDriver, RandomLines) {
    LineMaker maker(rng_);
    std::uniform_int_distribution<std::size_t> length(0, 90);
    std::uniform_int_distribution<int> mode(0, 3);
    for (int n = 0; n < 150000; ++n) {
        const std::string line = maker.Make(length(rng_) * (n % 10 == 0 ? 4 : 1));
        const State& start = kStarts[mode(rng_)];
        ASSERT_TRUE(Same(line, start)) << "line " << n;

        std::string_view view(line);
        sjisconv::ClassifyLine(view);
        ASSERT_EQ(sjisconv::LineCode(view), DetectedCode) << Hex(line);
    }
}

// A code given for the line: the fast walk of that code against the
// reference walk of it, on random lines from every pair of modes, exact-size
// and padded; a line of 7-bit bytes only is decided as ever. Long lines of
// SS2 katakana and of JIS pairs with their escapes too, which the walk
// converts in long runs of removals.
TEST_P(FastDriver, GivenCodeWalksAsTheReference) {
    LineMaker maker(rng_);
    std::uniform_int_distribution<std::size_t> length(0, 90);
    std::uniform_int_distribution<int> mode(0, 3);
    std::vector<std::string> lines;
    for (int n = 0; n < 10000; ++n) lines.push_back(maker.Make(length(rng_)));
    std::string ss2, jis;
    for (int i = 0; i < 1500; ++i) ss2 += "\x8E\xB1";
    for (int i = 0; i < 300; ++i) jis += "\x1B$B\x30\x21\x1B(B\xB0";
    lines.push_back(ss2);
    lines.push_back(jis);
    for (const std::string& line : lines) {
        const State& start = kStarts[mode(rng_)];
        for (const std::int32_t code :
             {sjisconv::kCodeJis, sjisconv::kCodeEuc, sjisconv::kCodeSjis}) {
            sjisconv::ShiftState want{start.kanji, start.kana, start.code};
            const bool high = std::any_of(line.begin(), line.end(), [](char b) {
                return static_cast<std::uint8_t>(b) >= 0x80;
            });
            const std::string expected = high ? sjisconv::ReferenceConvertToSjisAs(want, line, code)
                                              : sjisconv::ReferenceConvertToSjis(line, want);
            for (const std::size_t extra : {std::size_t{0}, sjisconv::kLinePadding}) {
                std::string in = line + std::string(extra, '\xA4');
                std::string out(line.size() + extra, '\0');
                sjisconv::ShiftState got{start.kanji, start.kana, start.code};
                out.resize(sjisconv::ConvertLineAs(
                    got, code, std::string_view(in).substr(0, line.size()), out.data(), extra));
                ASSERT_EQ(Hex(out), Hex(expected)) << "code " << code << ", " << Hex(line);
                ASSERT_EQ((State{got.kanjiMode, got.kanaMode, got.detectedCode}),
                          (State{want.kanjiMode, want.kanaMode, want.detectedCode}))
                    << "code " << code << ", " << Hex(line);
            }
        }
    }
}

// Two texts converted line by line in turns, each in a state of its own,
// come out as each does alone in the reference walk, and the unit-wide
// state that the component keeps is never touched: a JIS kanji mode left on
// by one text does not reach the other.
TEST_P(FastDriver, TextsInStatesOfTheirOwnNeverMeet) {
    LineMaker maker(rng_);
    std::uniform_int_distribution<std::size_t> length(0, 70);
    const State unit{kOn, kOn, 5};
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> texts[2];
        for (auto& text : texts) {
            text.push_back("\x1b$B");  // kanji mode on from the first line
            for (int i = 0; i < 20; ++i) text.push_back(maker.Make(length(rng_)));
        }
        sjisconv::ShiftState own[2];
        std::vector<std::string> got[2];
        Set(unit);
        for (std::size_t i = 0; i < texts[0].size(); ++i) {
            for (int t = 0; t < 2; ++t) {
                const std::string& line = texts[t][i];
                std::string out(line.size() + sjisconv::kLinePadding, '\0');
                std::string in = line + std::string(sjisconv::kLinePadding, '\xA4');
                const std::size_t n =
                    sjisconv::ConvertLine(own[t], std::string_view(in.data(), line.size()),
                                          out.data(), sjisconv::kLinePadding, false);
                got[t].push_back(out.substr(0, n));
            }
        }
        ASSERT_EQ(Now(), unit) << "the unit-wide state moved";
        for (int t = 0; t < 2; ++t) {
            sjisconv::ShiftState alone;
            for (std::size_t i = 0; i < texts[t].size(); ++i) {
                ASSERT_EQ(Hex(got[t][i]), Hex(sjisconv::ReferenceConvertToSjis(texts[t][i], alone)))
                    << "text " << t << ", line " << i << ": " << Hex(texts[t][i]);
            }
            EXPECT_EQ(own[t].kanjiMode, alone.kanjiMode);
            EXPECT_EQ(own[t].kanaMode, alone.kanaMode);
            EXPECT_EQ(own[t].detectedCode, alone.detectedCode);
        }
    }
}

// Shift_JIS passes unchanged though its high bytes alone read as EUC-JP,
// and EUC-JP is still converted: every code of code page 932 alone on a
// line and real words in both codes, behind 0 to 64 ASCII bytes, so that
// their pairs cross every lane and the windows' edges; from every pair of
// modes. The fixture's results are checked as well as the agreement.
TEST_P(FastDriver, ShiftJisOnEveryLane) {
    std::vector<velloran::testutil::LineAndResult> lines = velloran::testutil::EveryCodeAlone();
    for (const auto& words :
         {velloran::testutil::ShiftJisWords(), velloran::testutil::EucJpWords()}) {
        lines.insert(lines.end(), words.begin(), words.end());
    }
    ASSERT_GT(lines.size(), 9000u);
    const std::size_t edges[] = {0, 1, 31, 32, 62, 63, 64};
    for (std::size_t lead = 0; lead <= 64; ++lead) {
        const std::string ascii(lead, 'a');
        const bool edge = std::find(std::begin(edges), std::end(edges), lead) != std::end(edges);
        for (const auto& l : lines) {
            if (!edge && l.line.size() == 2)
                continue;  // the codes at the edges, the words anywhere
            ASSERT_TRUE(Same(ascii + l.line, {0, 0, 5}));
            ASSERT_EQ(Hex(sjisconv::ReferenceConvertToSjis(ascii + l.line)),
                      Hex(ascii + l.converted));
            ASSERT_TRUE(Same(l.line + ascii, {kOn, kOn, 5}));
        }
    }
}

// Lines for the readings of either code: mostly whole characters of
// EUC-JP (pairs, SS2 katakana) or of Shift_JIS (pairs, katakana), ASCII
// between, and now and then one of the bytes at the edges of either code;
// so a reading often gets to the line's end, and a pair that goes wrong
// may stand on any lane, across a window's edge too.
class CodeLineMaker {
public:
    explicit CodeLineMaker(std::mt19937& rng) : rng_(rng) {}

    std::string Make(std::size_t size, unsigned oddEvery) {
        std::string line;
        const bool sjis = rng_() % 2;
        while (line.size() < size) {
            const unsigned kind = rng_() % 8;
            if (rng_() % oddEvery == 0) {
                line.push_back(static_cast<char>(kEdges[rng_() % std::size(kEdges)]));
            } else if (kind < 2) {
                line.push_back(static_cast<char>(0x20 + rng_() % 0x5F));
            } else if (kind == 2) {
                line += B({0x8E, static_cast<int>(0xA1 + rng_() % 63)});
            } else if (!sjis) {
                line +=
                    B({static_cast<int>(0xA1 + rng_() % 94), static_cast<int>(0xA1 + rng_() % 94)});
            } else if (kind == 3) {
                line.push_back(static_cast<char>(0xA1 + rng_() % 63));
            } else {
                const int lead = rng_() % 2 ? 0x8E : 0xE0 + static_cast<int>(rng_() % 29);
                const int trail = static_cast<int>(0x40 + rng_() % 188);
                line += B({lead, trail < 0x7F ? trail : trail + 1});
            }
        }
        line.resize(size);
        return line;
    }

private:
    static constexpr std::uint8_t kEdges[] = {0x00, 0x0A, 0x1A, 0x3F, 0x40, 0x7E, 0x7F,
                                              0x80, 0x81, 0x8E, 0x9F, 0xA0, 0xA1, 0xDF,
                                              0xE0, 0xFC, 0xFD, 0xFE, 0xFF};
    std::mt19937& rng_;
};

// The mask form of the rule in each set's kernels against the scalar one:
// the scan's EUC-JP reading and the Shift_JIS one, at every length up to
// three windows, exact and padded.
TEST_P(FastDriver, KernelsReadTheCodesAsTheScalarRule) {
    namespace k = sjisconv::kernels;
    CodeLineMaker maker(rng_);
    for (int n = 0; n < 60000; ++n) {
        const std::size_t size = n % 193;
        const std::string line = maker.Make(size, n % 2 ? 30 : 400);
        for (const std::size_t padding : {std::size_t{0}, sjisconv::kLinePadding}) {
            std::unique_ptr<k::Byte[]> bytes(new k::Byte[size + padding]);
            if (size) std::memcpy(bytes.get(), line.data(), size);
            for (std::size_t i = size; i < size + padding; ++i)
                bytes[i] = static_cast<k::Byte>(rng_());
            const k::Scan scan = k::Active().scanLine(bytes.get(), size, size + padding);
            if (!scan.sjis) {
                ASSERT_EQ(scan.notEuc, !k::scalar::FitsEuc(bytes.get(), scan.done))
                    << Hex(line) << " read to " << scan.done;
            }
            ASSERT_EQ(k::Active().fitsSjis(bytes.get(), size, size + padding),
                      k::scalar::FitsSjis(bytes.get(), size))
                << Hex(line);
        }
    }
}

// The mask form itself, plain integer code over masks that a byte loop
// makes, with the windows ending anywhere (the kernels end them at 64 lanes
// or at the line's end): every line of up to five bytes at edges of either
// code, cut in two at every place, and longer ones cut at random; the
// misfits found and the pair left open agree with the scalar rule.
TEST(CodeMasks, AgreeWithTheScalarRuleWhereverTheWindowsEnd) {
    namespace k = sjisconv::kernels;
    std::mt19937_64 noise(64);
    const auto read = [&noise](const std::string& line, const std::vector<unsigned>& cuts) {
        const auto* p = reinterpret_cast<const k::Byte*>(line.data());
        k::EucCarry euc;
        std::uint64_t sjis = 0;
        bool notEuc = false, notSjis = false;
        std::size_t at = 0;
        for (const unsigned n : cuts) {
            std::uint64_t high = 0, pair = 0, kana = 0, ss2 = 0, lead = 0, trail = 0;
            for (unsigned i = 0; i < n; ++i) {
                const k::Byte c = p[at + i];
                const std::uint64_t bit = std::uint64_t{1} << i;
                if (c >= 0x80) high |= bit;
                if (k::InRange(c, 0xA1, 0xFE)) pair |= bit;
                if (k::InRange(c, 0xA1, 0xDF)) kana |= bit;
                if (c == 0x8E) ss2 |= bit;
                if (k::InRange(c, 0x81, 0x9F) || k::InRange(c, 0xE0, 0xFC)) lead |= bit;
                if (k::InRange(c, 0x40, 0x7E) || k::InRange(c, 0x80, 0xFC)) trail |= bit;
            }
            // What lies above the first n lanes must count for nothing.
            const auto above = [&noise, n] { return noise() & ~k::LanesBelow(n); };
            notEuc = notEuc || k::ReadEuc(high | above(), pair | above(), kana | above(),
                                          ss2 | above(), n, euc)
                                       .misfits != 0;
            notSjis = notSjis || k::SjisMisfits(high | above(), kana | above(), lead | above(),
                                                trail | above(), n, sjis) != 0;
            at += n;
        }
        return std::pair{!notEuc && euc.trail == 0, !notSjis && sjis == 0};
    };
    const auto check = [&](const std::string& line, const std::vector<unsigned>& cuts) {
        const auto* p = reinterpret_cast<const k::Byte*>(line.data());
        const auto [euc, sjis] = read(line, cuts);
        ASSERT_EQ(euc, k::scalar::FitsEuc(p, line.size())) << Hex(line);
        ASSERT_EQ(sjis, k::scalar::FitsSjis(p, line.size())) << Hex(line);
    };
    const std::uint8_t alphabet[] = {0x00, 0x3F, 0x40, 0x7E, 0x7F, 0x80, 0x81, 0x8E, 0x9F,
                                     0xA0, 0xA1, 0xDF, 0xE0, 0xFC, 0xFD, 0xFE, 0xFF};
    velloran::testutil::ForEachString(alphabet, 5, [&](const std::string& line) {
        const auto len = static_cast<unsigned>(line.size());
        for (unsigned cut = 0; cut <= len && !HasFatalFailure(); ++cut)
            check(line, {cut, len - cut});
        return !HasFatalFailure();
    });
    if (HasFatalFailure()) return;
    std::mt19937 rng(2929);
    CodeLineMaker maker(rng);
    for (int n = 0; n < 20000; ++n) {
        const std::string line = maker.Make(rng() % 300, n % 2 ? 25 : 300);
        std::vector<unsigned> cuts;
        for (std::size_t left = line.size(); left > 0;) {
            const auto cut = static_cast<unsigned>(std::min<std::size_t>(left, rng() % 65));
            cuts.push_back(cut);
            left -= cut;
        }
        check(line, cuts);
        if (HasFatalFailure()) return;
    }
}

// A line of many removals and an LF behind them: the LF rule cuts it, the
// escape sequences move it along; no removal may cost the rest of the line.
TEST_P(FastDriver, ManyRemovalsKeepTheLfRule) {
    std::string jis, euc;
    for (int i = 0; i < 1000; ++i) {
        jis += B({ESC, '$', 'B', 0x30, 0x21, ESC, '(', 'B', 'a', SO, 0x31, SI});
        euc += B({0xB0, 0xA1, SO, 0x31, SI, 0x8E, 0xB1, ESC, '(', 'I', 0x31, ESC, '(', 'J'});
    }
    for (const std::string& tail : {std::string(), B({LF, 'x', SO, 'y'}), B({0x8A, 'z'})}) {
        ASSERT_TRUE(Same(jis + tail + jis, {0, 0, 5}));
        ASSERT_TRUE(Same(euc + tail + euc, {0, 0, 5}));
        ASSERT_TRUE(Same(B({0x1A, 0x8A}) + jis + tail, {0, 0, 5}));
    }
}

// Real text from Debian's dictionaries, when installed: EUC-JP as it is, and
// the same lines converted by iconv to ISO-2022-JP, converted in order so
// that the modes carry from line to line.
std::vector<std::string> DictionaryLines(std::size_t most) {
    std::vector<std::string> lines;
    for (const char* path : {"/usr/share/skk/SKK-JISYO.L", "/usr/share/edict/edict",
                             "/usr/share/mecab/dic/ipadic/Noun.csv"}) {
        std::ifstream file(path, std::ios::binary);
        std::string line;
        for (std::size_t n = 0; n < most && std::getline(file, line); ++n) lines.push_back(line);
    }
    return lines;
}

std::string ToIso2022Jp(iconv_t cd, const std::string& euc) {
    std::string out(euc.size() * 3 + 16, '\0');
    char* in = const_cast<char*>(euc.data());
    char* to = out.data();
    std::size_t inLeft = euc.size(), outLeft = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) return {};
    iconv(cd, nullptr, nullptr, &to, &outLeft);  // back to ASCII at the line's end
    out.resize(out.size() - outLeft);
    return out;
}

TEST_P(FastDriver, DictionaryText) {
    const std::vector<std::string> lines = DictionaryLines(20000);
    if (lines.empty()) GTEST_SKIP() << "no dictionary of skkdic, edict or mecab-ipadic installed";
    iconv_t cd = iconv_open("ISO-2022-JP", "EUC-JP");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::size_t converted = 0;
    State state{0, 0, 0};
    for (const std::string& line : lines) {
        ASSERT_TRUE(Same(line, state));
        state = Now();
        const std::string jis = ToIso2022Jp(cd, line);
        if (jis.empty()) continue;
        ASSERT_TRUE(Same(jis, state));
        state = Now();
        // Every third JIS line loses its closing ESC ( B, so that the next
        // line starts in kanji mode.
        if (++converted % 3 == 0 && jis.ends_with(B({ESC, '(', 'B'}))) {
            ASSERT_TRUE(Same(jis.substr(0, jis.size() - 3), state));
            state = Now();
        }
    }
    iconv_close(cd);
    EXPECT_GT(converted, lines.size() / 2);
}

// The break bytes of a block, with the set under test, against a byte
// loop: CR, LF and 0 (FindBreakBytes) or LF alone (FindLineFeeds) on every
// lane of a window and across windows, beside bytes that differ from them
// by one bit (0x8D, 0x8A, 0x80, 0x0C, 0x0B) and high bytes, at every length
// up to three windows and in a long text; the bytes behind the block are
// breaks too and must not be found.
TEST_P(FastDriver, FindBreakBytesFindsEachCrLfAndZero) {
    std::mt19937 random(1932);
    const char kBytes[] = {'\r', '\n', '\0', 'a', '\x8d', '\x8a', '\x80', '\x0c', '\x0b', '\xb0'};
    for (int round = 0; round < 400; ++round) {
        const std::size_t size =
            round < 200 ? static_cast<std::size_t>(round) : 1000 + random() % 9000;
        std::string text(size, 'x');
        for (char& c : text) {
            if (random() % 3 == 0) c = kBytes[random() % std::size(kBytes)];
        }
        const std::string padded = text + std::string(64, '\n');
        const struct {
            const char* name;
            std::size_t (*find)(const char*, std::size_t, std::uint32_t*);
            bool lfOnly;
        } scans[] = {{"FindBreakBytes", sjisconv::FindBreakBytes, false},
                     {"FindLineFeeds", sjisconv::FindLineFeeds, true}};
        for (const auto& scan : scans) {
            std::vector<std::uint32_t> want;
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\n' || (!scan.lfOnly && (text[i] == '\r' || text[i] == '\0')))
                    want.push_back(i);
            }
            std::vector<std::uint32_t> got(size + 4, 0xEEEEEEEE);
            const std::size_t found = scan.find(padded.data(), size, got.data());
            got.resize(found);
            ASSERT_EQ(got, want) << scan.name << ", size " << size;
        }
    }
}

}  // namespace

namespace {

INSTANTIATE_TEST_SUITE_P(KernelSets, FastDriver,
                         ::testing::ValuesIn(sjisconv::AvailableKernelSets()),
                         [](const ::testing::TestParamInfo<sjisconv::KernelSet>& info) {
                             return std::string(sjisconv::KernelSetName(info.param));
                         });

// The sets on offer: scalar always, then each better one at most once; the
// best is in use unless a test forced another; a set that is not on offer
// cannot be forced and changes nothing.
TEST(KernelSets, OfferScalarAndForceOnlyWhatIsOffered) {
    using sjisconv::KernelSet;
    const std::vector<KernelSet> offered = sjisconv::AvailableKernelSets();
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front(), KernelSet::kScalar);
    for (std::size_t i = 1; i < offered.size(); ++i) EXPECT_LT(offered[i - 1], offered[i]);
    EXPECT_EQ(sjisconv::ActiveKernelSet(), offered.back());

    for (KernelSet set :
         {KernelSet::kScalar, KernelSet::kSse2, KernelSet::kAvx2, KernelSet::kAvx512}) {
        const bool isOffered = std::find(offered.begin(), offered.end(), set) != offered.end();
        const KernelSet before = sjisconv::ActiveKernelSet();
        EXPECT_EQ(sjisconv::ForceKernelSet(set), isOffered) << sjisconv::KernelSetName(set);
        EXPECT_EQ(sjisconv::ActiveKernelSet(), isOffered ? set : before)
            << sjisconv::KernelSetName(set);
    }
    sjisconv::ForceKernelSet(offered.back());
}

}  // namespace
