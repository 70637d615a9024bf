// Bytes in test messages and tables: "88 9F" for failure messages, and
// strings built from byte values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace velloran::testutil {

// "88 9F"; "(empty)" for no bytes.
inline std::string Hex(std::string_view bytes) {
    std::string out;
    char buf[4];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", b);
        out += buf;
    }
    return out.empty() ? "(empty)" : out;
}

// "FF5E 3000" for UTF-16 text.
inline std::string Hex(std::u16string_view text) {
    std::string out;
    char buf[8];
    for (char16_t c : text) {
        std::snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
        out += buf;
    }
    return out.empty() ? "(empty)" : out;
}

// B({0x88, 0x9F}): the bytes as a string.
inline std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// Every string of up to maxLength bytes drawn from alphabet, shortest
// first, handed to visit, until visit returns false.
template <std::size_t N, typename Visit>
void ForEachString(const std::uint8_t (&alphabet)[N], std::size_t maxLength, Visit visit) {
    for (std::size_t len = 0; len <= maxLength; ++len) {
        std::size_t total = 1;
        for (std::size_t i = 0; i < len; ++i) total *= N;
        for (std::size_t n = 0; n < total; ++n) {
            std::string s;
            for (std::size_t i = 0, v = n; i < len; ++i, v /= N)
                s.push_back(static_cast<char>(alphabet[v % N]));
            if (!visit(s)) return;
        }
    }
}

// text with every lone CR and lone LF made a CR LF pair, as a text file's
// reader forms a text (but for its end at a 0 byte).
inline std::string PairBreaks(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace velloran::testutil
