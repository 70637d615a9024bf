// ConvertLines, the bulk road, against the line road: the text cut into
// lines at CR LF, lone CR and lone LF up to its first 0, every line
// converted by the plain walk of the step routines and written followed by
// the line break. Wherever ConvertLines stops, it must have read whole lines
// only, written exactly what the line road writes for them and left the
// modes and DetectedCode as the line road leaves them; the line it stops
// before then goes by the line road, and ConvertLines goes on behind it.
// Every test runs for each kernel set that this build holds and this CPU
// runs, each set's bulk kernel forced into use (the program uses it only
// where it beats the line road).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "conv/internal/dispatch.h"
#include "conv/internal/reference.h"
#include "conv/sjisconv.h"
#include "tests/support/bytes.h"
#include "tests/support/convstate.h"

using velloran::testutil::B;
using velloran::testutil::Hex;
using namespace std::string_literals;

namespace {

using sjisconv::DetectedCode;
using sjisconv::Eol;
using sjisconv::KanaMode;
using sjisconv::KanjiMode;

constexpr int ESC = 0x1B, SO = 0x0E, SI = 0x0F, CR = 0x0D, LF = 0x0A;

using State = velloran::testutil::ConvState;
using velloran::testutil::Describe;
using velloran::testutil::Now;
using velloran::testutil::Set;

// A whole line of the text: its bytes [start, end) and the start of the
// next line behind its break.
struct Line {
    std::size_t start, end, next;
};

// The whole lines of text: up to its first 0, a CR at the text's end ending
// none (its LF may follow).
std::vector<Line> WholeLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') break;
        if (c == '\n') {
            lines.push_back({start, i, i + 1});
        } else if (c == '\r') {
            if (i + 1 == text.size()) break;
            const std::size_t next = text[i + 1] == '\n' ? i + 2 : i + 1;
            lines.push_back({start, i, next});
            i = next - 1;
        } else {
            continue;
        }
        start = lines.back().next;
    }
    return lines;
}

std::string Repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

std::string Break(Eol eol) { return eol == Eol::kLf ? "\n" : "\r\n"; }

