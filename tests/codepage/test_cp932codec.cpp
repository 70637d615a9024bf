#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codepage/cp932codec.h"
#include "conv/internal/dispatch.h"
#include "tests/support/bytes.h"
#include "tests/support/glibccp932.h"

using velloran::testutil::GlibcCp932;
using velloran::testutil::Hex;
using velloran::testutil::IsCp932LeadByte;

namespace cp932 = velloran::cp932;

namespace {

// Runs f on a copy of bytes in a buffer of exactly their length, so that the
// sanitizers see any read past the end.
template <class F>
void WithExactCopy(std::string_view bytes, F f) {
    auto buffer = std::make_unique<char[]>(bytes.size());
    bytes.copy(buffer.get(), bytes.size());
    f(std::string_view(buffer.get(), bytes.size()));
}

template <class F>
void WithExactCopy(std::u16string_view text, F f) {
    auto buffer = std::make_unique<char16_t[]>(text.size());
    text.copy(buffer.get(), text.size());
    f(std::u16string_view(buffer.get(), text.size()));
}

// What Qt's text document rewrites or drops, what is no character, and every
// control but TAB.
bool Forbidden(char16_t c) {
    return (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F) || c == 0xA0 || c == 0x2028 ||
           c == 0x2029 || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDEF) ||
           c == 0xFEFF || c == 0xFFFC || c == 0xFFFD || c == 0xFFFE || c == 0xFFFF;
}

// text in UTF-8, as glibc's iconv converts UTF-16 (empty where it refuses).
std::string Utf8Of(std::u16string_view text) {
    static const iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    std::string out(3 * text.size(), '\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    std::size_t inLeft = 2 * text.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) return {};
    out.resize(out.size() - outLeft);
    return out;
}

// Decode and DecodeLines on an exact-size copy of bytes: one code unit per
// cell that tells its bytes (a byte or a control exactly; a character such
// that text from another program holding it gives a code of that character
// again), nothing forbidden, and the lines as Decode with '\n' for CR LF.
void ExpectShownFaithfully(std::string_view bytes) {
    WithExactCopy(bytes, [&](std::string_view exact) {
        const std::u16string text = cp932::Decode(exact);
        const std::u16string lines = cp932::DecodeLines(exact);
        std::size_t k = 0;
        for (std::size_t i = 0; i < exact.size(); ++k) {
            const cp932::Cell cell = cp932::CellAt(exact, i);
            const std::string_view code = exact.substr(i, cell.length);
            i += cell.length;
            ASSERT_LT(k, text.size()) << "bytes " << Hex(bytes);
            ASSERT_EQ(text[k], cell.shown) << "bytes " << Hex(bytes);
            const char16_t shown = text[k];
            switch (cp932::KindOf(shown)) {
                case cp932::CellKind::kByte:
                    EXPECT_EQ(std::string(1, static_cast<char>(cp932::EscapedByte(shown))), code)
                        << "bytes " << Hex(bytes);
                    break;
                case cp932::CellKind::kControl:
                    EXPECT_EQ(std::string(1, shown == cp932::kDeletePicture
                                                 ? '\x7f'
                                                 : static_cast<char>(shown - 0x2400)),
                              code)
                        << "bytes " << Hex(bytes);
                    break;
                case cp932::CellKind::kTab:
                    EXPECT_EQ(code, "\t");
                    break;
                case cp932::CellKind::kCharacter: {
                    const std::string encoded = cp932::Encode(std::u16string(1, shown));
                    EXPECT_EQ(Hex(cp932::Decode(encoded)), Hex(std::u16string(1, shown)))
                        << "bytes " << Hex(bytes);
                    if (code.size() == 1) {
                        EXPECT_EQ(encoded, code) << "bytes " << Hex(bytes);
                    }
                    break;
                }
            }
        }
        EXPECT_EQ(k, text.size()) << "bytes " << Hex(bytes);

        std::u16string expectedLines;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool crLf = text[i] == 0x240D && i + 1 < text.size() && text[i + 1] == 0x240A;
            expectedLines += crLf ? u'\n' : text[i];
            i += crLf;
        }
        EXPECT_EQ(Hex(lines), Hex(expectedLines)) << "lines of " << Hex(bytes);

        // The caller-owned buffer forms write the same into exactly bytes.size() units.
        auto out = std::make_unique<char16_t[]>(exact.size());
        EXPECT_EQ(std::u16string_view(out.get(), cp932::DecodeTo(exact, out.get())), text);
        EXPECT_EQ(std::u16string_view(out.get(), cp932::DecodeLinesTo(exact, out.get())), lines);
        // The lines in UTF-8, for other programs, into 3 * bytes.size() bytes.
        auto utf8 = std::make_unique<char[]>(3 * exact.size());
        EXPECT_EQ(Hex(std::string_view(utf8.get(), cp932::DecodeLinesUtf8To(exact, utf8.get()))),
                  Hex(Utf8Of(lines)))
            << "lines of " << Hex(bytes);
        for (char16_t c : text) {
            EXPECT_FALSE(Forbidden(c)) << "bytes " << Hex(bytes) << "-> " << Hex(text);
        }
        for (char16_t c : lines) {
            EXPECT_FALSE(Forbidden(c) && c != u'\n') << "lines of " << Hex(bytes);
        }
    });
}

}  // namespace

