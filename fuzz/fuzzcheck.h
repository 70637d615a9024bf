// What the fuzz targets do when a promise breaks: print what broke and the
// bytes involved, then abort, so that libFuzzer keeps the input that showed it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace velloran::fuzz {

[[noreturn]] inline void Fail(const char* what, std::string_view bytes = {}) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    if (!bytes.empty()) {
        std::fprintf(stderr, "bytes:");
        for (std::size_t i = 0; i < bytes.size() && i < 256; ++i) {
            std::fprintf(stderr, " %02X", static_cast<unsigned char>(bytes[i]));
        }
        std::fprintf(stderr, bytes.size() > 256 ? " ...\n" : "\n");
    }
    std::abort();
}

inline void Check(bool ok, const char* what, std::string_view bytes = {}) {
    if (!ok) Fail(what, bytes);
}

}  // namespace velloran::fuzz
