#include "codepage/cp932codec.h"

#include <iconv.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "codepage/leadbyte.h"
#include "codepage/utf8char.h"
#include "conv/cellcount.h"
#include "conv/utf8walks.h"
#include "platform/error.h"

namespace velloran::cp932 {
namespace {

constexpr std::uint16_t kNoBytes = 0xFFFF;  // in the reverse table: not representable

struct Tables {
    // For a byte that is not a lead byte: what it shows as. For a lead byte:
    // its escape, used when its pair is no character.
    std::array<char16_t, 256> single{};
    // Index lead << 8 | trail: the character of that pair, or 0 when the pair
    // is no character.
    std::array<char16_t, 65536> pair{};
    // Code unit -> bytes: a value below 0x100 is one byte, a larger one is
    // lead << 8 | trail, kNoBytes is a code point code page 932 cannot hold.
    std::array<std::uint16_t, 65536> reverse{};
    // The reverse table as the block step of UTF-8 text takes it
    // (Utf8ToCp932Blocks): 0 for no bytes, a byte below 0x100 for one byte,
    // the pair's two bytes with the first low; one entry more, for the
    // 32-bit reads of the last.
    std::array<std::uint16_t, 65536 + 1> utf8Codes{};
    // Whether a byte is the first, or the second, byte of some character.
    std::array<bool, 256> canLead{};
    std::array<bool, 256> canTrail{};
    // The pairs that are a character, as the cell count takes them: one bit
    // per entry of pair, with the ranges that let its vector step skip most
    // look-ups (cellRule points into pairBits).
    std::array<std::uint64_t, 65536 / 64> pairBits{};
    sjisconv::CellRule cellRule;
    LeadBytes lead = LeadBytes::Cp932();
};

// Code points the display must never hold: Qt's text document turns them into
// line breaks or spaces, drops them, or they are no characters at all.
bool IsForbidden(char32_t c) {
    return (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0xA0) || c == 0x2028 || c == 0x2029 ||
           (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDEF) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFF);
}

// Code points the codec itself gives a meaning: escapes and control pictures.
bool IsReserved(char32_t c) {
    return (c >= kEscapeFirst && c <= kEscapeLast) ||
           (c >= kControlPictureBase && c <= kDeletePicture);
}

// The bytes of set as ranges. Where it takes more than ByteRanges::kMax,
// the closest ranges are joined (the ranges then hold more bytes).
sjisconv::ByteRanges RangesOf(const std::array<bool, 256>& set) {
    std::vector<std::pair<unsigned, unsigned>> runs;
    for (unsigned b = 0; b < 256; ++b) {
        if (!set[b]) continue;
        if (!runs.empty() && runs.back().second + 1 == b) {
            runs.back().second = b;
        } else {
            runs.emplace_back(b, b);
        }
    }
    while (runs.size() > sjisconv::ByteRanges::kMax) {
        std::size_t pick = 0;
        for (std::size_t k = 1; k + 1 < runs.size(); ++k) {
            if (runs[k + 1].first - runs[k].second < runs[pick + 1].first - runs[pick].second)
                pick = k;
        }
        runs[pick].second = runs[pick + 1].second;
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(pick + 1));
    }
    sjisconv::ByteRanges ranges;
    for (const auto& [lo, hi] : runs) {
        ranges.lo[ranges.count] = static_cast<std::uint8_t>(lo);
        ranges.hi[ranges.count] = static_cast<std::uint8_t>(hi);
        ++ranges.count;
    }
    return ranges;
}

// The cell count's rule from the pair table, whose first bytes are all
// lead bytes of code page 932, 0x80 and above.
void BuildCellRule(Tables& t) {
    for (unsigned code = 0; code < 65536; ++code) {
        if (t.pair[code]) t.pairBits[code >> 6] |= std::uint64_t{1} << (code & 63);
    }
    t.cellRule.pairs = t.pairBits.data();
    t.cellRule.firstBytes = t.canLead.data();
    t.cellRule.leads = RangesOf(t.canLead);
    t.cellRule.trails = RangesOf(t.canTrail);
    if (!sjisconv::CompleteCellRule(t.cellRule)) throw Error(std::string(kNoConverterMessage));
}

