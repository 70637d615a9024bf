// Tests of the conversion unit: the row/cell arithmetic, the line
// classifier, the removal helper, the two step routines through the line
// driver, and the component shell.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "conv/component.h"
#include "conv/sjisconv.h"
#include "tests/support/bytes.h"

using velloran::testutil::B;
using velloran::testutil::Hex;

namespace {

using sjisconv::DetectedCode;
using sjisconv::KanaMode;
using sjisconv::KanjiMode;
using sjisconv::TAutoSjisConv;

// A mode that is on is held as 0x80, not as 1. The random test below asserts that a mode is
// exactly 0 or this value after a conversion, so comparing with kOn is stricter than testing for
// nonzero.
constexpr std::uint8_t kOn = 0x80;

// The working copy as the step routines see it: the bytes and a terminating
// 0, in a heap block of exactly that size so that the sanitizers see any
// access past the terminator.
std::unique_ptr<std::uint8_t[]> ExactCopy(std::string_view line) {
    // One byte more than the line, for the terminator: an empty line gives a one-byte block that
    // holds just the 0. The block has no slack, so a read or write at index size() + 1 already
    // lies outside the allocation.
    auto copy = std::make_unique<std::uint8_t[]>(line.size() + 1);
    std::memcpy(copy.get(), line.data(), line.size());
    copy[line.size()] = 0;
    return copy;
}

// Reads up to the first 0, wherever it stands. A 0 inside the line, or a byte that a step turned
// into 0, therefore cuts the text here just as the expected results of the driver are cut. Bytes
// left over behind it are not compared.
std::string UpToZero(const std::uint8_t* copy) {
    return std::string(reinterpret_cast<const char*>(copy));
}

// The two modes are independent and may both be on; the kBoth cases depend on that. Fields hold 0
// or kOn.
struct Modes {
    std::uint8_t kanji;
    std::uint8_t kana;
};
constexpr Modes kOff{0, 0}, kKanji{kOn, 0}, kKana{0, kOn}, kBoth{kOn, kOn};

// Both modes go into one text, so a single EXPECT_EQ compares the pair and a failure prints both
// as numbers. A bare std::uint8_t would be streamed as a character, while std::to_string promotes
// it to int.
std::string ModesText(Modes m) {
    return "kanji " + std::to_string(m.kanji) + ", kana " + std::to_string(m.kana);
}

// Writes the process-wide modes and leaves DetectedCode alone. A test that cares about the code
// has to set it separately.
void SetModes(Modes m) {
    KanjiMode = m.kanji;
    KanaMode = m.kana;
}

// The conversion state is process-wide; every test that converts starts and
// ends with all of it at 0.
class ConverterState : public ::testing::Test {
protected:
    // Clearing on both sides keeps tests independent of their order: SetUp guards against state
    // left by a test outside this fixture, and TearDown runs even when an ASSERT has ended the
    // test body early.
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        KanjiMode = 0;
        KanaMode = 0;
        DetectedCode = 0;
    }
    // Created without an owner, so its lifetime is that of the fixture object and no component
    // frees it. It carries no modes of its own between tests; those are reset above.
    TAutoSjisConv conv_{nullptr};
};

// ---------------------------------------------------------------------------
// JisRowCellToSjis

TEST(JisRowCellToSjis, BoundariesOfRowsAndCells) {
    struct Case {
        std::uint8_t c1, c2, lead, trail;
    };
    // The expected pairs follow from offset = (row - 0x21) * 94 + (cell - 0x21), with 188 trail
    // values per lead. Row 0x30, cell 0x21 gives 15 * 94 = 1410 = 7 * 188 + 94: lead 0x81 + 7 =
    // 0x88, trail 0x40 + 94 = 0x9E, raised to 0x9F because 0x7F is skipped. Row 0x5F starts at 31
    // * 188, where the lead would be 0xA0 and jumps to 0xE0.
    const Case cases[] = {
        {0x21, 0x21, 0x81, 0x40},
        {0x21, 0x5F, 0x81, 0x7E},
        {0x21, 0x60, 0x81, 0x80},
        {0x21, 0x7E, 0x81, 0x9E},
        {0x22, 0x21, 0x81, 0x9F},
        {0x22, 0x7E, 0x81, 0xFC},
        {0x30, 0x21, 0x88, 0x9F},
        {0x5E, 0x21, 0x9F, 0x9F},
        {0x5E, 0x7E, 0x9F, 0xFC},
        {0x5F, 0x21, 0xE0, 0x40},
        {0x7E, 0x7E, 0xEF, 0xFC},
        // Outside the square the arithmetic runs unchecked. A cell below 0x21
        // gives a negative offset: the division truncates toward zero, so
        // the lead stays 0x81 (a floor division would give 0x80).
        {0x21, 0x0A, 0x81, 0x29},
        {0x21, 0x00, 0x81, 0x1F},
        // ESC taken as the second byte of a lone lead byte.
        {0x30, 0x1B, 0x88, 0x99},
    };
    for (const Case& c : cases) {
        const sjisconv::SjisPair p = sjisconv::JisRowCellToSjis(c.c1, c.c2);
        // The unary plus promotes the byte to int; without it the stream would print a character
        // and std::hex would have no effect.
        EXPECT_EQ(p.lead, c.lead) << std::hex << "row 0x" << +c.c1 << " cell 0x" << +c.c2;
        EXPECT_EQ(p.trail, c.trail) << std::hex << "row 0x" << +c.c1 << " cell 0x" << +c.c2;
    }
}

// Every row/cell of the 94 x 94 square lands on a distinct, well-formed
// Shift_JIS pair: lead 0x81-0x9F or 0xE0-0xEF, trail 0x40-0xFC without 0x7F.
TEST(JisRowCellToSjis, SquareMapsOneToOneOntoShiftJis) {
    // Indexed by the whole 16-bit pair, lead in the high byte, so any pair fits without a bounds
    // check. No entry may be set twice, which for 94 * 94 = 8836 inputs proves as many distinct
    // outputs.
    std::vector<bool> seen(0x10000, false);
    for (int row = 0x21; row <= 0x7E; ++row) {
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            const auto p = sjisconv::JisRowCellToSjis(static_cast<std::uint8_t>(row),
                                                      static_cast<std::uint8_t>(cell));
            const bool leadOk =
                (p.lead >= 0x81 && p.lead <= 0x9F) || (p.lead >= 0xE0 && p.lead <= 0xEF);
            const bool trailOk = p.trail >= 0x40 && p.trail <= 0xFC && p.trail != 0x7F;
            ASSERT_TRUE(leadOk && trailOk) << std::hex << "row 0x" << row << " cell 0x" << cell;
            // Lead 0x88 with trail 0x9F becomes 0x889F. The operands are promoted to int before
            // the shift, so the lead's bits are not lost.
            const unsigned key = p.lead << 8 | p.trail;
            ASSERT_FALSE(seen[key])
                << std::hex << "row 0x" << row << " cell 0x" << cell << " repeats 0x" << key;
            seen[key] = true;
        }
    }
}

