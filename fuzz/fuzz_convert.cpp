// The fast driver, with each set of kernels that the machine runs, on
// arbitrary lines converted in order as the convert command does, so the
// kanji and katakana modes carry from line to line.
//
// Input: the first byte sets the modes to start with (bit 0 kanji, bit 1
// katakana); the rest is a text whose lines are separated by CR LF, as in the
// memo, so a line may still hold a lone CR, a lone LF or a 0 byte.
//
// For every line and every kernel set: the result is no longer than the line
// and holds no 0 byte, the caller's string is unchanged, both modes are 0 or
// 0x80 afterwards, a Shift_JIS line comes back as it was (up to a 0 byte),
// and the driver's walk over an exact-size working copy (so the sanitizer
// sees a step that reads or writes past the terminating 0) gives the same
// result, the same modes and the same DetectedCode; so does ConvertLine,
// into an exact-size buffer and padded. ConvertLineAs with each code given
// agrees with the reference walk of that code, in a state of its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conv/internal/dispatch.h"
#include "conv/internal/reference.h"
#include "conv/sjisconv.h"
#include "fuzz/fuzzcheck.h"

namespace {

using velloran::fuzz::Check;

bool ModeValid(std::uint8_t mode) { return mode == 0 || mode == 0x80; }

// The driver's walk, over a working copy of exactly line.size() + 1 bytes.
std::string WalkExactCopy(std::string_view line) {
    sjisconv::ClassifyLine(line);
    int (*step)(std::uint8_t*, std::size_t, sjisconv::ShiftState&) = nullptr;
    if (sjisconv::DetectedCode == sjisconv::kCodeJis) step = sjisconv::JisToSjisStep;
    if (sjisconv::DetectedCode == sjisconv::kCodeEuc) step = sjisconv::EucToSjisStep;

    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[line.size() + 1]);
    if (!line.empty()) std::memcpy(copy.get(), line.data(), line.size());
    copy[line.size()] = 0;
    if (step) {
        std::size_t pos = 0;
        while (copy[pos] != 0) {
            const int moved = step(copy.get(), pos, sjisconv::TAutoSjisConv::State());
            Check(moved >= 0 && moved <= 2, "a step returned other than 0, 1 or 2", line);
            pos += static_cast<std::size_t>(moved);
            Check(pos <= line.size(), "the walk went past the working copy's end", line);
        }
    }
    const char* bytes = reinterpret_cast<const char*>(copy.get());
    return std::string(bytes, std::strlen(bytes));
}

// The line in a heap buffer of exactly its size and extra bytes of fill
// behind it (so the sanitizer sees a read past what may be read), and an
// output buffer of the same size.
struct Buffers {
    std::unique_ptr<char[]> in;
    std::unique_ptr<char[]> out;
};
Buffers MakeBuffers(std::string_view line, std::size_t extra, char fill) {
    Buffers b{std::unique_ptr<char[]>(new char[line.size() + extra]),
              std::unique_ptr<char[]>(new char[line.size() + extra])};
    if (!line.empty()) std::memcpy(b.in.get(), line.data(), line.size());
    for (std::size_t i = line.size(); i < line.size() + extra; ++i) b.in[i] = fill;
    return b;
}

// Converts line into an exact-size buffer of its own, or padded, from the
// given modes; checks the result and the state against the walk's.
void CheckOtherWays(sjisconv::TAutoSjisConv& conv, std::string_view line, std::uint8_t kanji,
                    std::uint8_t kana, const std::string& walked, std::int32_t code) {
    for (const bool padded : {false, true}) {
        const std::size_t extra = padded ? sjisconv::kLinePadding : 0;
        const Buffers b = MakeBuffers(line, extra, '\x8E');
        sjisconv::KanjiMode = kanji;
        sjisconv::KanaMode = kana;
        sjisconv::DetectedCode = code;  // an empty line keeps it
        const std::size_t n =
            sjisconv::ConvertLine(conv.State(), {b.in.get(), line.size()}, b.out.get(), extra);
        Check(std::string_view(b.out.get(), n) == walked,
              padded ? "ConvertLine, padded, differs from the walk"
                     : "ConvertLine differs from the walk",
              line);
        Check(sjisconv::DetectedCode == code, "another DetectedCode than the walk's", line);
    }
}