TEST(Cp932Codec, EveryOneAndTwoByteStringIsShownFaithfully) {
    ExpectShownFaithfully("");
    for (unsigned a = 0; a < 256; ++a) {
        ExpectShownFaithfully(std::string(1, static_cast<char>(a)));
        for (unsigned b = 0; b < 256; ++b) {
            const char pair[2] = {static_cast<char>(a), static_cast<char>(b)};
            ExpectShownFaithfully(std::string_view(pair, 2));
        }
    }
}

TEST(Cp932Codec, EveryThreeByteStringOverEdgeBytesIsShownFaithfully) {
    // Controls, CR and LF, ASCII and trail-byte edges, every kind of lead byte
    // (valid, twin rows 0x87/0xED/0xEE/0xFA, user-defined 0xF0),
    // katakana and bytes that are never characters.
    const std::vector<unsigned char> alphabet = {
        0x00, 0x09, 0x0A, 0x0D, 0x1A, 0x1B, 0x3F, 0x40, 0x5C, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x87,
        0x88, 0x90, 0x9F, 0xA0, 0xA1, 0xB1, 0xDF, 0xE0, 0xED, 0xEE, 0xF0, 0xFA, 0xFC, 0xFD, 0xFF};
    std::string s(3, '\0');
    for (unsigned char a : alphabet)
        for (unsigned char b : alphabet)
            for (unsigned char c : alphabet) {
                s[0] = static_cast<char>(a);
                s[1] = static_cast<char>(b);
                s[2] = static_cast<char>(c);
                ExpectShownFaithfully(s);
            }
}

TEST(Cp932Codec, RandomStringsAreShownFaithfully) {
    std::mt19937 rng(932);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 80);
    // Half the strings lean on lead bytes, CR and LF so that pairs, bad pairs
    // and line breaks are frequent.
    const std::string hot = "\x81\x82\x88\x9f\xe0\xed\xee\xfa\xfc\r\n\x40\xa0";
    std::uniform_int_distribution<std::size_t> pick(0, hot.size() - 1);
    for (int i = 0; i < 20000; ++i) {
        std::string s(static_cast<std::size_t>(length(rng)), '\0');
        for (char& ch : s)
            ch = (i % 2 && byte(rng) < 128) ? hot[pick(rng)] : static_cast<char>(byte(rng));
        ExpectShownFaithfully(s);
    }
    std::string big(1 << 20, '\0');
    for (char& ch : big) ch = static_cast<char>(byte(rng));
    ExpectShownFaithfully(big);
}