// glibc's own EUC-JP to CP932 tables as an independent oracle: every JIS X
// 0208 character that it knows must come out as the same pair.
TEST(JisRowCellToSjis, AgreesWithIconvOnEveryRowAndCell) {
    // The target encoding is the first argument of iconv_open and the source the second. On
    // failure it returns (iconv_t)-1, not a null pointer, hence the cast in the check below.
    iconv_t cd = iconv_open("CP932", "EUC-JP");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "iconv lacks CP932 or EUC-JP";
    int known = 0;
    for (int row = 0x21; row <= 0x7E; ++row) {
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            // EUC-JP writes a JIS row and cell as the same two bytes with the high bit set, so row
            // 0x30, cell 0x21 goes in as B0 A1.
            char in[2] = {static_cast<char>(row | 0x80), static_cast<char>(cell | 0x80)};
            char out[8];
            char* inPtr = in;
            char* outPtr = out;
            std::size_t inLeft = sizeof in, outLeft = sizeof out;
            // A call with null buffers puts the descriptor back into its initial state. The
            // previous cell may have failed to convert, and nothing of that attempt may affect
            // this one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
                continue;  // a code point that iconv does not map
            // A character that converts to anything but two bytes has no lead and trail to
            // compare, so it is left out and not counted in known.
            if (outPtr - out != 2) continue;
            ++known;
            const auto p = sjisconv::JisRowCellToSjis(static_cast<std::uint8_t>(row),
                                                      static_cast<std::uint8_t>(cell));
            EXPECT_EQ(B({p.lead, p.trail}), std::string(out, 2))
                << std::hex << "row 0x" << row << " cell 0x" << cell << ": ours "
                << Hex(B({p.lead, p.trail})) << ", iconv " << Hex(std::string(out, 2));
        }
    }
    iconv_close(cd);
    // Cells that iconv rejects are skipped silently, so a poor table could let the loop pass with
    // hardly a comparison. This lower bound on the count makes such a run fail. The loop itself
    // uses only EXPECT, which does not return, so the descriptor has been closed by now in any
    // case.
    EXPECT_GT(known, 6800) << "iconv converted too few characters to serve as an oracle";
}

// ---------------------------------------------------------------------------
// ClassifyLine

TEST(ClassifyLine, OutcomeTable) {
    struct Case {
        const char* name;
        std::string line;
        std::int32_t code;
    };
    // The codes are 0 for no high byte in the scanned part, 1 for EUC-JP and 2 for Shift_JIS.
    // Neighbouring cases often differ in one byte to pin a rule. B0 41 is 2, because EUC-JP needs
    // a high second byte while Shift_JIS reads a katakana and an A; A0 41 stays 1, because 0xA0
    // starts no character in Shift_JIS either.
    const Case cases[] = {
        {"ASCII only", B({0x61, 0x62, 0x63}), 0},
        {"empty line", "", 0},
        {"one EUC pair", B({0xB0, 0xA1}), 1},
        {"0x88 is a Shift_JIS lead", B({0x88, 0x9F}), 2},
        {"0x80 is in 0x80-0x9F", B({0xB0, 0xA1, 0x80, 0xA1}), 2},
        {"0x9F is a Shift_JIS lead", B({0x9F, 0xA1}), 2},
        {"0xA0 is no Shift_JIS lead", B({0xA0, 0xA1}), 1},
        {"0xE0 0xA1 pairs completely", B({0xE0, 0xA1}), 1},
        {"last high byte alone", B({0xB0, 0xA1, 0xB0}), 2},
        {"pairing takes 0xA0 with 0xA1", B({0xA0, 0xA1, 0xA1}), 2},
        {"lone high byte behind ASCII", B({0x41, 0xB0}), 2},
        {"high byte paired with ASCII: katakana and A in Shift_JIS", B({0xB0, 0x41}), 2},
        {"high byte paired with ASCII, 0xA0 in neither code", B({0xA0, 0x41}), 1},
        {"SS2 katakana", B({0x8E, 0xB1}), 1},
        {"SS2 katakana, ASCII behind", B({0x8E, 0xB1, 0x41}), 1},
        {"SS2 then 0xE0", B({0x8E, 0xE0}), 2},
        {"last SS2 then 0xA0", B({0x8E, 0xB1, 0x8E, 0xA0}), 2},
        {"SS2 with ASCII partner: a Shift_JIS kanji", B({0x8E, 0x41}), 2},
        {"SS2 confirmed, pairing leaves 0xB1", B({0x8E, 0x41, 0xB1}), 2},
        {"SS2 at the end", B({0x41, 0x8E}), 2},
        {"only the last SS2 counts (good last), Shift_JIS", B({0x8E, 0xE0, 0x41, 0x8E, 0xB1}), 2},
        {"only the last SS2 counts (good last), 0xA0 in neither code",
         B({0x8E, 0xE0, 0x41, 0xA0, 0xA1, 0x8E, 0xB1}), 1},
        {"only the last SS2 counts (bad last)", B({0x8E, 0xB1, 0x41, 0x8E, 0xE0}), 2},
        {"confirmed survives a later 0xE0", B({0x8E, 0xB1, 0xE0, 0xA1}), 1},
        {"SS2 SS2 then katakana: Shift_JIS", B({0x8E, 0x8E, 0xB1, 0xB1}), 2},
        {"SS2 SS2 then katakana, 0xA0 in neither code", B({0xA0, 0xA1, 0x8E, 0x8E, 0xB1, 0xB1}), 1},
        {"0x8E 0xDF, upper katakana bound", B({0x8E, 0xDF}), 1},
        {"0x8E 0xA1, lower katakana bound", B({0x8E, 0xA1}), 1},
        {"stops at 0x1A", B({0x61, 0x62, 0x1A, 0xB0, 0xA1}), 0},
        {"stops at CR", B({0x0D, 0xB0, 0xA1}), 0},
        {"stops at LF", B({0x41, 0x0A, 0x88, 0x9F}), 0},
        {"stops at 0", B({0x41, 0x00, 0x88, 0x9F}), 0},
        {"lone byte before CR", B({0xB0, 0xA1, 0xB0, 0x0D, 0xA1}), 2},
        {"Shift_JIS behind CR ignored", B({0xB0, 0xA1, 0x0D, 0x88}), 1},
        // Shift_JIS whose high bytes read as EUC-JP: a line that EUC-JP
        // cannot hold and whose bytes all read as Shift_JIS is Shift_JIS.
        {"察 8E 40", B({0x8E, 0x40}), 2},
        {"漾 E0 40", B({0xE0, 0x40}), 2},
        {"Tokyo 市", "Tokyo " + B({0x8E, 0x73}), 2},
        {"産 behind ASCII", B({0x41, 0x8E, 0x59}), 2},
        {"trail bytes 0x7E and 0xFC", B({0xE0, 0x7E, 0xFC, 0xFC}), 2},
        {"escape sequence and shift bytes read as single bytes",
         B({0x1B, 0x24, 0x42, 0x0E, 0x8E, 0x40, 0x0F}), 2},
        {"only the scanned part is read", B({0x8E, 0x40, 0x1A, 0xFF}), 2},
        // Valid in both codes: EUC-JP, as the high bytes say.
        {"E0 A1, a kanji in both", B({0xE0, 0xA1}), 1},
        {"half-width katakana pair, a kanji in EUC-JP", B({0xB1, 0xB2}), 1},
        // Valid in neither: the high bytes' answer.
        {"stray 0xA0 in EUC-JP text", B({0xB0, 0xA1, 0xA0, 0x41, 0xB0, 0xA1}), 1},
        {"stray 0xFF in EUC-JP text", B({0xB0, 0xA1, 0xFF, 0x41}), 1},
        {"0xFD, no Shift_JIS byte", B({0xFD, 0x41}), 1},
        {"0xE0 0x7F, no Shift_JIS trail", B({0xB0, 0x41, 0xE0, 0x7F}), 1},
        {"Shift_JIS lead without its trail at the end", B({0x8E, 0x41, 0xB1, 0xE0}), 1},
        {"Shift_JIS lead without its trail before CR", B({0x8E, 0x41, 0xB1, 0xE0, 0x0D, 0x40}), 1},
    };
    for (const Case& c : cases) {
        // ClassifyLine sets the code afresh and touches nothing else.
        DetectedCode = 7;
        // Starting with both modes on lets a stray clearing show up, which it would not if they
        // were already 0. Likewise 7 is none of the three codes, so a line for which no code was
        // written cannot pass by luck.
        SetModes(kBoth);
        sjisconv::ClassifyLine(c.line);
        EXPECT_EQ(DetectedCode, c.code) << c.name << ": " << Hex(c.line);
        EXPECT_EQ(KanjiMode, kOn) << c.name;
        EXPECT_EQ(KanaMode, kOn) << c.name;
    }
    // These are plain tests without the ConverterState fixture, so nothing else undoes the modes
    // and the code set in the loop.
    SetModes(kOff);
    DetectedCode = 0;
}