class ConvertLinesTest : public ::testing::TestWithParam<sjisconv::KernelSet> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sjisconv::ForceKernelSet(GetParam()));
        sjisconv::ForceLinesInBulk(true);
        Set({0, 0, 0});
    }
    void TearDown() override {
        sjisconv::ForceKernelSet(sjisconv::AvailableKernelSets().back());
        sjisconv::ForceLinesInBulk(false);
        Set({0, 0, 0});
    }

    // Converts text from `start` by the bulk road with the line road
    // between, as the text converter does, and checks every stop against
    // the line road. room is the output room of each call (when it runs
    // out, what was written is taken away and the call made again), padded
    // the bytes readable behind the text, of random value. Returns the
    // share of the whole lines that the bulk road took.
    ::testing::AssertionResult Same(const std::string& text, State start, Eol eol,
                                    std::size_t room = 0, std::size_t padded = 0,
                                    double* bulkShare = nullptr) {
        const std::vector<Line> lines = WholeLines(text);
        // The line road: each line's bytes and the state behind it.
        Set(start);
        std::vector<std::string> expected;
        std::vector<State> after;
        for (const Line& l : lines) {
            expected.push_back(
                sjisconv::ReferenceConvertToSjis(text.substr(l.start, l.end - l.start)) +
                Break(eol));
            after.push_back(Now());
        }

        // Exact-size buffers, so that the sanitizers see any access past them.
        auto in = std::make_unique<char[]>(text.size() + padded);
        if (!text.empty()) std::memcpy(in.get(), text.data(), text.size());
        for (std::size_t i = text.size(); i < text.size() + padded; ++i)
            in[i] = static_cast<char>(rng_());
        if (room == 0) room = 2 * text.size() + 256;
        auto out = std::make_unique<char[]>(room);

        Set(start);
        std::size_t at = 0, next = 0, taken = 0;  // next: the next line's number
        const auto where = [&] {
            return std::string(sjisconv::KernelSetName(GetParam())) + ", text " + Hex(text) +
                   " from " + Describe(start) + ", at " + std::to_string(at) + ": ";
        };
        for (;;) {
            const sjisconv::TextProgress done = sjisconv::ConvertLines(
                sjisconv::TAutoSjisConv::State(), in.get() + at, text.size() - at,
                text.size() + padded - at, out.get(), room, eol);
            // The lines it read, and what the line road writes for them.
            std::string want;
            State state = Now();
            std::size_t n = next;
            while (n < lines.size() && lines[n].start < at + done.read) want += expected[n++];
            if (done.read > 0 && lines[n - 1].next != at + done.read)
                return ::testing::AssertionFailure()
                       << where() << "read " << done.read << ", not up to a line's end";
            if (n > next) state = after[n - 1];
            const std::string got(out.get(), done.written);
            if (got != want || !(Now() == state))
                return ::testing::AssertionFailure()
                       << where() << "\n  line road " << Hex(want) << " with " << Describe(state)
                       << "\n  bulk road " << Hex(got) << " with " << Describe(Now());
            // Whether a line read holds a 0x1A, behind which a line can make
            // a CR or LF of its own: said whenever one does, and never for
            // a text that has none from here on.
            const std::string_view read(in.get() + at, done.read);
            if (read.find('\x1a') != std::string_view::npos && !done.eof)
                return ::testing::AssertionFailure() << where() << "a 0x1A read, not told";
            if (done.eof && std::string_view(text).substr(at).find('\x1a') == std::string_view::npos)
                return ::testing::AssertionFailure() << where() << "a 0x1A told, none there";
            taken += n - next;
            at += done.read;
            next = n;
            if (done.full) {
                if (done.read == 0 && room >= 2 * (text.size() - at) + 256)
                    return ::testing::AssertionFailure() << where() << "full with room to spare";
                if (done.read == 0)
                    room = 2 * text.size() + 256, out = std::make_unique<char[]>(room);
                continue;
            }
            if (next == lines.size()) break;
            // The line road takes the line it stopped before.
            Set(after[next]);
            at = lines[next++].next;
        }
        if (bulkShare) *bulkShare = lines.empty() ? 1.0 : double(taken) / double(lines.size());
        return ::testing::AssertionSuccess();
    }

    // Same, with every start state, both line breaks, exact and padded.
    ::testing::AssertionResult SameEveryWay(const std::string& text) {
        for (const State& start :
             {State{0, 0, 5}, State{0x80, 0, 5}, State{0, 0x80, 5}, State{0x80, 0x80, 5}}) {
            for (const Eol eol : {Eol::kCrLf, Eol::kLf}) {
                for (const std::size_t padded : {std::size_t{0}, std::size_t{64}}) {
                    auto result = Same(text, start, eol, 0, padded);
                    if (!result) return result;
                }
            }
        }
        return ::testing::AssertionSuccess();
    }

    std::mt19937 rng_{1931};
};

// Whole texts that the bulk road takes in one call, every line, in every
// code it takes and with every line break: it may not leave them to the
// line road. The JIS text leaves kanji mode on across its breaks.
TEST_P(ConvertLinesTest, TakesCleanTextWhole) {
    std::string euc, jis, sjis, ascii, kanjiOn, mixed;
    for (int i = 0; i < 40; ++i) {
        const std::string brk = i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r";
        const std::string pad(static_cast<std::size_t>(i * 7 % 90), 'x');
        euc += pad + B({0xB0, 0xA1, 0xC6, 0xFC}) + "ab" + B({0xA4, 0xA2}) + brk;
        jis += pad + B({ESC, '$', 'B', 0x30, 0x21, 0x46, 0x7C, ESC, '(', 'B'}) + "ab" + brk;
        sjis += pad + B({0x88, 0x9F, 0x93, 0xFA}) + "ab" + B({ESC, SO}) + brk;
        ascii += pad + "a\tb" + B({0x1A}) + brk;
        kanjiOn += B({0x30, 0x21}) + std::string(pad.size() & ~1u, '!') + brk;
        // Lines of each code in turn, broken by LF only, the high bytes of
        // each line from its start on.
        const std::string high(pad.size() / 2, '\xB0');
        mixed += high + high + B({0xA1, 0xA1}) + pad + "\n" + high + B({0x88, 0x9F}) + pad + "\n" +
                 pad + "\n" + B({ESC, '$', 'B', 0x30, 0x21, ESC, '(', 'B'}) + pad + "\n";
    }
    const struct {
        const char* name;
        std::string text;
        State start;
        State end;
    } cases[] = {
        {"euc", euc, {0, 0, 5}, {0, 0, sjisconv::kCodeEuc}},
        {"jis", jis, {0, 0, 5}, {0, 0, sjisconv::kCodeJis}},
        {"sjis", sjis, {0x80, 0x80, 5}, {0x80, 0x80, sjisconv::kCodeSjis}},
        {"ascii", ascii, {0, 0, 5}, {0, 0, sjisconv::kCodeJis}},
        {"kanji mode on", kanjiOn, {0x80, 0, 5}, {0x80, 0, sjisconv::kCodeJis}},
        {"mixed", mixed, {0, 0, 5}, {0, 0, sjisconv::kCodeJis}},
    };
    for (const auto& c : cases) {
        for (const Eol eol : {Eol::kCrLf, Eol::kLf}) {
            double share = 0;
            ASSERT_TRUE(Same(c.text, c.start, eol, 0, 0, &share)) << c.name;
            EXPECT_EQ(share, 1.0) << c.name << " " << sjisconv::KernelSetName(GetParam());
            EXPECT_EQ(Now(), c.end) << c.name;
        }
    }
}

