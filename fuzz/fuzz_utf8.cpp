// The UTF-8 roads on arbitrary bytes, with every kernel set against the
// scalar one. WriteUtf8 (code page 932 into UTF-8): the same bytes, within
// exactly Utf8Room bytes of room, and the first byte that is no character
// found at the same place. EncodeUtf8Lines (UTF-8 into code page 932): the
// same lines taken and bytes written, within exactly 2 bytes of room a
// byte, and what it wrote is each line by EncodeUtf8. FirstMaybeUtf8Line:
// the same place, no line before it is one that IsUtf8Line calls UTF-8,
// and what IsUtf8Line calls UTF-8 is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/cp932codec.h"
#include "textfile/utf8lines.h"
#include "textfile/utf8rule.h"
#include "codepage/cp932utf8.h"
#include "codepage/utf8char.h"
#include "conv/internal/dispatch.h"
#include "fuzz/fuzzcheck.h"

namespace {

using velloran::fuzz::Check;
namespace cp932 = velloran::cp932;

struct Written {
    std::string utf8;
    std::size_t firstBad = 0;
    std::string sjis;
    cp932::Utf8Lines lines{};
    std::size_t maybeUtf8 = 0;

    bool operator==(const Written& o) const {
        return utf8 == o.utf8 && firstBad == o.firstBad && sjis == o.sjis &&
               lines.read == o.lines.read && lines.written == o.lines.written &&
               lines.lines == o.lines.lines && lines.complete == o.lines.complete &&
               maybeUtf8 == o.maybeUtf8;
    }
};

// What the active kernel set writes; exactly the room promised, on the
// heap, so that the sanitizer sees a write past it.
Written Write(std::string_view bytes) {
    Written w;
    const std::size_t room = cp932::Utf8Room(bytes.size());
    const std::unique_ptr<char[]> utf8(new char[room]);
    const std::size_t n = cp932::WriteUtf8(bytes, utf8.get(), w.firstBad);
    Check(n <= room, "more bytes written than the room", bytes);
    w.utf8.assign(utf8.get(), n);

    const std::unique_ptr<char[]> sjis(new char[2 * bytes.size()]);
    w.lines = cp932::EncodeUtf8Lines(bytes, sjis.get(), bytes.size() % 2 == 1);
    Check(w.lines.written <= 2 * bytes.size() && w.lines.read <= bytes.size(),
          "the bulk road went past its text or its room", bytes);
    w.sjis.assign(sjis.get(), w.lines.written);

    w.maybeUtf8 = velloran::report::FirstMaybeUtf8Line(bytes);
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::vector<Written> bySet;
    for (const sjisconv::KernelSet set : sjisconv::AvailableKernelSets()) {
        sjisconv::ForceKernelSet(set);
        bySet.push_back(Write(bytes));
    }
    for (const Written& w : bySet) {
        Check(w == bySet.front(), "a kernel set writes other bytes than the scalar set", bytes);
    }
    const Written& scalar = bySet.front();
    Check(scalar.firstBad <= size, "the first byte that is none lies past the end", bytes);

    // The bulk road's lines, each by EncodeUtf8, with no character left out.
    std::string lineByLine;
    const bool lf = size % 2 == 1;
    for (std::size_t start = 0; start < scalar.lines.read;) {
        const std::size_t end = bytes.find_first_of("\r\n", start);
        Check(end < scalar.lines.read, "the bulk road took a line without its break", bytes);
        const std::string_view line = bytes.substr(start, end - start);
        std::string out(line.size(), '\0');
        std::vector<cp932::Unwritten> unwritten;
        out.resize(cp932::EncodeUtf8(line, out.data(), unwritten));
        Check(unwritten.empty(), "the bulk road took a line with a character it cannot hold",
              bytes);
        lineByLine += out + (lf ? "\n" : "\r\n");
        start = end + (bytes[end] == '\r' && end + 1 < size && bytes[end + 1] == '\n' ? 2 : 1);
    }
    Check(lineByLine == scalar.sjis, "the bulk road writes other bytes than line by line", bytes);

    const std::size_t found = scalar.maybeUtf8;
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