// One glibc conversion descriptor, closed on destruction.
class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) throw Error(std::string(kNoConverterMessage));
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts all of in (at most a few bytes), or returns nothing when iconv
    // refuses any of it.
    std::optional<std::string> Convert(std::string_view in) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char src[8];
        if (in.size() > sizeof src) return {};
        in.copy(src, in.size());
        char* ip = src;
        std::size_t il = in.size();
        char out[16];
        char* op = out;
        std::size_t ol = sizeof out;
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0) return {};
        return std::string(out, op);
    }

private:
    iconv_t cd_;
};

class Cp932Source {
public:
    Cp932Source() : decoder_("UTF-16LE", "CP932"), encoder_("CP932", "UTF-16LE") {}

    // The one BMP code point that a code decodes to, if any.
    std::optional<char16_t> DecodeOne(std::string_view code) {
        auto out = decoder_.Convert(code);
        if (!out || out->size() != 2) return {};
        char16_t c = static_cast<char16_t>(static_cast<std::uint8_t>((*out)[0]) |
                                           static_cast<std::uint8_t>((*out)[1]) << 8);
        if (c >= 0xD800 && c <= 0xDFFF) return {};
        return c;
    }

    std::optional<std::string> EncodeOne(char16_t c) {
        const char in[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        return encoder_.Convert(std::string_view(in, 2));
    }

    // The code point of a code that counts as a character: it decodes to one
    // code point that the display may hold. Whether that code point encodes
    // back to the same code does not matter: a twin is a character too.
    std::optional<char16_t> Character(std::string_view code) {
        auto c = DecodeOne(code);
        if (!c || IsForbidden(*c) || IsReserved(*c)) return {};
        return c;
    }

private:
    Iconv decoder_;
    Iconv encoder_;
};

std::unique_ptr<Tables> BuildTables() {
    auto t = std::make_unique<Tables>();
    Cp932Source cp932;
    t->reverse.fill(kNoBytes);

    for (unsigned b = 0; b < 0x80; ++b) {
        // ASCII is shown as ASCII, whatever a code page variant says of 0x5C
        // and 0x7E; a raw control character typed or pasted is its byte.
        t->single[b] = b == 0x7F                 ? kDeletePicture
                       : (b < 0x20 && b != 0x09) ? static_cast<char16_t>(kControlPictureBase + b)
                                                 : static_cast<char16_t>(b);
        // Never a 0 byte from text: it would end the line for the converter,
        // and the text for the loader after a save.
        if (b != 0) t->reverse[b] = static_cast<std::uint16_t>(b);
    }

    for (unsigned b = 0x80; b < 0x100; ++b) {
        const char code[1] = {static_cast<char>(b)};
        auto c = t->lead.IsLead(static_cast<std::uint8_t>(b)) ? std::nullopt
                                                              : cp932.Character({code, 1});
        t->single[b] = c ? *c : static_cast<char16_t>(kEscapeBase + b);
    }

    for (unsigned lead = 0x80; lead < 0x100; ++lead) {
        if (!t->lead.IsLead(static_cast<std::uint8_t>(lead))) continue;
        for (unsigned trail = 0; trail < 0x100; ++trail) {
            const char code[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            auto c = cp932.Character({code, 2});
            if (!c) continue;
            t->pair[lead << 8 | trail] = *c;
            t->canLead[lead] = true;
            t->canTrail[trail] = true;
        }
    }

    // Text is written as the converter encodes it: of a character's twins the
    // code it gives (U+7E8A -> 0xFA 0x5C), and for some characters outside
    // the decoded table one of its characters (U+301C WAVE DASH -> 0x81 0x60
    // FULLWIDTH TILDE), so that typed text keeps its meaning. Only a code
    // that shows as a character counts. The escapes and the control pictures
    // stay unmapped, so in text from another program they become '?'.
    for (unsigned u = 0x80; u < 0x10000; ++u) {
        const char16_t c = static_cast<char16_t>(u);
        if ((u >= 0xD800 && u <= 0xDFFF) || IsReserved(c)) continue;
        auto code = cp932.EncodeOne(c);
        if (!code) continue;
        auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>((*code)[i]); };
        if (code->size() == 1 && byte(0) != 0 &&
            (byte(0) < 0x80 || KindOf(t->single[byte(0)]) == CellKind::kCharacter)) {
            t->reverse[c] = byte(0);
        } else if (code->size() == 2 && t->pair[byte(0) << 8 | byte(1)] != 0) {
            t->reverse[c] = static_cast<std::uint16_t>(byte(0) << 8 | byte(1));
        }
    }
    BuildCellRule(*t);
    for (unsigned u = 0; u < 0x10000; ++u) {
        const std::uint16_t bytes = t->reverse[u];
        t->utf8Codes[u] = bytes == kNoBytes ? 0
                          : bytes < 0x100   ? bytes
                                            : static_cast<std::uint16_t>(bytes >> 8 | bytes << 8);
    }
    return t;
}

const Tables& GetTables() {
    static const std::unique_ptr<Tables> tables = BuildTables();
    return *tables;
}

// One walk for every decoder; kLines turns each CR LF pair into '\n'. Hands
// put each shown code unit, at most one per byte.
template <bool kLines, class Put>
void DecodeWalk(std::string_view bytes, Put put) {
    const Tables& t = GetTables();
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    // Without branches on the kind of byte: the pair table is 0 for every pair
    // that is no character, including every pair whose first byte is no lead
    // byte. A lead byte whose pair is no character goes alone as its escape,
    // and the next byte is decoded on its own.
    while (end - p >= 2) {
        unsigned b = p[0];
        char16_t c = t.pair[b << 8 | p[1]];
        if (kLines && b == 0x0D && p[1] == 0x0A) c = u'\n';
        put(c ? c : t.single[b]);
        p += c ? 2 : 1;
    }
    if (p < end) put(t.single[*p]);
}

template <bool kLines>
std::size_t DecodeWalkTo(std::string_view bytes, char16_t* out) {
    char16_t* o = out;
    DecodeWalk<kLines>(bytes, [&o](char16_t c) { *o++ = c; });
    return static_cast<std::size_t>(o - out);
}

template <bool kLines>
std::u16string DecodeString(std::string_view bytes) {
    std::u16string out;
    out.resize(bytes.size());
    out.resize(DecodeWalkTo<kLines>(bytes, out.data()));
    return out;
}

// A high surrogate at p followed by a low one: one character.
bool IsSurrogatePair(const char16_t* p, const char16_t* end) {
    return *p >= 0xD800 && *p <= 0xDBFF && end - p >= 2 && p[1] >= 0xDC00 && p[1] <= 0xDFFF;
}

// One walk for both encoders; kLines turns each line separator into CR LF.
// Writes exactly the bytes that MeasureText counts.
template <bool kLines>
void EncodeWalk(std::u16string_view text, char* o) {
    const Tables& t = GetTables();
    const char16_t* p = text.data();
    const char16_t* end = p + text.size();
    while (p < end) {
        char16_t c = *p++;
        if (kLines && (c == u'\n' || c == 0x2028 || c == 0x2029)) {
            *o++ = '\r';
            *o++ = '\n';
            continue;
        }
        std::uint16_t bytes = t.reverse[c];
        if (bytes < 0x100) {
            *o++ = static_cast<char>(bytes);
        } else if (bytes != kNoBytes) {
            *o++ = static_cast<char>(bytes >> 8);
            *o++ = static_cast<char>(bytes & 0xFF);
        } else {
            // A surrogate pair is one character and gives one '?'.
            if (IsSurrogatePair(p - 1, end)) ++p;
            *o++ = kReplacement;
        }
    }
}

struct Measure {
    std::size_t bytes = 0;    // what the encoder writes
    std::size_t missing = 0;  // characters it writes as kReplacement
};

// A read-only walk that sizes the encoder's output exactly, so the result
// string is allocated once and not larger than needed.
template <bool kLines>
Measure MeasureText(std::u16string_view text) {
    const Tables& t = GetTables();
    Measure m;
    const char16_t* end = text.data() + text.size();
    for (const char16_t* p = text.data(); p < end; ++p) {
        char16_t c = *p;
        std::uint16_t bytes = t.reverse[c];
        if (kLines && (c == u'\n' || c == 0x2028 || c == 0x2029)) {
            m.bytes += 2;
        } else if (bytes != kNoBytes) {
            m.bytes += bytes < 0x100 ? 1 : 2;
        } else {
            if (IsSurrogatePair(p, end)) ++p;
            ++m.bytes;
            ++m.missing;
        }
    }
    return m;
}

template <bool kLines>
std::string EncodeString(std::u16string_view text, std::size_t* replaced) {
    Measure m = MeasureText<kLines>(text);
    std::string out;
    out.resize(m.bytes);
    EncodeWalk<kLines>(text, out.data());
    if (replaced) *replaced = m.missing;
    return out;
}

// Whether the eight bytes at p are all ASCII and none is below low (0 or
// 0x20); a word may be called not so when it is, never the other way round.
inline bool AsciiWord(const std::uint8_t* p, std::uint64_t low) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return ((word | (word - low)) & kHighBits) == 0;
}