// Windows of mixed lines (JIS with its escapes among EUC-JP and Shift_JIS
// lines) go to the line road inside the bulk road on the vector sets, which
// then takes every line of them, those that its planners leave too: SS2
// katakana, JIS katakana, a tab, an EUC-JP lead without its partner. The
// scalar bulk road, the reference, leaves those to the caller's line road.
TEST_P(ConvertLinesTest, TakesMixedTextWhole) {
    std::string text;
    for (int i = 0; i < 30; ++i) {
        const std::string pad(static_cast<std::size_t>(i * 5 % 40), 'x');
        text += B({0xB0, 0xA1, 0x8E, 0xB1}) + pad + "\n" +
                B({ESC, '$', 'B', 0x30, 0x21, ESC, '(', 'I', 0x31, ESC, '(', 'B'}) + "\r\n" +
                B({0x88, 0x9F}) + "\t" + pad + "\n" + B({0xB0, 0xA1, 0xB0}) + "a\n";
    }
    // Plain lines behind, so that the mixed ones all lie in whole windows:
    // the text's last window is planned line by line, as on every road.
    text += std::string(70, 'z') + "\n" + std::string(70, 'z') + "\n";
    for (const Eol eol : {Eol::kCrLf, Eol::kLf}) {
        double share = 0;
        ASSERT_TRUE(Same(text, {0, 0, 5}, eol, 0, 0, &share));
        if (GetParam() != sjisconv::KernelSet::kScalar) {
            EXPECT_EQ(share, 1.0) << sjisconv::KernelSetName(GetParam());
        } else {
            EXPECT_LT(share, 1.0);
        }
    }
}