// The outcome table written out on its own, without the SS2 watch.
std::int32_t ReferenceCode(std::string_view line) {
    // Only the bytes before the first 0, 0x1A, CR or LF are kept, and each later rule works on
    // this cut copy. "End of line" below therefore means the end of the scanned part: in B0 A1 B0
    // 0D A1 the third byte has no partner, although more bytes follow the CR.
    std::vector<std::uint8_t> s;
    for (char ch : line) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c == 0x00 || c == 0x1A || c == 0x0D || c == 0x0A) break;
        s.push_back(c);
    }
    if (std::none_of(s.begin(), s.end(), [](std::uint8_t c) { return c >= 0x80; })) return 0;
    // The rules run in order and the first that applies decides. A byte in 0x80-0x9F settles the
    // line as Shift_JIS at once, whatever stands around it; 0x8E is exempt because it is also the
    // EUC-JP SS2.
    for (std::uint8_t c : s)
        if (c >= 0x80 && c <= 0x9F && c != 0x8E) return 2;
    // A high byte takes the next byte as its partner whatever that is, even ASCII, and a high byte
    // left at the end means 2. A0 A1 A1 pairs the first two bytes and strands the third. With B0
    // 41 the pairing succeeds, so the decision falls to the checks further down.
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] < 0x80) {
            ++i;
        } else if (i + 1 == s.size()) {
            return 2;
        } else {
            i += 2;
        }
    }
    // The search runs backwards to find the last SS2, since earlier ones do not count for this
    // rule. For a reverse iterator at index k, s.rend() - lastSs2 is k + 1, so the forward search
    // below begins right behind that SS2.
    const auto lastSs2 = std::find(s.rbegin(), s.rend(), 0x8E);
    if (lastSs2 != s.rend()) {
        // Looks for the next high byte, not the adjacent byte: ASCII in between is passed over. In
        // 8E E0 41 8E B1 the last SS2 meets B1, which is in the katakana range, so this rule does
        // not fire and the reading as characters decides.
        const auto next = std::find_if(s.begin() + (s.rend() - lastSs2), s.end(),
                                       [](std::uint8_t c) { return c >= 0x80; });
        if (next != s.end() && !(*next >= 0xA1 && *next <= 0xDF) && *next != 0x8E) return 2;
    }
    // Shift_JIS that EUC-JP cannot hold: the characters of each code, taken
    // off the front of the bytes while one fits.
    const auto in = [](std::uint8_t c, int lo, int hi) { return c >= lo && c <= hi; };
    // Takes a function that gives the length of the character at i, or 0 if none fits there. One 0
    // fails the whole line; otherwise the walk advances by at least one byte, so it ends. An empty
    // line counts as readable, but it has already returned 0 above.
    const auto reads = [&](auto character) {
        for (std::size_t i = 0; i < s.size();) {
            const std::size_t n = character(i);
            if (n == 0) return false;
            i += n;
        }
        return true;
    };
    // Stricter than the pairing above: the second byte must itself be in range, 0xA1-0xDF after
    // SS2 and 0xA1-0xFE otherwise. The test for the last byte comes before s[i + 1] is read.
    const bool euc = reads([&](std::size_t i) -> std::size_t {
        if (s[i] < 0x80) return 1;
        if (i + 1 == s.size()) return 0;
        if (s[i] == 0x8E) return in(s[i + 1], 0xA1, 0xDF) ? 2 : 0;
        return in(s[i], 0xA1, 0xFE) && in(s[i + 1], 0xA1, 0xFE) ? 2 : 0;
    });
    // ASCII and the half-width katakana 0xA1-0xDF are single bytes. Any other byte must be a lead
    // with a trail in 0x40-0xFC except 0x7F. For 8E 41 B1 E0 this takes 8E 41 and B1, then finds
    // E0 without a trail and fails.
    const bool sjis = reads([&](std::size_t i) -> std::size_t {
        if (s[i] < 0x80 || in(s[i], 0xA1, 0xDF)) return 1;
        if (i + 1 == s.size() || !(in(s[i], 0x81, 0x9F) || in(s[i], 0xE0, 0xFC))) return 0;
        return in(s[i + 1], 0x40, 0x7E) || in(s[i + 1], 0x80, 0xFC) ? 2 : 0;
    });
    // Shift_JIS needs both halves: EUC-JP must fail and Shift_JIS must hold. A line valid in both
    // codes gives 1, as E0 A1 does, and so does a line valid in neither, such as FD 41.
    return !euc && sjis ? 2 : 1;
}

