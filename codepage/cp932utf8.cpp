#include "codepage/cp932utf8.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "codepage/cp932codec.h"
#include "codepage/leadbyte.h"
#include "conv/utf8walks.h"
#include "platform/error.h"

namespace velloran::cp932 {
namespace {

// A character's UTF-8 bytes in the low three bytes (first byte lowest),
// their count in the top byte; 0: no character. Code page 932's table holds
// only characters of the Basic Multilingual Plane, so three bytes are
// enough. Written as one four-byte store.
using Utf8 = std::uint32_t;

constexpr unsigned Length(Utf8 u) { return u >> 24; }

struct Utf8Tables {
    // A byte that is no lead byte: its character; 0 for a lead byte.
    std::array<Utf8, 256> single{};
    // Indexed by a byte << 8 | the byte after it: for a lead byte, the
    // pair's character; for any other byte, its own (single), whatever
    // follows, so that the vector walk looks every high byte up by the two
    // bytes that start with it.
    std::array<Utf8, 65536> pair{};
    std::array<bool, 256> lead{};
    bool asciiSame = true;    // every byte below 0x80 is itself
    bool vectorWalk = false;  // the table suits the vector step
};

// Whether iconv takes all of code and gives one character of at most three
// UTF-8 bytes; that character into to.
bool Decode(iconv_t cd, std::string_view code, Utf8& to) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[2];
    code.copy(in, code.size());
    char out[8];
    char* ip = in;
    char* op = out;
    std::size_t il = code.size(), ol = sizeof out;
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0) return false;
    const auto n = static_cast<std::size_t>(op - out);
    if (n == 0 || n > 3) return false;
    to = static_cast<Utf8>(n) << 24;
    for (std::size_t i = 0; i < n; ++i)
        to |= static_cast<Utf8>(static_cast<std::uint8_t>(out[i])) << (8 * i);
    return true;
}

std::unique_ptr<Utf8Tables> Build() {
    const iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw Error(std::string(kNoConverterMessage));
    auto t = std::make_unique<Utf8Tables>();
    const LeadBytes leads = LeadBytes::Cp932();
    for (unsigned b = 0; b < 0x100; ++b) {
        const char code[1] = {static_cast<char>(b)};
        t->lead[b] = leads.IsLead(static_cast<std::uint8_t>(b));
        if (t->lead[b]) {
            for (unsigned trail = 0; trail < 0x100; ++trail) {
                const char pair[2] = {static_cast<char>(b), static_cast<char>(trail)};
                Decode(cd, {pair, 2}, t->pair[b << 8 | trail]);
            }
        } else {
            Decode(cd, {code, 1}, t->single[b]);
        }
        if (b < 0x80) t->asciiSame = t->asciiSame && t->single[b] == (Utf8{1} << 24 | b);
    }
    iconv_close(cd);
    for (unsigned b = 0x80; b < 0x100; ++b) {
        if (!t->lead[b]) std::fill_n(t->pair.begin() + (b << 8), 0x100, t->single[b]);
    }
    // The vector step finds the lead bytes by their ranges.
    bool leadsAsExpected = true;
    for (unsigned b = 0; b < 0x100; ++b) {
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        leadsAsExpected = leadsAsExpected && t->lead[b] == lead;
    }
    t->vectorWalk = t->asciiSame && leadsAsExpected;
    return t;
}

const Utf8Tables& Tables() {
    static const std::unique_ptr<Utf8Tables> tables = Build();
    return *tables;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// A little-endian store puts the character's first byte first.
void Store(char* out, Utf8 u) {
    static_assert(std::endian::native == std::endian::little);
    std::memcpy(out, &u, sizeof u);
}

// The characters from p[i] on while i < end (the last may run past end, up
// to n): runs of ASCII eight bytes at a time, runs of pairs in a loop of
// their own, a table lookup for any other. Returns where it stopped.
std::size_t ScalarWalk(const Utf8Tables& t, const std::uint8_t* p, std::size_t i, std::size_t end,
                       std::size_t n, char*& out, std::size_t& firstBad) {
    while (i < end) {
        if (t.asciiSame && p[i] < 0x80) {
            // A run of ASCII goes out eight bytes at a time; the room holds
            // three bytes for each, so a whole word may be stored.
            while (i + 8 <= n) {
                std::uint64_t word;
                std::memcpy(&word, p + i, 8);
                std::memcpy(out, &word, 8);
                const std::uint64_t high = word & kHighBits;
                const unsigned ascii = high ? static_cast<unsigned>(std::countr_zero(high)) / 8 : 8;
                out += ascii;
                i += ascii;
                if (ascii < 8) break;
            }
            while (i < n && p[i] < 0x80) *out++ = static_cast<char>(p[i++]);
            continue;
        }
        // A run of pairs of three UTF-8 bytes each, the bulk of Japanese
        // text, in a loop of its own: the places of the next pair and of its
        // character do not wait for this pair's lookup (the check of its
        // length is a branch, which the processor predicts).
        while (i + 1 < n && t.lead[p[i]]) {
            const Utf8 u = t.pair[p[i] << 8 | p[i + 1]];
            if (Length(u) != 3) break;
            Store(out, u);
            out += 3;
            i += 2;
        }
        if (i == n || (t.asciiSame && p[i] < 0x80)) continue;
        // Any other character, or a byte that is none.
        Utf8 u = 0;
        std::size_t taken = 1;
        if (!t.lead[p[i]]) {
            u = t.single[p[i]];
        } else if (i + 1 < n) {
            u = t.pair[p[i] << 8 | p[i + 1]];
            taken = 2;
        }
        if (u == 0) {
            if (firstBad == 0) firstBad = i + 1;
            std::memcpy(out, kUtf8Replacement.data(), kUtf8Replacement.size());
            out += kUtf8Replacement.size();
            ++i;
            continue;
        }
        Store(out, u);
        out += Length(u);
        i += taken;
    }
    return i;
}

}  // namespace

std::size_t WriteUtf8(std::string_view bytes, char* out, std::size_t& firstBad) {
    const Utf8Tables& t = Tables();
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    char* to = out;
    firstBad = 0;
    std::size_t i = 0;
    if (t.vectorWalk) {
        while (n - i >= 128) {
            auto* at = reinterpret_cast<std::uint8_t*>(to);
            i += sjisconv::Cp932ToUtf8Blocks(p + i, n - i, at, t.pair.data());
            to = reinterpret_cast<char*>(at);
            // Stopped before a block with a byte that is no character, or a
            // set without the step: the next block by the scalar walk.
            if (n - i >= 128) i = ScalarWalk(t, p, i, i + 64, n, to, firstBad);
        }
    }
    ScalarWalk(t, p, i, n, n, to, firstBad);
    return static_cast<std::size_t>(to - out);
}

}  // namespace velloran::cp932
