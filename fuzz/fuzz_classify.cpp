// ClassifyLine against a plain reference written from its outcome rules:
//   0 when the scanned part (the bytes before the first 0x00, 0x1A, CR or LF)
//     holds no byte of 0x80 or above;
//   2 when it holds a byte in 0x80-0x9F other than 0x8E, or pairing every high
//     byte with the byte after it leaves a high byte alone at the end, or the
//     last 0x8E is followed, at the next high byte, by one outside 0xA1-0xDF;
//     or when EUC-JP cannot hold the scanned part (a pair that is neither two
//     bytes in 0xA1-0xFE nor 0x8E and a byte in 0xA1-0xDF) and its bytes all
//     read as Shift_JIS;
//   1 otherwise.
// The whole input is one line, in an exact-size heap buffer. LineCode, the
// fast driver's classifier, must agree with it under every kernel set that
// the machine runs; so must each set's mask form of the two readings.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "conv/internal/dispatch.h"
#include "conv/internal/kernels.h"
#include "conv/sjisconv.h"
#include "fuzz/fuzzcheck.h"

namespace {

bool IsHigh(std::uint8_t c) { return c >= 0x80; }
bool Within(std::uint8_t c, int lo, int hi) { return c >= lo && c <= hi; }

// Whether line[0, end) is a sequence of EUC-JP characters: bytes below
// 0x80, two bytes in 0xA1-0xFE, 0x8E and a byte in 0xA1-0xDF.
bool ReadsAsEucJp(const std::uint8_t* line, std::size_t end) {
    for (std::size_t i = 0; i < end;) {
        const std::uint8_t a = line[i];
        if (!IsHigh(a)) {
            ++i;
            continue;
        }
        if (i + 1 == end) return false;
        const std::uint8_t b = line[i + 1];
        if (!(a == 0x8E ? Within(b, 0xA1, 0xDF) : Within(a, 0xA1, 0xFE) && Within(b, 0xA1, 0xFE)))
            return false;
        i += 2;
    }
    return true;
}

// Whether line[0, end) is a sequence of Shift_JIS characters: bytes below
// 0x80 or in 0xA1-0xDF, a lead byte 0x81-0x9F or 0xE0-0xFC and a trail
// byte 0x40-0x7E or 0x80-0xFC.
bool ReadsAsShiftJis(const std::uint8_t* line, std::size_t end) {
    for (std::size_t i = 0; i < end;) {
        const std::uint8_t a = line[i];
        if (!IsHigh(a) || Within(a, 0xA1, 0xDF)) {
            ++i;
            continue;
        }
        if (!(Within(a, 0x81, 0x9F) || Within(a, 0xE0, 0xFC)) || i + 1 == end) return false;
        const std::uint8_t b = line[i + 1];
        if (!(Within(b, 0x40, 0x7E) || Within(b, 0x80, 0xFC))) return false;
        i += 2;
    }
    return true;
}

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
    return !ReadsAsEucJp(line, end) && ReadsAsShiftJis(line, end) ? 2 : 1;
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
    const auto* exact = reinterpret_cast<const std::uint8_t*>(line.get());
    for (const sjisconv::KernelSet set : sets) {
        sjisconv::ForceKernelSet(set);
        velloran::fuzz::Check(sjisconv::LineCode(bytes) == expected,
                              "LineCode differs from the reference", bytes);
        // The kernels' readings of the whole line, scanned part or not.
        const sjisconv::kernels::KernelTable& kernels = sjisconv::kernels::Active();
        velloran::fuzz::Check(kernels.fitsSjis(exact, size, size) == ReadsAsShiftJis(data, size),
                              "the Shift_JIS reading differs from the reference", bytes);
        const sjisconv::kernels::Scan scan = kernels.scanLine(exact, size, size);
        velloran::fuzz::Check(scan.sjis || scan.notEuc != ReadsAsEucJp(data, scan.done),
                              "the scan's EUC-JP reading differs from the reference", bytes);
    }
    velloran::fuzz::Check(sjisconv::KanjiMode == kanji && sjisconv::KanaMode == kana,
                          "ClassifyLine changed a mode", bytes);
    velloran::fuzz::Check(size == 0 || std::memcmp(line.get(), data, size) == 0,
                          "ClassifyLine changed the line", bytes);
    return 0;
}