// The 18 letters are the bytes that end the scan plus values at or near the edges of the ranges
// the rules test, so short combinations reach the boundary cases. The fixed seed of the random
// part makes a failure repeatable.
TEST(ClassifyLine, AgreesWithOutcomeTableOnManyLines) {
    const std::uint8_t alphabet[] = {0x00, 0x0A, 0x0D, 0x1A, 0x40, 0x41, 0x7F, 0x8E, 0x88,
                                     0x9F, 0xA0, 0xA1, 0xB1, 0xDF, 0xE0, 0xFC, 0xFE, 0xFF};
    constexpr std::size_t kLetters = sizeof alphabet;
    // ASSERT_EQ returns from this lambda alone, not from the test. The callers therefore ask
    // HasFatalFailure after each line; otherwise one wrong rule would be reported for thousands of
    // lines.
    auto check = [&](const std::string& line) {
        sjisconv::ClassifyLine(line);
        ASSERT_EQ(DetectedCode, ReferenceCode(line)) << Hex(line);
    };
    // Every line of up to four letters...
    velloran::testutil::ForEachString(alphabet, 4, [&](const std::string& line) {
        check(line);
        return !HasFatalFailure();
    });
    if (HasFatalFailure()) return;
    // ...and random longer ones.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<std::size_t> length(5, 16), letter(0, kLetters - 1);
    for (int n = 0; n < 100000; ++n) {
        std::string line(length(rng), '\0');
        for (char& ch : line) ch = static_cast<char>(alphabet[letter(rng)]);
        check(line);
        if (HasFatalFailure()) return;
    }
    DetectedCode = 0;
}

// ---------------------------------------------------------------------------
// RemoveBytes

TEST(RemoveBytes, MovesTheRestAndEndsTheCopy) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t pos, n;
        bool stopAtLf;
        std::string expected;
        std::size_t newEnd;  // where the 0 now stands
    };
    // With stopAtLf the LF ends the move and a 0 takes its place: removing one byte from "ABC\nD"
    // leaves "BC" with the 0 at index 2. Without it the LF and what follows move along, so "AB\nC"
    // less its B is "A\nC". The last case shows that a 0 already in the copy ends the move too.
    const Case cases[] = {
        {"one byte in the middle", "ABCDE", 1, 1, false, "ACDE", 4},
        {"three at the start", "ABCDE", 0, 3, false, "DE", 2},
        {"one, nothing behind", "AB", 1, 1, true, "A", 1},
        {"three, nothing behind", "ABCD", 1, 3, false, "A", 1},
        {"whole copy", "ABC", 0, 3, true, "", 0},
        {"LF right behind, stop", "AB\nC", 1, 1, true, "A", 1},
        {"LF right behind, no stop", "AB\nC", 1, 1, false, "A\nC", 3},
        {"LF later, stop", "ABC\nD", 0, 1, true, "BC", 2},
        {"three, LF right behind, stop", "\x1b(I\nA", 0, 3, true, "", 0},
        {"three, LF right behind, no stop", "\x1b(I\nA", 0, 3, false, "\nA", 2},
        {"stops at an earlier 0", std::string("AB\0CD", 5), 0, 1, false, "B", 1},
    };
    for (const Case& c : cases) {
        auto copy = ExactCopy(c.bytes);
        sjisconv::RemoveBytes(copy.get(), c.pos, c.n, c.stopAtLf);
        EXPECT_EQ(UpToZero(copy.get()), c.expected) << c.name;
        EXPECT_EQ(copy[c.newEnd], 0) << c.name;
        // The byte at the original length is the last of the block. If a removal replaced it, a
        // later walk over the copy could run off the end of the allocation.
        EXPECT_EQ(copy[c.bytes.size()], 0) << c.name << ": the terminator must stay";
    }
}

// ---------------------------------------------------------------------------
// ConvertToSjis

struct LineCase {
    // One conversion with the modes set before it and the modes and code expected after it.
    // Expected modes matter as much as the bytes, because they decide how the next line is read.
    const char* name;
    Modes before;
    std::string line;
    std::string expected;
    Modes after;
    std::int32_t code;
};

class ConvertToSjis : public ConverterState {
protected:
    // Modes are set anew for each case, so the cases do not depend on one another, unlike the
    // turns of the scripts further down. The code starts at 7, outside 0-2, so a conversion that
    // fails to write it is caught. Comparing in hex keeps control bytes readable in a failure.
    void RunCases(const std::vector<LineCase>& cases) {
        for (const LineCase& c : cases) {
            SetModes(c.before);
            DetectedCode = 7;
            const std::string result = conv_.ConvertToSjis(c.line);
            EXPECT_EQ(Hex(result), Hex(c.expected)) << c.name << ": line " << Hex(c.line);
            EXPECT_EQ(ModesText({KanjiMode, KanaMode}), ModesText(c.after)) << c.name;
            EXPECT_EQ(DetectedCode, c.code) << c.name;
        }
    }
};

// In the cases below SO turns katakana on and kanji off, and SI turns both off. ESC introduces the
// longer sequences, and LF matters because some removals cut the line there while others carry it
// along.
constexpr int ESC = 0x1B, SO = 0x0E, SI = 0x0F, LF = 0x0A;