// The character of UTF-8 text at p (a byte of 0x80 or above, before end)
// as the table encodes it: how many bytes of p it takes and its bytes in
// the reverse table's form; a length of 0 when no valid character begins
// at p or the table has no code for it. Values, not pointers moved, so that
// the walks keep theirs in registers.
struct Encoded {
    std::size_t length;
    std::uint16_t bytes;
};
inline Encoded EncodeCharacter(const Tables& t, const std::uint8_t* p, const std::uint8_t* end) {
    // Japanese text is mostly characters of three bytes: their test first.
    // The three bytes are read as one word: read one by one, they made the
    // compiler spill a byte and load it back wider, which stalls.
    if (std::endian::native == std::endian::little && end - p >= 4) {
        std::uint32_t word;
        std::memcpy(&word, p, 4);
        if ((word & 0xC0C0F0u) == 0x8080E0u) {
            const unsigned code =
                (word & 0x0Fu) << 12 | (word & 0x3F00u) >> 2 | (word & 0x3F0000u) >> 16;
            // Below U+0800 an overlong form (and the table has no code for
            // a surrogate).
            const std::uint16_t bytes = t.reverse[code];
            return {code >= 0x800 && bytes != kNoBytes ? std::size_t{3} : 0, bytes};
        }
    }
    const utf8::Char c = utf8::Read(p, static_cast<std::size_t>(end - p));
    if (c.length == 0 || c.code >= 0x10000 || t.reverse[c.code] == kNoBytes) return {0, 0};
    return {c.length, t.reverse[c.code]};
}

