#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codepage/cp932codec.h"
#include "tests/support/bytes.h"

using velloran::testutil::Hex;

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

// Decode and Encode (and their line forms) on an exact-size copy of bytes:
// the round trip holds and the display text holds nothing forbidden.
void ExpectLossless(std::string_view bytes) {
    WithExactCopy(bytes, [&](std::string_view exact) {
        std::u16string text = cp932::Decode(exact);
        std::u16string lines = cp932::DecodeLines(exact);
        WithExactCopy(text, [&](std::u16string_view t) {
            EXPECT_EQ(cp932::Encode(t), bytes) << "bytes " << Hex(bytes);
        });
        WithExactCopy(lines, [&](std::u16string_view t) {
            EXPECT_EQ(cp932::EncodeLines(t), bytes) << "lines of " << Hex(bytes);
        });
        // The caller-owned buffer forms write the same into exactly bytes.size() units.
        auto out = std::make_unique<char16_t[]>(exact.size());
        EXPECT_EQ(std::u16string_view(out.get(), cp932::DecodeTo(exact, out.get())), text);
        EXPECT_EQ(std::u16string_view(out.get(), cp932::DecodeLinesTo(exact, out.get())), lines);
        for (char16_t c : text) {
            EXPECT_FALSE(Forbidden(c)) << "bytes " << Hex(bytes) << "-> " << Hex(text);
        }
        for (char16_t c : lines) {
            EXPECT_FALSE(Forbidden(c) && c != u'\n') << "lines of " << Hex(bytes);
        }
    });
}

// glibc's own view of one code, as the reference: the code points it decodes
// to, or nothing when it refuses the code.
class GlibcCp932 {
public:
    GlibcCp932()
        : decoder_(iconv_open("UTF-32LE", "CP932")), encoder_(iconv_open("CP932", "UTF-32LE")) {}
    ~GlibcCp932() {
        iconv_close(decoder_);
        iconv_close(encoder_);
    }

    std::optional<char32_t> Decode(std::string_view code) {
        auto out = Run(decoder_, code);
        if (!out || out->size() != 4) return {};
        char32_t c = 0;
        for (int i = 3; i >= 0; --i) c = c << 8 | static_cast<std::uint8_t>((*out)[i]);
        return c;
    }

    std::optional<std::string> Encode(char32_t c) {
        char in[4];
        for (int i = 0; i < 4; ++i) in[i] = static_cast<char>(c >> (8 * i));
        return Run(encoder_, std::string_view(in, 4));
    }

private:
    static std::optional<std::string> Run(iconv_t cd, std::string_view in) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        std::string src(in);
        char out[16];
        char* ip = src.data();
        std::size_t il = src.size();
        char* op = out;
        std::size_t ol = sizeof out;
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0) return {};
        return std::string(out, op);
    }

    iconv_t decoder_;
    iconv_t encoder_;
};

bool IsLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace

TEST(Cp932Codec, EveryOneAndTwoByteStringIsLossless) {
    ExpectLossless("");
    for (unsigned a = 0; a < 256; ++a) {
        ExpectLossless(std::string(1, static_cast<char>(a)));
        for (unsigned b = 0; b < 256; ++b) {
            const char pair[2] = {static_cast<char>(a), static_cast<char>(b)};
            ExpectLossless(std::string_view(pair, 2));
        }
    }
}

TEST(Cp932Codec, EveryThreeByteStringOverEdgeBytesIsLossless) {
    // Controls, CR and LF, ASCII and trail-byte edges, every kind of lead byte
    // (valid, non-round-tripping rows 0x87/0xED/0xEE/0xFA, user-defined 0xF0),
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
                ExpectLossless(s);
            }
}

TEST(Cp932Codec, RandomStringsAreLossless) {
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
        ExpectLossless(s);
    }
    std::string big(1 << 20, '\0');
    for (char& ch : big) ch = static_cast<char>(byte(rng));
    ExpectLossless(big);
}

