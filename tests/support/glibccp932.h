// glibc's own code page 932 table, read through iconv one code at a time: the
// reference the codec's tests hold the memo, the caret and the report to.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::testutil {

class GlibcCp932 {
public:
    GlibcCp932()
        : decoder_(iconv_open("UTF-32LE", "CP932")), encoder_(iconv_open("CP932", "UTF-32LE")) {}
    ~GlibcCp932() {
        iconv_close(decoder_);
        iconv_close(encoder_);
    }
    GlibcCp932(const GlibcCp932&) = delete;
    GlibcCp932& operator=(const GlibcCp932&) = delete;

    // The one code point that code decodes to, or nothing when glibc refuses
    // the code or gives more than one.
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

// A double-byte code of code page 932 and the character glibc decodes it to.
struct Cp932Character {
    std::string bytes;
    char32_t character;
};

inline bool IsCp932LeadByte(unsigned b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Every double-byte code that glibc's CP932 decodes, user-defined area
// included, in the order of their codes.
inline std::vector<Cp932Character> DoubleByteCharacters() {
    GlibcCp932 glibc;
    std::vector<Cp932Character> all;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsCp932LeadByte(lead)) continue;
        for (unsigned trail = 0; trail < 0x100; ++trail) {
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            if (auto c = glibc.Decode(code)) all.push_back({code, *c});
        }
    }
    return all;
}

}  // namespace velloran::testutil
