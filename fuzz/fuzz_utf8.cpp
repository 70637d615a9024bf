// UTF-8 output on arbitrary bytes. WriteUtf8: the vector walk (where the
// processor has it) and the scalar walk write the same bytes, within
// exactly Utf8Room bytes of room, and find the first byte that is no
// character at the same place. FirstMaybeUtf8Line: no line before the
// place it gives is one that IsUtf8Line calls UTF-8, and what IsUtf8Line
// calls UTF-8 is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "textfile/utf8lines.h"
#include "textfile/utf8rule.h"
#include "codepage/cp932utf8.h"
#include "codepage/utf8char.h"
#include "fuzz/fuzzcheck.h"

namespace {

using velloran::fuzz::Check;
namespace cp932 = velloran::cp932;

std::string Write(std::string_view bytes, bool vector, std::size_t& firstBad) {
    cp932::AllowVectorWalk(vector);
    // Exactly the room promised, on the heap, so that the sanitizer sees a
    // write past it.
    const std::size_t room = cp932::Utf8Room(bytes.size());
    const std::unique_ptr<char[]> out(new char[room]);
    const std::size_t n = cp932::WriteUtf8(bytes, out.get(), firstBad);
    Check(n <= room, "more bytes written than the room", bytes);
    return std::string(out.get(), n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::size_t vectorBad = 0, scalarBad = 0;
    const std::string vector = Write(bytes, true, vectorBad);
    const std::string scalar = Write(bytes, false, scalarBad);
    Check(vector == scalar, "the vector walk writes other bytes than the scalar walk", bytes);
    Check(vectorBad == scalarBad, "the walks find the first byte that is none at other places",
          bytes);
    Check(scalarBad <= size, "the first byte that is none lies past the end", bytes);

    const std::size_t found = velloran::report::FirstMaybeUtf8Line(bytes);
    Check(found <= size, "the line found starts past the end", bytes);
    for (std::size_t start = 0; start < found;) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = size;
        Check(!velloran::report::IsUtf8Line(bytes.substr(start, end - start)),
              "a UTF-8 line passed over", bytes);
        start = end + 1;
    }

    // Text taken for UTF-8 is valid UTF-8 from end to end, by the reader of
    // one character at a time.
    if (velloran::report::IsUtf8Line(bytes)) {
        for (std::size_t i = 0; i < size;) {
            const std::size_t length = velloran::utf8::Read(data + i, size - i).length;
            Check(length != 0, "text with an invalid byte taken for UTF-8", bytes);
            i += length;
        }
    }
    return 0;
}