TEST(Cp932Codec, DecodesKnownCodes) {
    struct Row {
        std::string bytes;
        std::u16string text;
    };
    const std::vector<Row> rows = {
        {"\x88\x9f", u"\u4E9C"},                // 亜
        {"\x82\xa0", u"\u3042"},                // あ
        {"\xb1", u"\uFF71"},                    // half-width ｱ
        {"\x5c\x7e", u"\\~"},                   // ASCII stays ASCII
        {"\x81\x5f\x81\x60", u"\uFF3C\uFF5E"},  // fullwidth backslash, tilde
        {"\xf0\x40", u"\uE000"},                // user-defined area
        {"\t", u"\t"},
        {std::string("\0\x1a\x1b\x1c", 4), u"\u2400\u241A\u241B\u241C"},
        {"\r\n", u"\u240D\u240A"},
        {"\x7f", u"\u2421"},
        {"\x80\xa0\xfd\xfe\xff", u"\uF780\uF7A0\uF7FD\uF7FE\uF7FF"},
        {"\x81", u"\uF781"},                // lone lead byte at the end
        {"\x81\x20", u"\uF781 "},           // bad trail byte
        {"\x81\x7f", u"\uF781\u2421"},      // 0x7F is never a trail byte
        {"\x85\x82\xa0", u"\uF785\u3042"},  // unassigned pair, next byte starts one
        {"\xed\x82\xa0", u"\uF7ED\u3042"},  // non-round-tripping pair, likewise
        {"\xed\x40", u"\uF7ED\u0040"},      // NEC-selected duplicate of 0xFA5C
        {"\x87\x90", u"\uF787\uF790"},      // duplicate of 0x81E0
        {"\xfa\x54", u"\uF7FA\u0054"},      // duplicate of 0x81CA
        {"\xfa\x40", u"\u2170"},            // small roman numeral one
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Hex(cp932::Decode(row.bytes)), Hex(row.text)) << "bytes " << Hex(row.bytes);
        EXPECT_EQ(cp932::Encode(row.text), row.bytes) << "bytes " << Hex(row.bytes);
    }
}

// Every code glibc accepts is either shown as glibc's character, or escaped
// byte by byte because it would not come back as the same bytes.
TEST(Cp932Codec, AgreesWithGlibcAndEscapesNonRoundTrippingCodes) {
    GlibcCp932 glibc;
    ASSERT_EQ(glibc.Decode("\x5c"), U'\\') << "glibc's CP932 no longer maps 0x5C to U+005C";
    ASSERT_EQ(glibc.Decode("\x7e"), U'~') << "glibc's CP932 no longer maps 0x7E to U+007E";

    int characters = 0;
    int escaped = 0;
    for (unsigned lead = 0; lead < 256; ++lead) {
        if (!IsLead(lead)) continue;
        for (unsigned trail = 0; trail < 256; ++trail) {
            const char code[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            const std::string_view bytes(code, 2);
            auto expected = glibc.Decode(bytes);
            if (!expected) continue;
            // The escape range and the control pictures are free in the table.
            EXPECT_FALSE(*expected >= 0xF700 && *expected <= 0xF7FF) << Hex(bytes);
            EXPECT_FALSE(*expected >= 0x2400 && *expected <= 0x2421) << Hex(bytes);
            std::u16string text = cp932::Decode(bytes);
            if (text.size() == 1) {
                ++characters;
                EXPECT_EQ(text[0], *expected) << Hex(bytes);
                continue;
            }
            ++escaped;
            EXPECT_EQ(Hex(text), Hex(std::u16string(1, static_cast<char16_t>(0xF700 + lead)) +
                                     cp932::Decode(bytes.substr(1))));
            EXPECT_TRUE(glibc.Encode(*expected) != std::string(bytes) || Forbidden(*expected))
                << Hex(bytes) << "round-trips in glibc but was escaped";
        }
    }
    std::printf("CP932 pairs: %d characters, %d valid but not round-tripping\n", characters,
                escaped);
    EXPECT_GT(characters, 9000);
    EXPECT_GE(escaped, 300);
    EXPECT_LE(escaped, 500);

    for (unsigned b = 0x80; b < 0x100; ++b) {
        const std::string byte(1, static_cast<char>(b));
        auto expected = glibc.Decode(byte);
        char16_t want = expected && !IsLead(b) ? static_cast<char16_t>(*expected)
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
        {u"\u301C\u00A5\u2014", "\x81\x60\x5c\x81\x5c", 0},  // glibc's one-way mappings
        {u"\n\u240A\u2409", "\n\n\t", 0},                    // raw controls and pictures are bytes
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
    // its own, and what it writes decodes and encodes to the same bytes.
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
        EXPECT_EQ(cp932::Encode(cp932::Decode(bytes)), bytes) << Hex(one);
    }
    EXPECT_GT(representable, 9000);
    EXPECT_LT(representable, 10000);
}

TEST(Cp932Codec, LinesAreSeparatedByCrLf) {
    struct Row {
        std::string bytes;
        std::u16string text;
    };
    const std::vector<Row> rows = {
        {"", u""},
        {"A", u"A"},
        {"A\r\n", u"A\n"},  // the widget's lines "A" and ""
        {"A\r\nB", u"A\nB"},
        {"\r\n", u"\n"},
        {"\r\n\r\n", u"\n\n"},
        {"A\r\r\n", u"A\u240D\n"},      // a CR before the pair stays in the line
        {"A\n\rB", u"A\u240A\u240DB"},  // LF CR is no separator
        {"\x81\r\n", u"\uF781\n"},      // a lead byte does not take the CR along
        {"\x82\xa0\r\n\x1b$B", u"\u3042\n\u241B$B"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Hex(cp932::DecodeLines(row.bytes)), Hex(row.text)) << "bytes " << Hex(row.bytes);
        EXPECT_EQ(Hex(cp932::EncodeLines(row.text)), Hex(row.bytes)) << "bytes " << Hex(row.bytes);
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