// These lines show no high byte before the scan stops, hence code 0. Kanji mode pairs bytes before
// it looks for sequences in the second position: in 30 ESC ( B the ESC goes in as cell 0x1B and
// gives 88 99, then "(B" pairs to 84 C0 and kanji stays on. Behind 0x1A, high bits are cleared
// first, so 0x80 becomes a 0 that cuts the result, yet the ESC $ B after it still switches the
// mode.
TEST_F(ConvertToSjis, JisLines) {
    RunCases({
        {"kanji between ESC $ B and ESC ( B", kOff, B({ESC, '$', 'B', 0x30, 0x21, ESC, '(', 'B'}),
         B({0x88, 0x9F}), kOff, 0},
        {"ESC $ @ leaves kanji on", kOff, B({ESC, '$', '@', 0x30, 0x21}), B({0x88, 0x9F}), kKanji,
         0},
        {"ESC ( I katakana", kOff, B({ESC, '(', 'I', 0x31, ESC, '(', 'B'}), B({0xB1}), kOff, 0},
        {"SO, three bytes, SI", kOff, B({SO, 0x31, 0x60, 0x20, SI}), B({0xB1, 0x60, 0x20}), kOff,
         0},
        {"SO 0x31 SI", kOff, B({SO, 0x31, SI}), B({0xB1}), kOff, 0},
        {"katakana range 0x21-0x5F only", kKana, B({0x20, 0x21, 0x5F, 0x60}),
         B({0x20, 0xA1, 0xDF, 0x60}), kKana, 0},
        {"ESC $ A not recognised", kOff, B({ESC, '$', 'A'}), B({ESC, '$', 'A'}), kOff, 0},
        {"ESC $ A in kanji mode: $ A pair up", kKanji, B({ESC, '$', 'A'}), B({ESC, 0x82, 0xBF}),
         kKanji, 0},
        {"ESC taken as second byte", kOff, B({ESC, '$', 'B', 0x30, ESC, '(', 'B'}),
         B({0x88, 0x99, 0x84, 0xC0}), kKanji, 0},
        {"SO removal stops at LF", kOff, B({SO, 0x41, LF, 0x42}), B({0xC1}), kKana, 0},
        {"SI removal stops at LF", kKana, B({0x41, SI, LF, 0x42}), B({0xC1}), kOff, 0},
        {"escape removal moves LF along", kOff, B({ESC, '(', 'B', 0x41, LF, 0x42}),
         B({0x41, LF, 0x42}), kOff, 0},
        {"ESC ( I removal moves LF along", kOff, B({ESC, '(', 'I', LF, 0x31}), B({LF, 0xB1}), kKana,
         0},
        {"ASCII in kanji mode left on", kKanji, B({0x61, 0x62, 0x63, 0x64}),
         B({0xE1, 0x82, 0xE2, 0x84}), kKanji, 0},
        {"kanji mode: bytes outside 0x21-0x7E stay", kKanji,
         B({0x20, 0x7E, 0x7E, 0x21, 0x21, 0x7F, 0x09}),
         B({0x20, 0xEF, 0xFC, 0x81, 0x40, 0x7F, 0x09}), kKanji, 0},
        {"kanji mode: LF as second byte", kKanji, B({0x21, LF}), B({0x81, 0x29}), kKanji, 0},
        {"kanji mode: second byte keeps its high bit", kKanji, B({0x1A, 0x30, 0xA1}),
         B({0x1A, 0x89, 0x62}), kKanji, 0},
        {"ESC ( J ends kanji", kKanji, B({ESC, '(', 'J', 0x41}), B({0x41}), kOff, 0},
        {"ESC ( H ends kanji", kKanji, B({ESC, '(', 'H', 0x41}), B({0x41}), kOff, 0},
        {"ESC $ B ends katakana", kKana, B({ESC, '$', 'B', 0x30, 0x21}), B({0x88, 0x9F}), kKanji,
         0},
        {"SO ends kanji", kKanji, B({SO, 0x31}), B({0xB1}), kKana, 0},
        {"SI ends both", kBoth, B({SI, 0x41}), B({0x41}), kOff, 0},
        {"kanji takes precedence over katakana", kBoth, B({0x30, 0x21}), B({0x88, 0x9F}), kBoth, 0},
        {"ESC at the end", kOff, B({0x41, ESC}), B({0x41, ESC}), kOff, 0},
        {"ESC ( cut off at the end", kOff, B({0x41, ESC, '('}), B({0x41, ESC, '('}), kOff, 0},
        {"the classifier stops at 0x1A", kOff, B({0x61, 0x62, 0x1A, 0xB0, 0xA1}),
         B({0x61, 0x62, 0x1A, 0x30, 0x21}), kOff, 0},
        {"the classifier stops at CR", kOff, B({0x0D, 0xB0, 0xA1}), B({0x0D, 0x30, 0x21}), kOff, 0},
        {"escape with high bits behind 0x1A", kOff, B({0x1A, ESC, 0xA4, 0xC2, 0x30, 0x21}),
         B({0x1A, 0x88, 0x9F}), kKanji, 0},
        {"embedded 0 ends the line", kOff, B({0x41, 0x00, 0xB0, 0xA1}), B({0x41}), kOff, 0},
        {"0x80 behind 0x1A becomes the end", kOff, B({0x1A, 0x80, ESC, '$', 'B'}), B({0x1A}),
         kKanji, 0},
    });
}

TEST_F(ConvertToSjis, EucLines) {
    RunCases({
        {"one kanji", kOff, B({0xB0, 0xA1}), B({0x88, 0x9F}), kOff, 1},
        {"corners of the square", kOff, B({0xA1, 0xA1, 0xFE, 0xFE}), B({0x81, 0x40, 0xEF, 0xFC}),
         kOff, 1},
        {"SS2 katakana", kOff, B({0x8E, 0xB1, 0x41}), B({0xB1, 0x41}), kOff, 1},
        {"two SS2 katakana", kOff, B({0x8E, 0xB1, 0x8E, 0xDF}), B({0xB1, 0xDF}), kOff, 1},
        {"SS2 katakana 0xA1", kOff, B({0x8E, 0xA1, 0x41}), B({0xA1, 0x41}), kOff, 1},
        {"ESC ( I and ESC ( J", kOff, B({0xB0, 0xA1, ESC, '(', 'I', 0x31, ESC, '(', 'J'}),
         B({0x88, 0x9F, 0xB1}), kOff, 1},
        {"ESC ( I leaves katakana on", kOff, B({0xB0, 0xA1, ESC, '(', 'I', 0x31}),
         B({0x88, 0x9F, 0xB1}), kKana, 1},
        {"SO and SI", kOff, B({0xB0, 0xA1, SO, 0x31, SI}), B({0x88, 0x9F, 0xB1}), kOff, 1},
        {"no pairs while katakana is on", kOff, B({SO, 0x31, 0xB0, 0xA1, SI}),
         B({0xB1, 0xB0, 0xA1}), kOff, 1},
        {"ESC $ B stays", kOff, B({ESC, '$', 'B', 0xB0, 0xA1}), B({ESC, '$', 'B', 0x88, 0x9F}),
         kOff, 1},
        {"ESC ( B stays", kOff, B({0xB0, 0xA1, ESC, '(', 'B'}), B({0x88, 0x9F, ESC, '(', 'B'}),
         kOff, 1},
        {"0xA0 loses its high bit", kOff, B({0xA0, 0x41, 0xB0, 0xA1}), B({0x20, 0x41, 0x88, 0x9F}),
         kOff, 1},
        {"0xFF loses its high bit", kOff, B({0xFF, 0x41, 0xB0, 0xA1}), B({0x7F, 0x41, 0x88, 0x9F}),
         kOff, 1},
        {"SS2 without katakana, in a line Shift_JIS lacks (0xFF)", kOff,
         B({0xFF, 0x41, 0x8E, 0x41}), B({0x7F, 0x41, 0x0E, 0x41}), kOff, 1},
        // Valid in both codes: converted as EUC-JP.
        {"E0 A1, a kanji in both codes", kOff, B({0xE0, 0xA1}), B({0xE0, 0x9F}), kOff, 1},
        {"a half-width katakana pair", kOff, B({0xB1, 0xB2}), B({0x89, 0x51}), kOff, 1},
        {"kanji mode is ignored and kept", kKanji, B({0xB0, 0xA1}), B({0x88, 0x9F}), kKanji, 1},
        {"katakana on at the start", kKana, B({0xB0, 0xA1}), B({0xB0, 0xA1}), kKana, 1},
        {"ESC ( J in a katakana line", kKana, B({0xB0, 0xA1, ESC, '(', 'J', 0xB0, 0xA1}),
         B({0xB0, 0xA1, 0x88, 0x9F}), kOff, 1},
        {"SS2 removal stops at LF", kOff, B({0x8E, 0xB1, 0x41, LF, 0x42}), B({0xB1, 0x41}), kOff,
         1},
        {"SO removal stops at LF", kOff, B({0xB0, 0xA1, SO, 0x31, LF, 0x32}), B({0x88, 0x9F, 0xB1}),
         kKana, 1},
        {"ESC ( I removal stops at LF", kOff, B({0xB0, 0xA1, ESC, '(', 'I', 0x31, LF, 0x32}),
         B({0x88, 0x9F, 0xB1}), kKana, 1},
        {"bytes behind 0x1A converted as EUC", kOff, B({0xB0, 0xA1, 0x1A, 0xB0, 0xA1}),
         B({0x88, 0x9F, 0x1A, 0x88, 0x9F}), kOff, 1},
        {"embedded 0", kOff, B({0xB0, 0xA1, 0x00, 0x41}), B({0x88, 0x9F}), kOff, 1},
    });
}