// The cases where a fault would hide.
TEST_P(ConvertLinesTest, Breaks) {
    const std::string kanji = B({ESC, '$', 'B', 0x30, 0x21});
    const std::string texts[] = {
        // Kanji mode carried over breaks of every kind, and switched off.
        kanji + "\n" + B({0x46, 0x7C}) + "\r\n" + B({0x30, 0x21}) + "\r" + B({ESC, '(', 'B'}) +
            "a\n",
        // A kanji lead without its partner at a line's end.
        kanji + B({0x46}) + "\nab\n",
        "a\nb\rc\r\nd\r\r\ne\n\rf\n\n\r\r\r\n",
        "\n",
        "\r\n",
        "\r",
        "ab\r",
        "ab\n\r",
        "ab\0cd\nef\n"s,
        "ab\ncd\0\nef\n"s,
        "\0\n"s,
        std::string(63, 'a') + "\r\nb\n",
        std::string(62, 'a') + "\r\nb\n",
        std::string(63, 'a') + "\rb\n",
        std::string(64, 'a') + "\n" + std::string(64, 'b') + "\r",
        std::string(200, 'a') + "\r",
        std::string(200, 'a'),
        std::string(200, 'a') + "\r\n" + B({0xB0, 0xA1}),
        // Empty lines behind the window's last full line leave its code:
        // Shift_JIS, EUC-JP and JIS lines, each followed by empty ones in
        // the same window, and a line whose bytes lie in the window before.
        B({0x94, 0x94}) + std::string(40, '\n'),
        B({0xB0, 0xA1}) + std::string(40, '\n'),
        kanji + B({ESC, '(', 'B'}) + std::string(40, '\n'),
        std::string(60, 'a') + B({0x94, 0x94}) + std::string(40, '\n'),
        // ... and lines whose high bytes all lie in the windows before the
        // one that closes them.
        B({0xB0, 0xA1}) + std::string(70, 'a') + std::string(100, '\n'),
        B({0x94, 0x94}) + std::string(70, 'a') + std::string(100, '\n'),
        B({0xB0, 0xA1}) + std::string(70, 'a') + Repeat("\r\n", 50),
        // An escape sequence in a window of JIS lines, high bytes in the
        // same line windows later: in a line opened in that window, and in
        // one that goes on through a window with neither.
        "ab\n" + B({ESC, '(', 'B'}) + std::string(70, 'a') + B({0xB0, 0xA1}) + "\n" +
            std::string(64, 'c') + "\n",
        B({ESC, '(', 'B'}) + std::string(130, 'a') + B({0xB0, 0xA1}) + "\n" + std::string(64, 'c') +
            "\n",
        // The same with CR LF pairs, which the commonest window takes too.
        B({0x94, 0x94}) + Repeat("\r\n\r\n\n", 16),
        B({0xB0, 0xA1}) + Repeat("\r\n", 40),
        std::string(60, 'a') + B({0xB0, 0xA1}) + Repeat("\r\n", 40),
        // Shift_JIS whose high bytes alone read as EUC-JP (察 8E 40, 漾 E0
        // 40, "Tokyo 市"), which the bulk road leaves to the line road: in
        // windows of EUC-JP lines, of JIS lines, and across a window's end.
        Repeat("Tokyo " + B({0x8E, 0x73}) + "\n" + B({0xB0, 0xA1}) + "\n", 12),
        Repeat(B({0x8E, 0x40, 0xE0, 0x40}) + "\r\n" + B({ESC, '(', 'B'}) + "a\r\n", 12),
        std::string(63, 'a') + B({0xE0, 0x40}) + "\n" + B({0xB0, 0xA1}) + "\n",
        Repeat(B({0xB0, 0xA1}), 31) + "a" + B({0x8E, 0x40}) + "\n" + B({0xB0, 0xA1}) + "\n",
        // Lines that EUC-JP holds as well stay EUC-JP: half-width katakana
        // in pairs, E0 A1.
        Repeat(B({0xB1, 0xB2, 0xE0, 0xA1}) + "\n", 20),
        // An EUC-JP line filling a window, then a window of empty lines
        // that the JIS window takes (an escape sequence opens the next
        // line), then a line for the line road (SO): the code stays EUC-JP.
        B({0xB0, 0xA1}) + std::string(60, 'x') + "\r\n" + Repeat("\r\n", 28) + B({ESC, '(', 'B'}) +
            "aaaaaaaa" + B({SO}) + "\r\n",
    };
    for (const std::string& text : texts) ASSERT_TRUE(SameEveryWay(text)) << Hex(text);
}

// Random text: lines of any length, mostly in one code each, with the bytes
// that the rules single out, one in oddEvery on average. Cut at every
// length, the text's end falls in every kind of place: in a pair, an escape
// sequence, a CR LF. With few of them, windows of clean lines follow each
// other, and the odd byte comes after lines and parts of lines that such
// windows took.
class TextMaker {
public:
    TextMaker(std::mt19937& rng, unsigned oddEvery) : rng_(rng), oddEvery_(oddEvery) {}