// Writes bytes in the reverse table's form at o, which has room for two
// (a character of two or more bytes of UTF-8 was read for them); returns
// the end of what they are.
inline char* Put(char* o, std::uint16_t bytes) {
    const bool one = bytes < 0x100;
    o[0] = static_cast<char>(one ? bytes : bytes >> 8);
    o[1] = static_cast<char>(bytes & 0xFF);
    return o + (one ? 1 : 2);
}

// The scalar walk of EncodeUtf8Lines: whole lines of UTF-8 text into code
// page 932, each break written as CR LF (LF), up to a line that it cannot
// take; it remembers the end of the last line taken.
struct LinesWalk {
    const Tables& t;
    const std::uint8_t* p;
    const std::uint8_t* const end;
    char* o;
    const bool lf;
    // Just behind the last line break, in text and in out.
    const std::uint8_t* lineRead = p;
    char* lineWritten = o;
    std::size_t lines = 0;

    // Walks up to stop (the last character may run past it); false when it
    // stopped before then, at a line that holds a 0 byte or something that
    // EncodeUtf8 writes as kReplacement, or at a CR that ends the text (its
    // LF may follow).
    bool To(const std::uint8_t* stop) {
        // Bytes 0x20-0x7F only: no line break, no 0, nothing to convert.
        constexpr std::uint64_t kBelowSpace = 0x2020202020202020u;
        while (p < stop) {
            // A high byte first: in Japanese text one character of several
            // bytes mostly follows another.
            const std::uint8_t b = *p;
            if (b >= 0x80) {
                const Encoded e = EncodeCharacter(t, p, end);
                if (e.length == 0) return false;
                o = Put(o, e.bytes);
                p += e.length;
                continue;
            }
            if (end - p >= 8 && AsciiWord(p, kBelowSpace)) {
                std::memcpy(o, p, 8);
                p += 8;
                o += 8;
                continue;
            }
            if (b != '\n' && b != '\r') {
                if (b == 0) return false;
                *o++ = static_cast<char>(b);
                ++p;
                continue;
            }
            if (b == '\r' && end - p == 1) return false;
            p += b == '\r' && p[1] == '\n' ? 2 : 1;
            *o = '\r';
            o += lf ? 0 : 1;
            *o++ = '\n';
            lineRead = p;
            lineWritten = o;
            ++lines;
        }
        return true;
    }
};

}  // namespace