// What bytes show as, and what that text gives when another program hands
// it back: the same bytes for a character that round-trips, its usual code
// for a twin, '?' for what the memo shows in place of a byte.
TEST(Cp932Codec, DecodesKnownCodes) {
    struct Row {
        std::string bytes;
        std::u16string text;
        std::string encoded;
    };
    const std::vector<Row> rows = {
        {"\x88\x9f", u"\u4E9C", "\x88\x9f"},                        // 亜
        {"\x82\xa0", u"\u3042", "\x82\xa0"},                        // あ
        {"\xb1", u"\uFF71", "\xb1"},                                // half-width ｱ
        {"\x5c\x7e", u"\\~", "\x5c\x7e"},                           // ASCII stays ASCII
        {"\x81\x5f\x81\x60", u"\uFF3C\uFF5E", "\x81\x5f\x81\x60"},  // fullwidth \ ~
        {"\xf0\x40", u"\uE000", "\xf0\x40"},                        // user-defined area
        {"\xf9\xfc", u"\uE757", "\xf9\xfc"},
        {"\t", u"\t", "\t"},
        {std::string("\0\x1a\x1b\x1c", 4), u"\u2400\u241A\u241B\u241C", "????"},
        {"\r\n", u"\u240D\u240A", "??"},
        {"\x7f", u"\u2421", "?"},
        {"\x80\xa0\xfd\xfe\xff", u"\uF780\uF7A0\uF7FD\uF7FE\uF7FF", "?????"},
        {"\x81", u"\uF781", "?"},                        // lone lead byte at the end
        {"\x81\x20", u"\uF781 ", "? "},                  // bad trail byte
        {"\x81\x7f", u"\uF781\u2421", "??"},             // 0x7F is never a trail byte
        {"\x85\x82\xa0", u"\uF785\u3042", "?\x82\xa0"},  // unassigned pair, next byte starts one
        // Twins: each is one character, written back as the table encodes it.
        {"\xed\x40", u"\u7E8A", "\xfa\x5c"},  // 纊, NEC-selected duplicate of 0xFA5C
        {"\xfa\x5c", u"\u7E8A", "\xfa\x5c"},
        {"\xee\xec", u"\u9ED1", "\xfc\x4b"},  // 黑
        {"\x87\x90", u"\u2252", "\x81\xe0"},  // ≒, NEC row 13 duplicate of 0x81E0
        {"\xfa\x54", u"\uFFE2", "\x81\xca"},  // ￢
        {"\xfa\x4a", u"\u2160", "\x87\x54"},  // Ⅰ
        {"\xee\xef", u"\u2170", "\xfa\x40"},  // ⅰ
        {"\xfa\x40", u"\u2170", "\xfa\x40"},
        {"\xed\x40\xa0", u"\u7E8A\uF7A0", "\xfa\x5c?"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Hex(cp932::Decode(row.bytes)), Hex(row.text)) << "bytes " << Hex(row.bytes);
        EXPECT_EQ(Hex(cp932::Encode(row.text)), Hex(row.encoded)) << "bytes " << Hex(row.bytes);
    }
}

