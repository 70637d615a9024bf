// The converter's unit-wide state (the two JIS shift modes and the code of
// the last line) as one value, for tests that compare the state two roads
// leave, or set it before a conversion.
#pragma once

#include <cstdint>
#include <string>

#include "conv/sjisconv.h"

namespace velloran::testutil {

struct ConvState {
    std::uint8_t kanji = 0;
    std::uint8_t kana = 0;
    std::int32_t code = 0;
    bool operator==(const ConvState&) const = default;
};

// The state now.
inline ConvState Now() { return {sjisconv::KanjiMode, sjisconv::KanaMode, sjisconv::DetectedCode}; }

inline void Set(const ConvState& s) {
    sjisconv::KanjiMode = s.kanji;
    sjisconv::KanaMode = s.kana;
    sjisconv::DetectedCode = s.code;
}

inline std::string Describe(const ConvState& s) {
    return "kanji " + std::to_string(s.kanji) + ", kana " + std::to_string(s.kana) + ", code " +
           std::to_string(s.code);
}

}  // namespace velloran::testutil