std::u16string Decode(std::string_view bytes) { return DecodeString<false>(bytes); }

std::string Encode(std::u16string_view text, std::size_t* replaced) {
    return EncodeString<false>(text, replaced);
}

std::size_t EncodeUtf8(std::string_view text, char* out, std::vector<Unwritten>& unwritten) {
    const Tables& t = GetTables();
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* const end = p + text.size();
    char* o = out;
    while (p < end) {
        if (end - p >= 8 && AsciiWord(p, 0)) {
            std::memcpy(o, p, 8);
            p += 8;
            o += 8;
            continue;
        }
        if (*p < 0x80) {
            *o++ = static_cast<char>(*p++);
            continue;
        }
        const Encoded e = EncodeCharacter(t, p, end);
        if (e.length != 0) {
            o = Put(o, e.bytes);
            p += e.length;
            continue;
        }
        const utf8::Char c = utf8::Read(p, static_cast<std::size_t>(end - p));
        unwritten.push_back({static_cast<std::size_t>(o - out), c.code, c.length == 0});
        *o++ = kReplacement;
        p += c.length != 0 ? c.length : 1;
    }
    return static_cast<std::size_t>(o - out);
}

Utf8Lines EncodeUtf8Lines(std::string_view text, char* out, bool lf) {
    const Tables& t = GetTables();
    const auto* const begin = reinterpret_cast<const std::uint8_t*>(text.data());
    LinesWalk walk{t, begin, begin + text.size(), out, lf};
    for (;;) {
        // Whole blocks by the vector step, then what it left by the scalar
        // walk: the next block's worth of characters, or the end.
        const sjisconv::Utf8LinesProgress step = sjisconv::Utf8ToCp932Blocks(
            walk.p, static_cast<std::size_t>(walk.end - walk.p),
            reinterpret_cast<std::uint8_t*>(walk.o), lf, t.utf8Codes.data());
        if (step.lines != 0) {
            walk.lineRead = walk.p + step.lineRead;
            walk.lineWritten = walk.o + step.lineWritten;
            walk.lines += step.lines;
        }
        walk.p += step.read;
        walk.o += step.written;
        const std::uint8_t* const stop = walk.end - walk.p > 128 ? walk.p + 64 : walk.end;
        if (!walk.To(stop) || walk.p == walk.end) break;
    }
    return {static_cast<std::size_t>(walk.lineRead - begin),
            static_cast<std::size_t>(walk.lineWritten - out), walk.lines, walk.p == walk.end};
}