// A line with code 2 comes back byte for byte, apart from the cut at an embedded 0, and leaves
// both modes as they were. The decision is made on the bytes before 0x1A but holds for the whole
// line, so B0 A1 behind it is not converted either.
TEST_F(ConvertToSjis, ShiftJisLinesPassUnchanged) {
    RunCases({
        {"one kanji", kOff, B({0x88, 0x9F}), B({0x88, 0x9F}), kOff, 2},
        {"modes neither used nor changed", kBoth, B({0x82, 0xA0, 0x41, 0x82, 0xA2}),
         B({0x82, 0xA0, 0x41, 0x82, 0xA2}), kBoth, 2},
        {"cut at an embedded 0", kOff, B({0x88, 0x9F, 0x00, 0x41}), B({0x88, 0x9F}), kOff, 2},
        // Lines whose high bytes alone read as EUC-JP, but whose bytes EUC-JP
        // cannot hold and that all read as Shift_JIS.
        {"SS2 with an ASCII partner", kOff, B({0x8E, 0x41}), B({0x8E, 0x41}), kOff, 2},
        {"察, modes kept", kBoth, B({0x8E, 0x40}), B({0x8E, 0x40}), kBoth, 2},
        {"漾", kOff, B({0xE0, 0x40}), B({0xE0, 0x40}), kOff, 2},
        {"Tokyo 市", kOff, "Tokyo " + B({0x8E, 0x73}), "Tokyo " + B({0x8E, 0x73}), kOff, 2},
        {"産子三", kOff, B({0x8E, 0x59, 0x8E, 0x71, 0x8E, 0x4F}),
         B({0x8E, 0x59, 0x8E, 0x71, 0x8E, 0x4F}), kOff, 2},
        // Its SO and SI are bytes of a Shift_JIS line, which no step sees.
        {"SO and SI switch nothing", kOff, B({SO, 0x8E, 0x40, 0x31}), B({SO, 0x8E, 0x40, 0x31}),
         kOff, 2},
        {"katakana mode on: the ASCII stays", kKana, B({0x8E, 0x40, 0x31}), B({0x8E, 0x40, 0x31}),
         kKana, 2},
        {"decided before 0x1A, unchanged behind it", kOff, B({0x8E, 0x40, 0x1A, 0xB0, 0xA1}),
         B({0x8E, 0x40, 0x1A, 0xB0, 0xA1}), kOff, 2},
    });
}

// An empty line must not even write the code, whereas a nonempty one always sets it. Several
// starting codes are tried because with 0 alone a reset would look the same as no change.
TEST_F(ConvertToSjis, EmptyLineChangesNothing) {
    const struct {
        Modes modes;
        std::int32_t code;
    } states[] = {{kOff, 0}, {kKanji, 1}, {kKana, 2}, {kBoth, 1}};
    for (const auto& s : states) {
        SetModes(s.modes);
        DetectedCode = s.code;
        EXPECT_EQ(conv_.ConvertToSjis(""), "");
        EXPECT_EQ(ModesText({KanjiMode, KanaMode}), ModesText(s.modes));
        EXPECT_EQ(DetectedCode, s.code);
    }
}

// The modes carry from line to line, in both directions between JIS and
// EUC-JP lines; each script starts with all state at 0.
TEST_F(ConvertToSjis, ModesCarryOverBetweenLines) {
    struct Turn {
        std::string line;
        std::string expected;
        Modes after;
        std::int32_t code;
    };
    struct Script {
        const char* name;
        std::vector<Turn> turns;
    };
    // Each turn gets its meaning from those before it. In the third script SO leaves katakana on,
    // so the EUC line passes B0 A1 unconverted and turns 0x31 into B1, until the SI of the last
    // turn restores plain ASCII. In the fifth, kanji set by a JIS line survives an EUC line that
    // adds katakana, and then takes precedence.
    const Script scripts[] = {
        {"kanji mode into the next JIS line",
         {{B({ESC, '$', 'B', 0x30, 0x21}), B({0x88, 0x9F}), kKanji, 0},
          {B({0x30, 0x21}), B({0x88, 0x9F}), kKanji, 0}}},
        {"empty line in between keeps everything",
         {{B({0xB0, 0xA1, SO}), B({0x88, 0x9F}), kKana, 1},
          {"", "", kKana, 1},
          {B({0x31}), B({0xB1}), kKana, 0}}},
        {"JIS katakana holds for an EUC line",
         {{B({SO, 0x31}), B({0xB1}), kKana, 0},
          {B({0xB0, 0xA1, 0x31}), B({0xB0, 0xA1, 0xB1}), kKana, 1},
          {B({SI, 0x31}), B({0x31}), kOff, 0}}},
        {"EUC katakana holds for a JIS line",
         {{B({0xB0, 0xA1, ESC, '(', 'I'}), B({0x88, 0x9F}), kKana, 1},
          {B({0x31, 0x32}), B({0xB1, 0xB2}), kKana, 0}}},
        {"kanji from JIS, katakana from EUC: kanji wins",
         {{B({ESC, '$', 'B'}), "", kKanji, 0},
          {B({0xB0, 0xA1, SO}), B({0x88, 0x9F}), kBoth, 1},
          {B({0x30, 0x21}), B({0x88, 0x9F}), kBoth, 0},
          {B({SI, 0x41}), B({0x41}), kOff, 0}}},
        {"a Shift_JIS line between keeps the modes",
         {{B({ESC, '$', 'B'}), "", kKanji, 0},
          {B({0x88, 0x9F}), B({0x88, 0x9F}), kKanji, 2},
          {B({0x30, 0x21}), B({0x88, 0x9F}), kKanji, 0}}},
    };
    for (const Script& s : scripts) {
        // SetUp runs once for the whole test, not once per script, so the state left by the
        // previous script has to be cleared here.
        Reset();
        int turn = 0;
        for (const Turn& t : s.turns) {
            ++turn;
            EXPECT_EQ(Hex(conv_.ConvertToSjis(t.line)), Hex(t.expected))
                << s.name << ", line " << turn;
            EXPECT_EQ(ModesText({KanjiMode, KanaMode}), ModesText(t.after))
                << s.name << ", line " << turn;
            EXPECT_EQ(DetectedCode, t.code) << s.name << ", line " << turn;
        }
    }
}

