// The line-end scan of the line splitter on arbitrary bytes, from every
// start: every kernel set stops at the first CR, LF or 0 (or the end), and
// tells whether the bytes before it are all 0x20-0x7F, as a byte-by-byte
// reading does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "conv/breaks.h"
#include "conv/internal/dispatch.h"
#include "fuzz/fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Exactly the bytes, on the heap, so that the sanitizer sees a read past
    // them.
    const std::unique_ptr<char[]> text(new char[size]);
    bytes.copy(text.get(), size);
    const char* const end = text.get() + size;
    for (std::size_t from = 0; from <= size && from < 200; ++from) {
        std::size_t stop = from;
        bool plain = true;
        for (; stop < size; ++stop) {
            const auto c = static_cast<unsigned char>(bytes[stop]);
            if (c == 0 || c == '\r' || c == '\n') break;
            plain = plain && c >= 0x20 && c <= 0x7F;
        }
        for (const sjisconv::KernelSet set : sjisconv::AvailableKernelSets()) {
            sjisconv::ForceKernelSet(set);
            const sjisconv::LineEnd got = sjisconv::FindLineEnd(text.get() + from, end);
            velloran::fuzz::Check(got.stop == text.get() + stop && got.plain == plain,
                                  "a kernel set finds the line's end elsewhere", bytes);
        }
    }
    return 0;
}