// Every code glibc decodes is one character, shown as glibc's character,
// twins included; every pair glibc refuses shows its lead byte escaped and
// the next byte on its own.
TEST(Cp932Codec, EveryCodeGlibcDecodesIsOneCharacter) {
    GlibcCp932 glibc;
    ASSERT_EQ(glibc.Decode("\x5c"), U'\\') << "glibc's CP932 no longer maps 0x5C to U+005C";
    ASSERT_EQ(glibc.Decode("\x7e"), U'~') << "glibc's CP932 no longer maps 0x7E to U+007E";

    int characters = 0;
    int twins = 0;
    for (unsigned lead = 0; lead < 256; ++lead) {
        if (!IsCp932LeadByte(lead)) continue;
        for (unsigned trail = 0; trail < 256; ++trail) {
            const char code[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            const std::string_view bytes(code, 2);
            const std::u16string text = cp932::Decode(bytes);
            auto expected = glibc.Decode(bytes);
            if (!expected) {
                EXPECT_EQ(Hex(text), Hex(std::u16string(1, static_cast<char16_t>(0xF700 + lead)) +
                                         cp932::Decode(bytes.substr(1))))
                    << Hex(bytes);
                continue;
            }
            // The escape range and the control pictures are free in the table.
            EXPECT_FALSE(*expected >= 0xF700 && *expected <= 0xF7FF) << Hex(bytes);
            EXPECT_FALSE(*expected >= 0x2400 && *expected <= 0x2421) << Hex(bytes);
            ++characters;
            twins += glibc.Encode(*expected) != std::string(bytes);
            EXPECT_EQ(Hex(text), Hex(std::u16string(1, static_cast<char16_t>(*expected))))
                << Hex(bytes);
        }
    }
    std::printf("CP932 pairs: %d characters, %d of them twins that encode to another code\n",
                characters, twins);
    EXPECT_GT(characters, 9000);
    EXPECT_GT(twins, 0);

    for (unsigned b = 0x80; b < 0x100; ++b) {
        const std::string byte(1, static_cast<char>(b));
        auto expected = glibc.Decode(byte);
        char16_t want = expected && !IsCp932LeadByte(b) ? static_cast<char16_t>(*expected)
                                                        : static_cast<char16_t>(0xF700 + b);
        EXPECT_EQ(Hex(cp932::Decode(byte)), Hex(std::u16string(1, want))) << Hex(byte);
    }
}

TEST(Cp932Codec, UnrepresentableCharactersBecomeQuestionMarks) {
    struct Row {
        std::u16string text;
        std::string bytes;
        std::size_t replaced;
    };
    const std::vector<Row> rows = {
        {u"a\U0001F600b", "a?b", 1},       // emoji: a surrogate pair is one '?'
        {u"\uD55C\uAE00", "??", 2},        // Hangul
        {u"\xD800", "?", 1},               // lone high surrogate
        {u"\xDC00x", "?x", 1},             // lone low surrogate
        {u"\xD800\xD800\xDC00", "??", 2},  // lone high, then a pair
        {u"\u2028\u00A0", "??", 2},        // separators are no bytes outside lines
        {u"\uF77F", "?", 1},               // below the escape range in use
        {u"\u301C\u00A5\u2014", "\x81\x60\x5c\x81\x5c", 0},      // glibc's one-way mappings
        {u"\u7E8A\u2252\u2160", "\xfa\x5c\x81\xe0\x87\x54", 0},  // the table's codes, not twins
        {u"\n\x1b\x0e\t", "\n\x1b\x0e\t", 0},                    // raw controls are their bytes
        {std::u16string(u"a\0b\0", 4), "a?b?", 2},               // but never a 0 byte
        {u"\u241B\u240E\u2409\u2400", "????", 4},                // control pictures are text
        {u"\uF780\uF7ED\uF7FF", "???", 3},                       // so are the escapes
        {u"\uE000\uE757", "\xf0\x40\xf9\xfc", 0},                // user-defined area
        {u"?", "?", 0},
    };
    for (const Row& row : rows) {
        std::size_t replaced = 99;
        EXPECT_EQ(Hex(cp932::Encode(row.text, &replaced)), Hex(row.bytes)) << Hex(row.text);
        EXPECT_EQ(replaced, row.replaced) << Hex(row.text);
        EXPECT_EQ(cp932::CountUnrepresentable(row.text), row.replaced) << Hex(row.text);
    }
    EXPECT_FALSE(cp932::IsRepresentable(U'\U0001F600'));
    EXPECT_FALSE(cp932::IsRepresentable(0x110000));

    // Every BMP code point: representable exactly when Encode writes bytes of
    // its own; what it writes is one cell, never a byte shown boxed nor a 0,
    // and a character that encodes to the same bytes again.
    int representable = 0;
    for (char32_t c = 0; c < 0x10000; ++c) {
        const std::u16string one(1, static_cast<char16_t>(c));
        std::size_t replaced = 0;
        const std::string bytes = cp932::Encode(one, &replaced);
        EXPECT_EQ(cp932::IsRepresentable(c), replaced == 0) << Hex(one);
        EXPECT_EQ(cp932::CountUnrepresentable(one), replaced) << Hex(one);
        if (replaced) {
            EXPECT_EQ(bytes, "?") << Hex(one);
            continue;
        }
        ++representable;
        const cp932::Cell cell = cp932::CellAt(bytes, 0);
        EXPECT_EQ(cell.length, bytes.size()) << Hex(one);
        EXPECT_NE(cp932::KindOf(cell.shown), cp932::CellKind::kByte) << Hex(one);
        EXPECT_NE(bytes, std::string(1, '\0')) << Hex(one);
        if (cp932::KindOf(cell.shown) == cp932::CellKind::kCharacter) {
            EXPECT_EQ(cp932::Encode(std::u16string(1, cell.shown)), bytes) << Hex(one);
        }
    }
    EXPECT_GT(representable, 9000);
    EXPECT_LT(representable, 10000);
}

TEST(Cp932Codec, LinesAreSeparatedByCrLf) {
    // encoded: what the text gives back as text from another program, where
    // it differs from the bytes (a picture is a character there, not a byte).
    struct Row {
        std::string bytes;
        std::u16string text;
        std::string encoded;
    };
    const std::vector<Row> rows = {
        {"", u"", ""},
        {"A", u"A", "A"},
        {"A\r\n", u"A\n", "A\r\n"},  // the widget's lines "A" and ""
        {"A\r\nB", u"A\nB", "A\r\nB"},
        {"\r\n", u"\n", "\r\n"},
        {"\r\n\r\n", u"\n\n", "\r\n\r\n"},
        {"A\r\r\n", u"A\u240D\n", "A?\r\n"},    // a CR before the pair stays in the line
        {"A\n\rB", u"A\u240A\u240DB", "A??B"},  // LF CR is no separator
        {"\x81\r\n", u"\uF781\n", "?\r\n"},     // a lead byte does not take the CR along
        {"\x82\xa0\r\n\x1b$B", u"\u3042\n\u241B$B", "\x82\xa0\r\n?$B"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Hex(cp932::DecodeLines(row.bytes)), Hex(row.text)) << "bytes " << Hex(row.bytes);
        EXPECT_EQ(Hex(cp932::EncodeLines(row.text)), Hex(row.encoded))
            << "bytes " << Hex(row.bytes);
    }
    EXPECT_EQ(cp932::EncodeLines(u"A\u2028B\u2029"), "A\r\nB\r\n");
    std::size_t replaced = 99;
    EXPECT_EQ(cp932::EncodeLines(u"\U0001F600\n", &replaced), "?\r\n");
    EXPECT_EQ(replaced, 1u);
}

namespace {

// The cell boundaries of a walk from the start of bytes, as CellAt takes it.
std::vector<bool> CellBoundaries(std::string_view bytes, std::u16string* shown = nullptr) {
    std::vector<bool> boundary(bytes.size() + 1, false);
    std::size_t i = 0;
    while (i < bytes.size()) {
        boundary[i] = true;
        const cp932::Cell cell = cp932::CellAt(bytes, i);
        if (shown) *shown += cell.shown;
        i += cell.length;
    }
    boundary[bytes.size()] = true;
    return boundary;
}

}  // namespace

// CellsAt walks as CellAt does, whatever the batch size and starting point.
TEST(Cp932Cells, BatchWalkMatchesCellByCell) {
    std::mt19937 rng(2402);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int n = 0; n < 500; ++n) {
        std::string s(static_cast<std::size_t>(byte(rng) % 40), '\0');
        for (char& ch : s) ch = byte(rng) < 128 ? '\x88' : static_cast<char>(byte(rng));
        std::vector<cp932::Cell> expected;
        for (std::size_t i = 0; i < s.size(); i += expected.back().length)
            expected.push_back(cp932::CellAt(s, i));
        for (std::size_t batch : {1, 3, 64}) {
            WithExactCopy(std::string_view(s), [&](std::string_view exact) {
                std::vector<cp932::Cell> seen(batch);
                std::size_t k = 0;
                for (std::size_t i = 0; i < exact.size();) {
                    const std::size_t got = cp932::CellsAt(exact, i, seen.data(), batch);
                    ASSERT_GT(got, 0u) << Hex(s);
                    for (std::size_t j = 0; j < got; ++j, ++k) {
                        ASSERT_LT(k, expected.size()) << Hex(s);
                        EXPECT_EQ(seen[j].length, expected[k].length) << Hex(s) << "cell " << k;
                        EXPECT_EQ(seen[j].shown, expected[k].shown) << Hex(s) << "cell " << k;
                        i += seen[j].length;
                    }
                    // Fewer than asked only at the end.
                    if (got < batch) {
                        EXPECT_EQ(i, exact.size()) << Hex(s);
                    }
                }
                EXPECT_EQ(k, expected.size()) << Hex(s);
            });
        }
    }
}