// The line with each code given, from the given modes, into an exact-size
// buffer and padded, against the reference walk of that code.
void CheckForcedCodes(std::string_view line, std::uint8_t kanji, std::uint8_t kana) {
    for (const std::int32_t code : {sjisconv::kCodeJis, sjisconv::kCodeEuc, sjisconv::kCodeSjis}) {
        sjisconv::ShiftState expected{kanji, kana, 7};
        const bool high = std::any_of(line.begin(), line.end(),
                                      [](char b) { return static_cast<std::uint8_t>(b) >= 0x80; });
        const std::string want =
            high ? sjisconv::ReferenceConvertToSjisAs(expected, std::string(line), code)
                 : sjisconv::ReferenceConvertToSjis(std::string(line), expected);
        for (const bool padded : {false, true}) {
            const std::size_t extra = padded ? sjisconv::kLinePadding : 0;
            const Buffers b = MakeBuffers(line, extra, '\xA4');
            sjisconv::ShiftState state{kanji, kana, 7};
            const std::size_t n =
                sjisconv::ConvertLineAs(state, code, {b.in.get(), line.size()}, b.out.get(), extra);
            Check(std::string_view(b.out.get(), n) == want,
                  "ConvertLineAs differs from the walk of its code", line);
            Check(state.kanjiMode == expected.kanjiMode && state.kanaMode == expected.kanaMode &&
                      state.detectedCode == expected.detectedCode,
                  "ConvertLineAs left another state than the walk of its code", line);
        }
    }
}

void ConvertLine(sjisconv::TAutoSjisConv& conv, std::string_view bytes) {
    // An exact-size heap buffer as the caller's storage.
    std::unique_ptr<char[]> storage(new char[bytes.size()]);
    if (!bytes.empty()) std::memcpy(storage.get(), bytes.data(), bytes.size());
    const std::string line(storage.get(), bytes.size());

    const std::uint8_t kanjiBefore = sjisconv::KanjiMode;
    const std::uint8_t kanaBefore = sjisconv::KanaMode;
    const std::int32_t codeBefore = sjisconv::DetectedCode;
    const std::string walked = line.empty() ? std::string() : WalkExactCopy(line);
    const std::uint8_t kanjiWalked = sjisconv::KanjiMode;
    const std::uint8_t kanaWalked = sjisconv::KanaMode;
    const std::int32_t codeWalked = sjisconv::DetectedCode;

    CheckOtherWays(conv, line, kanjiBefore, kanaBefore, walked, codeWalked);
    CheckForcedCodes(line, kanjiBefore, kanaBefore);
    Check(sjisconv::KanjiMode == kanjiWalked && sjisconv::KanaMode == kanaWalked,
          "the fast driver left other modes than the walk", bytes);
    sjisconv::KanjiMode = kanjiBefore;
    sjisconv::KanaMode = kanaBefore;
    sjisconv::DetectedCode = codeBefore;

    const std::string result = conv.ConvertToSjis(line);
    Check(sjisconv::DetectedCode == codeWalked, "ConvertToSjis left another DetectedCode", bytes);

    Check(line == bytes, "the caller's line was changed", bytes);
    Check(bytes.empty() || std::memcmp(storage.get(), bytes.data(), bytes.size()) == 0,
          "the caller's buffer was changed", bytes);
    Check(result.size() <= line.size(), "the result is longer than the line", bytes);
    Check(result.find('\0') == std::string::npos, "the result holds a 0 byte", bytes);
    Check(ModeValid(sjisconv::KanjiMode), "KanjiMode is neither 0 nor 0x80", bytes);
    Check(ModeValid(sjisconv::KanaMode), "KanaMode is neither 0 nor 0x80", bytes);
    Check(result == walked, "ConvertToSjis differs from the walk over an exact copy", bytes);
    Check(sjisconv::KanjiMode == kanjiWalked && sjisconv::KanaMode == kanaWalked,
          "ConvertToSjis left other modes than the walk over an exact copy", bytes);
    if (line.empty()) {
        Check(result.empty(), "an empty line gave a non-empty result");
        Check(sjisconv::KanjiMode == kanjiBefore && sjisconv::KanaMode == kanaBefore,
              "an empty line changed the modes");
    } else if (sjisconv::DetectedCode == sjisconv::kCodeSjis) {
        Check(result == line.substr(0, line.find('\0')), "a Shift_JIS line was changed", bytes);
        Check(sjisconv::KanjiMode == kanjiBefore && sjisconv::KanaMode == kanaBefore,
              "a Shift_JIS line changed the modes", bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::vector<sjisconv::KernelSet> sets = sjisconv::AvailableKernelSets();
    sjisconv::TAutoSjisConv conv(nullptr);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (const sjisconv::KernelSet set : sets) {
        sjisconv::ForceKernelSet(set);
        sjisconv::KanjiMode = (data[0] & 1) ? 0x80 : 0;
        sjisconv::KanaMode = (data[0] & 2) ? 0x80 : 0;
        sjisconv::DetectedCode = 0;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = text.find("\r\n", start);
            if (end == std::string_view::npos) {
                ConvertLine(conv, text.substr(start));
                break;
            }
            ConvertLine(conv, text.substr(start, end - start));
            start = end + 2;
        }
    }
    return 0;
}
