#include "codepage/cp932utf8.h"

#include <iconv.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "codepage/cp932codec.h"
#include "codepage/leadbyte.h"
#include "platform/error.h"

namespace velloran::cp932 {
namespace {

// One character's UTF-8 bytes; length 0: no character. Code page 932's
// table holds only characters of the Basic Multilingual Plane, so three
// bytes are enough.
struct Utf8 {
    std::uint8_t length = 0;
    std::array<char, 3> bytes{};
};

struct Utf8Tables {
    std::array<Utf8, 256> single{};  // a byte that is no lead byte
    std::array<Utf8, 65536> pair{};  // index lead << 8 | trail
    std::array<bool, 256> lead{};
    bool asciiSame = true;  // every byte below 0x80 is itself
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
    to.length = static_cast<std::uint8_t>(n);
    std::memcpy(to.bytes.data(), out, n);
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
        if (b < 0x80) {
            const Utf8& u = t->single[b];
            t->asciiSame = t->asciiSame && u.length == 1 && u.bytes[0] == code[0];
        }
    }
    iconv_close(cd);
    return t;
}

const Utf8Tables& Tables() {
    static const std::unique_ptr<Utf8Tables> tables = Build();
    return *tables;
}

}  // namespace

std::size_t AppendUtf8(std::string_view bytes, std::string& out) {
    const Utf8Tables& t = Tables();
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t firstBad = 0;
    std::size_t i = 0;
    while (i < n) {
        if (t.asciiSame && p[i] < 0x80) {
            // A run of ASCII goes out whole.
            std::size_t j = i + 1;
            while (j < n && p[j] < 0x80) ++j;
            out.append(bytes.data() + i, j - i);
            i = j;
            continue;
        }
        const Utf8* u = nullptr;
        std::size_t length = 1;
        if (!t.lead[p[i]]) {
            u = &t.single[p[i]];
        } else if (i + 1 < n) {
            u = &t.pair[p[i] << 8 | p[i + 1]];
            length = 2;
        }
        if (u == nullptr || u->length == 0) {
            if (firstBad == 0) firstBad = i + 1;
            out += kUtf8Replacement;
            ++i;
            continue;
        }
        out.append(u->bytes.data(), u->length);
        i += length;
    }
    return firstBad;
}

}  // namespace velloran::cp932