// The cells from bytes[from] that begin before to, walked one by one with
// CellAt: how many, and where the walk ends.
std::pair<std::size_t, std::size_t> WalkedCells(std::string_view bytes, std::size_t from,
                                                std::size_t to) {
    std::size_t count = 0;
    std::size_t i = from;
    for (; i < to; ++count) i += cp932::CellAt(bytes, i).length;
    return {count, i};
}

// CountCells counts what the walk of CellAt meets, with every kernel set:
// across the 64-byte windows of the vector steps, with a pair begun on a
// window's last lane (a character or not, its lead with gaps in its row or
// without), runs of lead bytes of either parity, leads whose pair the table
// does not decode (0x82 0x40, 0x85 0x40, 0xFC 0x50) inside such runs, runs
// of leads with gaps that pair with each other or not across windows, bytes
// shown boxed and control bytes, and a lead byte just before the end of the
// range, which takes the byte behind it along.
TEST(Cp932Cells, CountIsTheWalkWithEveryKernelSet) {
    const std::string kanji = "\x8a\xbf";  // a lead of the decoded rows
    const std::string hira = "\x82\xa9";   // a lead with gaps in its row
    auto times = [](std::string_view piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += piece;
        return s;
    };
    std::vector<std::string> texts = {
        "",
        std::string(200, 'a'),
        std::string(127, '\x88'),
        std::string(128, '\x88') + "a",
        std::string(63, 'a') + kanji + std::string(70, 'b'),
        std::string(62, 'a') + "\x82\x40" + kanji + std::string(70, 'b'),
        std::string(65, '\x82') + "\x40" + std::string(65, '\x89') + "\x20" + std::string(64, 'c'),
        std::string(63, '\xfc') + "\x50\xfc\x4b" + std::string(66, '\x85') + "\x40" +
            std::string(60, 'd'),
        std::string(40, '\x80') + std::string(40, '\xa0') + "\xfd\xfe\xff\x1b$B\t\r\n\x7f\x00" +
            std::string(60, '\xe0'),
        // A pair on lanes 63 and 64 whose lead has gaps: no character, a
        // character, and a lead on the last readable byte.
        std::string(63, 'a') + "\x82\x40" + std::string(66, 'b'),
        std::string(63, 'a') + "\x82\xa9" + std::string(66, 'b'),
        std::string(127, 'a') + "\x81\xad\x81",
        std::string(63, 'a') + "\x82",
        std::string(127, 'a') + "\xea",
        // Leads with gaps, runs of them across windows: each pairs with the
        // next (0x81 0x82, 0x82 0x81), none does (0x82 0x9b: 0x9b 0x82 is a
        // character, so the pairs shift by one), a lead behind which every
        // pair is in a gap (0x88 0x88), and all of them mixed.
        times("\x81\x82", 70),
        "c" + times("\x82\x81", 70),
        times("\x82\x9b", 70),
        times("\x88", 131) + "\x9f",
        times("\x83\x97\x84\x92\x87\x5e\x98\x73\xea\xa5\xee\xed\xfc\x4c\x81\xf8", 12),
    };
    const std::size_t fixed = texts.size();
    for (std::size_t i = 0; i < 40; ++i)
        texts.push_back(texts.back() + hira + kanji + "\xb1 " + texts[i % fixed]);
    std::mt19937 rng(932);
    const std::string often = "\x81\x82\x83\x88\x89\x9f\xe0\xea\xee\xfc\x85\x40\x7f\x80\xa0 a";
    for (int n = 0; n < 200; ++n) {
        std::string s(rng() % 300, '\0');
        for (char& c : s) c = rng() % 2 ? often[rng() % often.size()] : static_cast<char>(rng());
        texts.push_back(s);
    }
    for (const std::string& text : texts) {
        std::vector<std::pair<std::size_t, std::size_t>> ranges = {{0, text.size()}};
        for (std::size_t cut = 0; cut + 1 < text.size(); cut += 1 + text.size() / 7) {
            ranges.emplace_back(0, cut + 1);
            ranges.emplace_back(WalkedCells(text, 0, cut).second, text.size());
        }
        for (const auto& [from, to] : ranges) {
            if (from > to) continue;
            const auto walked = WalkedCells(text, from, to);
            for (const sjisconv::KernelSet set : sjisconv::AvailableKernelSets()) {
                ASSERT_TRUE(sjisconv::ForceKernelSet(set));
                WithExactCopy(std::string_view(text), [&](std::string_view exact) {
                    std::size_t next = 0;
                    const std::size_t count = cp932::CountCells(exact, from, to, &next);
                    EXPECT_EQ(count, walked.first) << sjisconv::KernelSetName(set) << " [" << from
                                                   << ", " << to << ") of " << Hex(text);
                    EXPECT_EQ(next, walked.second) << sjisconv::KernelSetName(set) << " [" << from
                                                   << ", " << to << ") of " << Hex(text);
                });
            }
        }
    }
    sjisconv::ForceKernelSet(sjisconv::AvailableKernelSets().back());
}

