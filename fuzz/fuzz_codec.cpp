// The memo's display codec on arbitrary bytes and arbitrary UTF-16 text.
//
// Bytes: Encode(Decode(b)) == b and EncodeLines(DecodeLines(b)) == b, with
// nothing replaced; DecodeTo and DecodeLinesTo fill an exact-size buffer with
// the same text; decoded text holds none of the code points a text widget
// rewrites or drops (U+00A0, U+2028, U+2029, U+FDD0-U+FDEF, U+FEFF,
// U+FFF9-U+FFFF, surrogates) and no C0 or C1 control but TAB (and, from
// DecodeLines, the '\n' between lines).
// Text: the input read as UTF-16 code units; Encode reports as many
// replacements as CountUnrepresentable counts, EncodeLines is Encode with CR LF
// for each line separator, and what Encode writes decodes losslessly.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "codepage/cp932codec.h"
#include "fuzz/fuzzcheck.h"

namespace {

using velloran::fuzz::Check;
namespace cp932 = velloran::cp932;

bool Forbidden(char16_t c, bool lines) {
    if (c == u'\t') return false;
    if (lines && c == u'\n') return false;
    return c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x2028 || c == 0x2029 ||
           (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDEF) || c == 0xFEFF ||
           c >= 0xFFF9;
}

void CheckDecoded(std::u16string_view text, bool lines, std::string_view bytes) {
    for (char16_t c : text) {
        Check(!Forbidden(c, lines),
              lines ? "DecodeLines gave a forbidden code point"
                    : "Decode gave a forbidden code point",
              bytes);
    }
}

void Bytes(std::string_view bytes) {
    const std::u16string text = cp932::Decode(bytes);
    CheckDecoded(text, false, bytes);
    std::size_t replaced = 1;
    Check(cp932::Encode(text, &replaced) == bytes, "Encode(Decode(b)) != b", bytes);
    Check(replaced == 0, "Encode(Decode(b)) replaced a character", bytes);

    std::unique_ptr<char16_t[]> out(new char16_t[bytes.size()]);
    const std::size_t n = cp932::DecodeTo(bytes, out.get());
    Check(n <= bytes.size() && text == std::u16string_view(out.get(), n),
          "DecodeTo differs from Decode", bytes);

    const std::u16string memo = cp932::DecodeLines(bytes);
    CheckDecoded(memo, true, bytes);
    replaced = 1;
    Check(cp932::EncodeLines(memo, &replaced) == bytes, "EncodeLines(DecodeLines(b)) != b", bytes);
    Check(replaced == 0, "EncodeLines(DecodeLines(b)) replaced a character", bytes);

    const std::size_t m = cp932::DecodeLinesTo(bytes, out.get());
    Check(m <= bytes.size() && memo == std::u16string_view(out.get(), m),
          "DecodeLinesTo differs from DecodeLines", bytes);
}

void Text(std::string_view bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                        static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
    }
    std::size_t replaced = 0;
    const std::string encoded = cp932::Encode(text, &replaced);
    Check(replaced == cp932::CountUnrepresentable(text), "Encode and CountUnrepresentable disagree",
          bytes);
    // EncodeLines is Encode with every line or paragraph separator as CR LF.
    std::u16string separated = text;
    for (char16_t& c : separated) {
        if (c == 0x2028 || c == 0x2029) c = u'\n';
    }
    std::size_t lineReplaced = 0;
    const std::string lines = cp932::EncodeLines(text, &lineReplaced);
    Check(lineReplaced == cp932::CountUnrepresentable(separated),
          "EncodeLines and CountUnrepresentable disagree", bytes);
    std::string expected;
    for (std::size_t start = 0;;) {
        const std::size_t end = separated.find(u'\n', start);
        expected += cp932::Encode(std::u16string_view(separated).substr(start, end - start));
        if (end == std::u16string::npos) break;
        expected += "\r\n";
        start = end + 1;
    }
    Check(lines == expected, "EncodeLines differs from Encode with CR LF between lines", bytes);
    // What Encode writes is bytes again, and those decode losslessly.
    Check(cp932::Encode(cp932::Decode(encoded)) == encoded, "Encode(Decode(Encode(t))) differs",
          bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cp932::LoadTables();  // built once, outside the timed runs
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Bytes(bytes);
    Text(bytes);
    return 0;
}