std::u16string DecodeLines(std::string_view memo_text) { return DecodeString<true>(memo_text); }

std::string EncodeLines(std::u16string_view text, std::size_t* replaced) {
    return EncodeString<true>(text, replaced);
}

std::size_t DecodeTo(std::string_view bytes, char16_t* out) {
    return DecodeWalkTo<false>(bytes, out);
}

std::size_t DecodeLinesTo(std::string_view memo_text, char16_t* out) {
    return DecodeWalkTo<true>(memo_text, out);
}

std::size_t DecodeLinesUtf8To(std::string_view memo_text, char* out) {
    // Every shown code unit is one of the Basic Multilingual Plane and no
    // surrogate, so it is one UTF-8 character of one to three bytes.
    auto* o = reinterpret_cast<std::uint8_t*>(out);
    DecodeWalk<true>(memo_text, [&o](char16_t c) {
        if (c < 0x80) {
            *o++ = static_cast<std::uint8_t>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<std::uint8_t>(0xC0 | c >> 6);
            *o++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<std::uint8_t>(0xE0 | c >> 12);
            *o++ = static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3F));
            *o++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        }
    });
    return static_cast<std::size_t>(o - reinterpret_cast<std::uint8_t*>(out));
}

bool IsRepresentable(char32_t code_point) {
    return code_point < 0x10000 && GetTables().reverse[code_point] != kNoBytes;
}

std::size_t CountUnrepresentable(std::u16string_view text) {
    return MeasureText<false>(text).missing;
}

Cell CellAt(std::string_view bytes, std::size_t i) {
    const Tables& t = GetTables();
    const unsigned b = static_cast<std::uint8_t>(bytes[i]);
    if (i + 1 < bytes.size()) {
        // As in DecodeWalk: the pair table is 0 for every pair that is no character.
        const char16_t c = t.pair[b << 8 | static_cast<std::uint8_t>(bytes[i + 1])];
        if (c) return {2, c};
    }
    return {1, t.single[b]};
}

std::size_t CellsAt(std::string_view bytes, std::size_t from, Cell* out, std::size_t max) {
    const Tables& t = GetTables();
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data()) + from;
    const auto* end = reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size();
    std::size_t n = 0;
    for (; n < max && p < end; ++n) {
        const unsigned b = *p;
        // Most bytes never begin a character: the small table answers for
        // them without a look into the pair table.
        const char16_t c = t.canLead[b] && end - p >= 2 ? t.pair[b << 8 | p[1]] : 0;
        if (c) {
            out[n] = Cell{2, c};
            p += 2;
        } else {
            out[n] = Cell{1, t.single[b]};
            p += 1;
        }
    }
    return n;
}

std::size_t CountCells(std::string_view bytes, std::size_t from, std::size_t to,
                       std::size_t* next) {
    const sjisconv::CellCount count =
        sjisconv::CountCells(reinterpret_cast<const std::uint8_t*>(bytes.data()) + from, to - from,
                             bytes.size() - from, GetTables().cellRule);
    *next = from + count.read;
    return count.cells;
}

bool CanLead(char b) { return GetTables().canLead[static_cast<std::uint8_t>(b)]; }

bool CanTrail(char b) { return GetTables().canTrail[static_cast<std::uint8_t>(b)]; }

CellKind KindOf(char16_t shown) {
    if (shown == u'\t') return CellKind::kTab;
    if (shown >= kControlPictureBase && shown <= kDeletePicture) return CellKind::kControl;
    if (shown >= kEscapeFirst && shown <= kEscapeLast) return CellKind::kByte;
    return CellKind::kCharacter;
}

void LoadTables() { GetTables(); }

}  // namespace velloran::cp932