// Every pair of bytes, with every kernel set: the vector steps decide each
// one by the rule's ranges or planes alone, without the pair table, and
// must decide as the table does. Each lead
// gets a text of itself before every byte, each followed by a space (no
// trail byte), so that a pair is a character or two single cells on its
// own; the stride of 3 bytes puts the pairs on every lane, the last one
// among them.
TEST(Cp932Cells, CountDecidesEveryPairAsTheTable) {
    for (unsigned lead = 0; lead < 256; ++lead) {
        std::string text;
        for (unsigned trail = 0; trail < 256; ++trail) {
            text += static_cast<char>(lead);
            text += static_cast<char>(trail);
            text += ' ';
        }
        std::size_t characters = 0;
        for (unsigned trail = 0; trail < 256; ++trail) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            if (cp932::Decode(std::string_view(pair, 2)).size() == 1) ++characters;
        }
        for (const sjisconv::KernelSet set : sjisconv::AvailableKernelSets()) {
            ASSERT_TRUE(sjisconv::ForceKernelSet(set));
            WithExactCopy(std::string_view(text), [&](std::string_view exact) {
                std::size_t next = 0;
                EXPECT_EQ(cp932::CountCells(exact, 0, exact.size(), &next),
                          text.size() - characters)
                    << sjisconv::KernelSetName(set) << " lead " << Hex(std::string(1, char(lead)));
                EXPECT_EQ(next, text.size());
            });
        }
    }
    sjisconv::ForceKernelSet(sjisconv::AvailableKernelSets().back());
}