// Every instance shares the one state.
TEST_F(ConvertToSjis, InstancesShareTheModes) {
    TAutoSjisConv other(nullptr);
    // A line that is nothing but an escape sequence yields no bytes, yet it switches kanji on. The
    // other instance then reads 30 21 as one kanji without having seen the sequence.
    EXPECT_EQ(conv_.ConvertToSjis(B({ESC, '$', 'B'})), "");
    EXPECT_EQ(Hex(other.ConvertToSjis(B({0x30, 0x21}))), Hex(B({0x88, 0x9F})));
}

// A lead byte whose second byte would be the copy's terminating 0 stays as
// it is (the JIS step has already cleared its high bit) and the walk ends.
TEST_F(ConvertToSjis, LoneLeadByteAtTheEndStays) {
    // Pairing the last byte with the terminator would overwrite the 0 that ends the walk. The two
    // steps differ in what remains: the JIS step leaves 0xB0 as 0x30, while the EUC step leaves it
    // as 0xB0.
    RunCases({
        {"JIS kanji mode", kKanji, B({0x30}), B({0x30}), kKanji, 0},
        {"JIS kanji mode after a pair", kKanji, B({0x30, 0x21, 0x42}), B({0x88, 0x9F, 0x42}),
         kKanji, 0},
        {"JIS kanji mode, high bit behind 0x1A", kKanji, B({0x1A, 0xB0}), B({0x1A, 0x30}), kKanji,
         0},
        {"EUC behind 0x1A", kOff, B({0xB0, 0xA1, 0x1A, 0xB0}), B({0x88, 0x9F, 0x1A, 0xB0}), kOff,
         1},
        // The classifier pairs 0xA0 with 0xB0 and 0xA1 with 0xB0; the step
        // takes 0xA0 alone, so the last 0xB0 is left without a partner.
        {"EUC after a single 0xA0", kOff, B({0xA0, 0xB0, 0xA1, 0xB0}), B({0x20, 0x88, 0x9F, 0xB0}),
         kOff, 1},
    });
}

// The EUC-JP step itself keeps its rule for an SS2 without a katakana byte,
// which the line's code keeps from it: called directly, and through the walk
// with the code given.
TEST_F(ConvertToSjis, EucStepStillClearsALoneSs2) {
    auto copy = ExactCopy(B({0x8E, 0x41}));
    // The return value is the number of bytes to advance. Here it is 1: the SS2 loses its high bit
    // and the 0x41 behind it is not consumed as a partner.
    EXPECT_EQ(sjisconv::EucToSjisStep(copy.get(), 0), 1);
    EXPECT_EQ(Hex(UpToZero(copy.get())), Hex(B({0x0E, 0x41})));
    const std::string line = B({0x8E, 0x41});
    std::string out(line.size(), '\0');
    // A state local to the test, so this conversion works apart from the process-wide one and the
    // code is read back from the object itself.
    sjisconv::ShiftState state;
    // Classification would give this line code 2, so the code is passed in to reach the EUC step.
    // The output buffer is as long as the line, which suffices because a conversion never
    // lengthens it, and the returned length then trims it. The call is evaluated before resize
    // takes effect, so out.data() is still valid while it is written.
    out.resize(sjisconv::ConvertLineAs(state, sjisconv::kCodeEuc, line, out.data()));
    EXPECT_EQ(Hex(out), Hex(B({0x0E, 0x41})));
    EXPECT_EQ(state.detectedCode, sjisconv::kCodeEuc);
}

TEST_F(ConvertToSjis, StepsLeaveALoneLeadByteInPlace) {
    struct Case {
        const char* name;
        // Both steps share this signature, which lets one table hold cases for either.
        int (*step)(std::uint8_t*, std::size_t, sjisconv::ShiftState&);
        Modes modes;
        std::uint8_t byte;
        std::uint8_t after;
    };
    const Case cases[] = {
        {"JIS step", sjisconv::JisToSjisStep, kKanji, 0x30, 0x30},
        {"JIS step, high bit cleared", sjisconv::JisToSjisStep, kKanji, 0xB0, 0x30},
        {"EUC step", sjisconv::EucToSjisStep, kOff, 0xB0, 0xB0},
        {"EUC step, upper bound", sjisconv::EucToSjisStep, kOff, 0xFE, 0xFE},
    };
    for (const Case& c : cases) {
        SetModes(c.modes);
        auto copy = ExactCopy(B({c.byte}));
        // State() hands the step the shared state, the same one that SetModes has just written and
        // that the mode check below reads back.
        EXPECT_EQ(c.step(copy.get(), 0, sjisconv::TAutoSjisConv::State()), 1) << c.name;
        EXPECT_EQ(copy[0], c.after) << c.name;
        EXPECT_EQ(copy[1], 0) << c.name;
        EXPECT_EQ(ModesText({KanjiMode, KanaMode}), ModesText(c.modes)) << c.name;
    }
}