    std::string Line() {
        std::string line;
        const std::size_t len = std::uniform_int_distribution<std::size_t>(0, 150)(rng_);
        const int code = static_cast<int>(rng_() % 4);
        while (line.size() < len) {
            if (rng_() % oddEvery_ == 0) {
                line += kOdd[rng_() % std::size(kOdd)];
            } else if (rng_() % 3 == 0) {
                line.push_back(static_cast<char>(0x20 + rng_() % 0x5F));
            } else if (code == 0) {  // EUC-JP pairs
                line +=
                    B({static_cast<int>(0xA1 + rng_() % 94), static_cast<int>(0xA1 + rng_() % 94)});
            } else if (code == 1) {  // JIS
                line += B({ESC, '$', 'B'});
                for (unsigned i = rng_() % 8; i > 0; --i)
                    line += B({static_cast<int>(0x21 + rng_() % 94),
                               static_cast<int>(0x21 + rng_() % 94)});
                if (rng_() % 4) line += B({ESC, '(', 'B'});
            } else if (code == 2) {  // Shift_JIS, now and then of 0x8E and 0xE0-0xEF only
                const int lead = rng_() % 8   ? static_cast<int>(0x81 + rng_() % 31)
                                 : rng_() % 2 ? 0x8E
                                              : static_cast<int>(0xE0 + rng_() % 16);
                line += B({lead, static_cast<int>(0x40 + rng_() % 0xBC)});
            }
        }
        return line;
    }
    std::string Text(std::size_t lines) {
        std::string text;
        for (std::size_t i = 0; i < lines; ++i) {
            text += Line();
            const unsigned b = rng_() % 10;
            text += b < 5 ? "\n" : b < 8 ? "\r\n" : b < 9 ? "\r" : "\r\r\n";
        }
        return text;
    }

private:
    static inline const std::string kOdd[] = {
        B({ESC}),
        B({ESC, '(', 'J'}),
        B({ESC, '(', 'I'}),
        B({ESC, '$', '@'}),
        B({SO}),
        B({SI}),
        B({0x8E}),
        B({0x8E, 0xB1}),
        B({0x8F, 0xA1, 0xA1}),
        B({0x1A}),
        B({0}),
        B({'\t'}),
        B({0x80}),
        B({0xA0}),
        B({0xFF}),
        B({0xA1}),
        B({0x8E, 0x40}),
        B({0xE0, 0x40}),
        B({CR}),
        B({LF}),
        B({0x21}),
    };
    std::mt19937& rng_;
    unsigned oddEvery_;
};

TEST_P(ConvertLinesTest, RandomText) {
    double taken = 0;
    int texts = 0;
    for (int round = 0; round < 600; ++round) {
        TextMaker maker(rng_, round / 10 % 2 ? 24 : 500);  // each kind cut too
        const std::string text = maker.Text(1 + rng_() % 12);
        const State start{static_cast<std::uint8_t>(rng_() % 2 ? 0x80 : 0),
                          static_cast<std::uint8_t>(rng_() % 4 ? 0 : 0x80), 5};
        const Eol eol = rng_() % 2 ? Eol::kLf : Eol::kCrLf;
        // A small room now and then, so that the road runs out of it.
        const std::size_t room = rng_() % 4 ? 0 : 128 + rng_() % 200;
        double share = 0;
        ASSERT_TRUE(Same(text, start, eol, room, rng_() % 2 ? 64 : 0, &share)) << round;
        taken += share;
        ++texts;
        for (std::size_t cut = 0; cut < text.size() && round % 10 == 0; ++cut)
            ASSERT_TRUE(Same(text.substr(0, cut), start, eol)) << round << " cut at " << cut;
    }
    // Most lines of this text are the bulk road's.
    EXPECT_GT(taken / texts, 0.4);
}

// As the program runs, only the sets whose bulk kernel beats the line road
// get lines: every vector set. Scalar takes none, and leaves the state
// alone.
TEST(ConvertLines, TakesLinesOnlyWhereThatPays) {
    const std::string text = "abc\n" + B({0xB0, 0xA1}) + "\n";
    std::string out(text.size() * 2 + 256, '\0');
    for (const sjisconv::KernelSet set : sjisconv::AvailableKernelSets()) {
        ASSERT_TRUE(sjisconv::ForceKernelSet(set));
        Set({0, 0, 5});
        const sjisconv::TextProgress done =
            sjisconv::ConvertLines(sjisconv::TAutoSjisConv::State(), text.data(), text.size(),
                                   text.size(), out.data(), out.size(), Eol::kCrLf);
        const bool pays = set != sjisconv::KernelSet::kScalar;
        EXPECT_EQ(done.read, pays ? text.size() : 0) << sjisconv::KernelSetName(set);
        EXPECT_EQ(Now(), (State{0, 0, pays ? sjisconv::kCodeEuc : 5}))
            << sjisconv::KernelSetName(set);
    }
    sjisconv::ForceKernelSet(sjisconv::AvailableKernelSets().back());
    Set({0, 0, 0});
}

INSTANTIATE_TEST_SUITE_P(KernelSets, ConvertLinesTest,
                         ::testing::ValuesIn(sjisconv::AvailableKernelSets()),
                         [](const ::testing::TestParamInfo<sjisconv::KernelSet>& info) {
                             return std::string(sjisconv::KernelSetName(info.param));
                         });

}  // namespace
