// The memo's display codec on arbitrary bytes and arbitrary UTF-16 text.
//
// Bytes: Decode gives one code unit per cell, which CountCells counts with
// every kernel set, and each tells its cell's bytes:
// a byte shown boxed or a control is that byte, a character is one that
// Encode writes as a code of the same character (the bytes themselves when
// it is one byte); DecodeLines is Decode with '\n' for each CR LF; DecodeTo
// and DecodeLinesTo fill an exact-size buffer with the same text; decoded
// text holds none of the code points a text widget rewrites or drops
// (U+00A0, U+2028, U+2029, U+FDD0-U+FDEF, U+FEFF, U+FFF9-U+FFFF, surrogates)
// and no C0 or C1 control but TAB (and, from DecodeLines, the '\n' between
// lines).
// Text: the input read as UTF-16 code units; Encode reports as many
// replacements as CountUnrepresentable counts, EncodeLines is Encode with CR LF
// for each line separator, and what Encode writes is cells that are no byte
// shown boxed and no 0 byte, each character of them written as Encode writes
// it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "codepage/cp932codec.h"
#include "conv/internal/dispatch.h"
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

// The bytes a cell's shown code unit stands for: the byte itself for a byte
// or a control, the code Encode writes for a character.
std::string CodeOf(char16_t shown) {
    switch (cp932::KindOf(shown)) {
        case cp932::CellKind::kByte:
            return std::string(1, static_cast<char>(cp932::EscapedByte(shown)));
        case cp932::CellKind::kControl:
            return std::string(1, shown == cp932::kDeletePicture
                                      ? '\x7f'
                                      : static_cast<char>(shown - cp932::kControlPictureBase));
        case cp932::CellKind::kTab:
            return "\t";
        case cp932::CellKind::kCharacter:
            break;
    }
    return cp932::Encode(std::u16string_view(&shown, 1));
}

void Bytes(std::string_view bytes) {
    const std::u16string text = cp932::Decode(bytes);
    CheckDecoded(text, false, bytes);
    std::size_t k = 0;
    for (std::size_t i = 0; i < bytes.size(); ++k) {
        const cp932::Cell cell = cp932::CellAt(bytes, i);
        Check(k < text.size() && text[k] == cell.shown, "Decode differs from the cells", bytes);
        const std::string code = CodeOf(cell.shown);
        if (cell.length == 1 || cp932::KindOf(cell.shown) != cp932::CellKind::kCharacter) {
            Check(code == bytes.substr(i, cell.length), "a cell shows other bytes", bytes);
        } else {
            Check(cp932::Decode(code) == std::u16string_view(&cell.shown, 1),
                  "a character encodes to a code of another character", bytes);
        }
        i += cell.length;
    }
    Check(k == text.size(), "Decode gave more code units than cells", bytes);

    // CountCells counts those cells with every kernel set, over the whole
    // bytes and over the range that stops one byte short (whose last lead
    // byte may take the last byte along).
    for (const sjisconv::KernelSet set : sjisconv::AvailableKernelSets()) {
        sjisconv::ForceKernelSet(set);
        std::size_t next = 0;
        Check(cp932::CountCells(bytes, 0, bytes.size(), &next) == text.size() &&
                  next == bytes.size(),
              "a kernel set counts other cells than the walk", bytes);
        if (bytes.empty()) continue;
        std::size_t cells = 0;
        std::size_t end = 0;
        for (; end < bytes.size() - 1; ++cells) end += cp932::CellAt(bytes, end).length;
        Check(cp932::CountCells(bytes, 0, bytes.size() - 1, &next) == cells && next == end,
              "a kernel set counts other cells than the walk short of the end", bytes);
    }

    std::unique_ptr<char16_t[]> out(new char16_t[bytes.size()]);
    const std::size_t n = cp932::DecodeTo(bytes, out.get());
    Check(n <= bytes.size() && text == std::u16string_view(out.get(), n),
          "DecodeTo differs from Decode", bytes);

    const std::u16string memo = cp932::DecodeLines(bytes);
    CheckDecoded(memo, true, bytes);
    std::u16string lines;
    for (std::size_t j = 0; j < text.size(); ++j) {
        const bool crLf = text[j] == cp932::kControlPictureBase + u'\r' && j + 1 < text.size() &&
                          text[j + 1] == cp932::kControlPictureBase + u'\n';
        lines += crLf ? u'\n' : text[j];
        j += crLf;
    }
    Check(memo == lines, "DecodeLines differs from Decode with '\\n' for CR LF", bytes);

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
    // What Encode writes is cells of characters (or raw controls), and each
    // character's code is the one Encode gives it.
    for (std::size_t i = 0; i < encoded.size();) {
        const cp932::Cell cell = cp932::CellAt(encoded, i);
        Check(cp932::KindOf(cell.shown) != cp932::CellKind::kByte,
              "Encode wrote a byte shown boxed", bytes);
        Check(encoded[i] != '\0', "Encode wrote a 0 byte", bytes);
        Check(CodeOf(cell.shown) == encoded.substr(i, cell.length),
              "Encode wrote a code its character does not encode to", bytes);
        i += cell.length;
    }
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