// Random lines of shift bytes, escape sequences, line ends, 0x1A, 0 and high
// bytes, from random starting modes. Besides the driver, the steps are walked
// here over an exact-size copy, so that the sanitizers catch any access past
// the terminator and the walk is seen to end on it.
TEST_F(ConvertToSjis, RandomLinesKeepTheContract) {
    const std::string pieces[] = {
        B({ESC, '$', 'B'}),
        B({ESC, '$', '@'}),
        B({ESC, '(', 'B'}),
        B({ESC, '(', 'J'}),
        B({ESC, '(', 'I'}),
        B({ESC}),
        B({ESC, '('}),
        B({SO}),
        B({SI}),
        B({LF}),
        B({0x0D}),
        B({0x1A}),
        B({0x00}),
        B({0x8E}),
        B({0x8E, 0xB1}),
        B({0xB0, 0xA1}),
        B({0x88, 0x9F}),
        B({0x30, 0x21}),
        "A",
        " ",
        "$",
        "(",
    };
    constexpr std::size_t kPieces = sizeof pieces / sizeof pieces[0];
    std::mt19937 rng(8128);
    // Both bounds are inclusive, so pick yields kPieces + 4 values. The last four select no piece
    // but a random byte, which mixes arbitrary bytes among the meaningful sequences.
    std::uniform_int_distribution<std::size_t> length(0, 40), pick(0, kPieces + 3);
    std::uniform_int_distribution<int> anyByte(0, 255), mode(0, 3);
    const Modes modes[] = {kOff, kKanji, kKana, kBoth};

    for (int n = 0; n < 200000; ++n) {
        const std::size_t len = length(rng);
        std::string made;
        while (made.size() < len) {
            const std::size_t p = pick(rng);
            if (p < kPieces) {
                made += pieces[p];
            } else {
                made.push_back(static_cast<char>(anyByte(rng)));
            }
        }
        made.resize(len);  // sequences may be cut off at the end
        std::string line(made.data(), made.size());
        // Drops spare capacity, so that a read past a longer line is more likely to leave its
        // allocation. The line is also a separate copy of made, which serves below as the
        // untouched reference.
        line.shrink_to_fit();
        const Modes start = modes[mode(rng)];

        SetModes(start);
        DetectedCode = 5;
        const std::string result = conv_.ConvertToSjis(line);
        const Modes after{KanjiMode, KanaMode};
        const std::int32_t code = DetectedCode;

        ASSERT_EQ(line, made) << "the caller's line changed";
        // Conversion never lengthens a line: a pair stays two bytes, and sequences, shift bytes
        // and SS2 are removed. Callers that size the output by the input, as the ConvertLineAs
        // test does, rely on this bound.
        ASSERT_LE(result.size(), line.size()) << Hex(line);
        ASSERT_EQ(result.find('\0'), std::string::npos) << Hex(line);
        ASSERT_TRUE(after.kanji == 0 || after.kanji == kOn) << Hex(line);
        ASSERT_TRUE(after.kana == 0 || after.kana == kOn) << Hex(line);
        if (line.empty()) {
            // The code still holds the 5 set before the call, since an empty line returns without
            // classifying. There is nothing to walk, so the round ends here.
            ASSERT_EQ(code, 5);
            continue;
        }
        ASSERT_TRUE(code >= 0 && code <= 2) << Hex(line);

        // The same line, walked step by step on an exact-size copy.
        SetModes(start);
        auto copy = ExactCopy(line);
        const std::size_t end = line.size();
        // Code 2 has no step. The copy then stays as it is, and the comparison below checks that
        // the result is the line up to its first 0.
        if (code != 2) {
            auto* step = code == 0 ? sjisconv::JisToSjisStep : sjisconv::EucToSjisStep;
            std::size_t pos = 0;
            // The loop mirrors the driver: it looks for the 0 at the current position after each
            // step, not ahead. A step may return 0, when the same position is examined again, and
            // at most 2 for a converted pair. Checking pos against end before the next read keeps
            // a wrong return value from reading outside the copy.
            while (copy[pos] != 0) {
                const int moved = step(copy.get(), pos, sjisconv::TAutoSjisConv::State());
                ASSERT_TRUE(moved >= 0 && moved <= 2) << Hex(line);
                pos += static_cast<std::size_t>(moved);
                ASSERT_LE(pos, end) << "walked past the terminator: " << Hex(line);
            }
        }
        ASSERT_EQ(copy[end], 0) << "terminator overwritten: " << Hex(line);
        ASSERT_EQ(UpToZero(copy.get()), result) << Hex(line);
        // The modes were set back to their start before this walk, so equality shows that the
        // steps alone account for the mode changes the driver reported.
        ASSERT_TRUE(KanjiMode == after.kanji && KanaMode == after.kana) << Hex(line);
    }
}

// ---------------------------------------------------------------------------
// TComponent

// Records its own destruction.
class Probe : public TComponent {
public:
    // The log is held by reference and written during destruction, so it must outlive the probe.
    // The tests declare the vector outside the block that holds the root for that reason.
    Probe(TComponent* owner, std::vector<int>& log, int id)
        : TComponent(owner), log_(log), id_(id) {}
    // A derived destructor body runs before the base destructor, which frees the owned components.
    // An owner therefore logs its id ahead of the ids of what it owns.
    ~Probe() override { log_.push_back(id_); }

private:
    std::vector<int>& log_;
    int id_;
};

TEST(TComponent, OwnerFreesWhatItOwns) {
    std::vector<int> freed;
    {
        TComponent root(nullptr);
        auto* a = new Probe(&root, freed, 1);
        new Probe(&root, freed, 2);
        new Probe(a, freed, 3);  // owned by a, freed with it
        new TAutoSjisConv(&root);
        // Counts direct children only: probes 1 and 2 and the converter. Probe 3 belongs to a and
        // is counted there.
        EXPECT_EQ(root.ComponentCount(), 3u);
        EXPECT_EQ(a->Owner(), &root);
        EXPECT_EQ(a->ComponentCount(), 1u);
        EXPECT_TRUE(freed.empty());
    }
    // Reverse order of creation; 3 goes when its owner 1 is freed.
    EXPECT_EQ(freed, (std::vector<int>{2, 1, 3}));
}

TEST(TComponent, ChildFreedFirstUnlinksItself) {
    std::vector<int> freed;
    {
        TComponent root(nullptr);
        new Probe(&root, freed, 1);
        auto* middle = new Probe(&root, freed, 2);
        new Probe(&root, freed, 3);
        // Deleting an owned component directly is allowed because its destruction takes it off the
        // owner's list. If the entry stayed, the root would delete the same object a second time
        // at the end of the block.
        delete middle;
        EXPECT_EQ(root.ComponentCount(), 2u);
        EXPECT_EQ(freed, std::vector<int>{2});
    }
    // The root frees the two left, and not the freed one again.
    EXPECT_EQ(freed, (std::vector<int>{2, 3, 1}));
}

}  // namespace