TEST(Cp932Cells, WalkShowsWhatDecodeShows) {
    // Every one- and two-byte string, on an exact-size copy.
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned b = 0; b < 257; ++b) {
            std::string s(1, static_cast<char>(a));
            if (b < 256) s += static_cast<char>(b);
            WithExactCopy(std::string_view(s), [&](std::string_view exact) {
                std::u16string shown;
                CellBoundaries(exact, &shown);
                EXPECT_EQ(Hex(shown), Hex(cp932::Decode(exact))) << "bytes " << Hex(exact);
            });
        }
    }
}

// CanLead and CanTrail say exactly which bytes appear first and second in a
// two-byte cell.
TEST(Cp932Cells, LeadAndTrailBytesAreThoseOfTwoByteCells) {
    std::vector<bool> lead(256, false), trail(256, false);
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned b = 0; b < 256; ++b) {
            const char pair[2] = {static_cast<char>(a), static_cast<char>(b)};
            if (cp932::CellAt(std::string_view(pair, 2), 0).length == 2) lead[a] = trail[b] = true;
        }
    }
    for (unsigned b = 0; b < 256; ++b) {
        EXPECT_EQ(cp932::CanLead(static_cast<char>(b)), lead[b]) << Hex(std::string(1, char(b)));
        EXPECT_EQ(cp932::CanTrail(static_cast<char>(b)), trail[b]) << Hex(std::string(1, char(b)));
    }
    // Bytes a caret walk may start from without looking back.
    for (char b : {'\r', '\n', '\0', '\x7f', ' ', '\x3f', '\xfd'}) EXPECT_FALSE(cp932::CanTrail(b));
    for (char b : {'a', '\x40', '\xa0', '\xb1', '\xfd'}) EXPECT_FALSE(cp932::CanLead(b));
}

