// ClassifyLine against a plain reference written from its outcome rules:
//   0 when the scanned part (the bytes before the first 0x00, 0x1A, CR or LF)
//     holds no byte of 0x80 or above;
//   2 when it holds a byte in 0x80-0x9F other than 0x8E, or pairing every high
//     byte with the byte after it leaves a high byte alone at the end, or the
//     last 0x8E is followed, at the next high byte, by one outside 0xA1-0xDF;
//   1 otherwise.
// The whole input is one line, in an exact-size heap buffer. LineCode, the
// fast driver's classifier, must agree with it under every kernel set that
// the machine runs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "conv/internal/dispatch.h"
#include "conv/sjisconv.h"
#include "fuzz/fuzzcheck.h"

namespace {

bool IsHigh(std::uint8_t c) { return c >= 0x80; }

std::int32_t ReferenceCode(const std::uint8_t* line, std::size_t size) {
    std::size_t end = 0;
    while (end < size && line[end] != 0x00 && line[end] != 0x1A && line[end] != '\r' &&
           line[end] != '\n') {
        ++end;
    }

    bool anyHigh = false;
    for (std::size_t i = 0; i < end; ++i) {
        if (IsHigh(line[i])) anyHigh = true;
    }
    if (!anyHigh) return 0;

    for (std::size_t i = 0; i < end; ++i) {
        if (line[i] >= 0x80 && line[i] <= 0x9F && line[i] != 0x8E) return 2;
    }

    for (std::size_t i = 0; i < end;) {
        if (!IsHigh(line[i])) {
            ++i;
        } else if (i + 1 == end) {
            return 2;
        } else {
            i += 2;
        }
    }

    std::size_t lastSs2 = end;
    for (std::size_t i = 0; i < end; ++i) {
        if (line[i] == 0x8E) lastSs2 = i;
    }
    if (lastSs2 < end) {
        for (std::size_t i = lastSs2 + 1; i < end; ++i) {
            if (!IsHigh(line[i])) continue;
            if (line[i] < 0xA1 || line[i] > 0xDF) return 2;
            break;
        }
    }
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<char[]> line(new char[size]);
    if (size > 0) std::memcpy(line.get(), data, size);
    const std::string_view bytes(line.get(), size);

    // Values ClassifyLine must neither read nor change.
    sjisconv::DetectedCode = 7;
    sjisconv::KanjiMode = (size & 1) ? 0x80 : 0;
    sjisconv::KanaMode = (size & 2) ? 0x80 : 0;
    const std::uint8_t kanji = sjisconv::KanjiMode;
    const std::uint8_t kana = sjisconv::KanaMode;

    sjisconv::ClassifyLine(bytes);

    const std::int32_t expected = ReferenceCode(data, size);
    velloran::fuzz::Check(sjisconv::DetectedCode == expected,
                          "ClassifyLine differs from the reference", bytes);
    static const std::vector<sjisconv::KernelSet> sets = sjisconv::AvailableKernelSets();
    for (const sjisconv::KernelSet set : sets) {
        sjisconv::ForceKernelSet(set);
        velloran::fuzz::Check(sjisconv::LineCode(bytes) == expected,
                              "LineCode differs from the reference", bytes);
    }
    velloran::fuzz::Check(sjisconv::KanjiMode == kanji && sjisconv::KanaMode == kana,
                          "ClassifyLine changed a mode", bytes);
    velloran::fuzz::Check(size == 0 || std::memcmp(line.get(), data, size) == 0,
                          "ClassifyLine changed the line", bytes);
    return 0;
}