// What a walk that starts in the middle of a line relies on: a boundary lies
// in front of every byte that cannot be second, and behind every byte that
// cannot be first.
TEST(Cp932Cells, BoundariesFollowFromLeadAndTrailBytes) {
    std::mt19937 rng(2400);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::string hot = "\x81\x82\x88\x9f\xe0\xed\xfa\xfc\x40\x7e\x80\xa0\r\n";
    std::uniform_int_distribution<std::size_t> pick(0, hot.size() - 1);
    for (int n = 0; n < 2000; ++n) {
        std::string s(static_cast<std::size_t>(byte(rng) % 64), '\0');
        for (char& ch : s) ch = byte(rng) < 160 ? hot[pick(rng)] : static_cast<char>(byte(rng));
        const std::vector<bool> boundary = CellBoundaries(s);
        for (std::size_t j = 0; j < s.size(); ++j) {
            if (!cp932::CanTrail(s[j])) {
                EXPECT_TRUE(boundary[j]) << Hex(s) << "at " << j;
            }
            if (!cp932::CanLead(s[j])) {
                EXPECT_TRUE(boundary[j + 1]) << Hex(s) << "after " << j;
            }
        }
    }
}

TEST(Cp932Cells, KindOfWhatACellShows) {
    struct Row {
        std::string bytes;
        cp932::CellKind kind;
    };
    const std::vector<Row> rows = {
        {"a", cp932::CellKind::kCharacter},
        {"\x88\x9f", cp932::CellKind::kCharacter},
        {"\xb1", cp932::CellKind::kCharacter},
        {"\t", cp932::CellKind::kTab},
        {std::string(1, '\0'), cp932::CellKind::kControl},
        {"\x1b", cp932::CellKind::kControl},
        {"\r", cp932::CellKind::kControl},
        {"\x7f", cp932::CellKind::kControl},
        {"\x80", cp932::CellKind::kByte},
        {"\xff", cp932::CellKind::kByte},
        {"\x81", cp932::CellKind::kByte},  // a lead byte with nothing after it
    };
    for (const Row& row : rows) {
        const cp932::Cell cell = cp932::CellAt(row.bytes, 0);
        EXPECT_EQ(cell.length, row.bytes.size()) << Hex(row.bytes);
        EXPECT_EQ(cp932::KindOf(cell.shown), row.kind) << Hex(row.bytes);
        if (row.kind == cp932::CellKind::kByte) {
            EXPECT_EQ(cp932::EscapedByte(cell.shown), static_cast<unsigned char>(row.bytes[0]));
        }
    }
}
