// The fast line driver of unit sjisconv: the same conversion as the walk of
// the step routines (ClassifyLine, JisToSjisStep, EucToSjisStep, RemoveBytes),
// with the same result and the same effect on KanjiMode, KanaMode and
// DetectedCode, but without moving the rest of the line at each removal.
//
// It reads the line with one cursor and writes the result with another,
// which never runs ahead of the first; so a removal costs nothing and the
// conversion can be done in place. The runs of plain bytes, of EUC-JP pairs
// and of JIS pairs with the escape sequences between them are converted by
// the kernels of the best instruction set at hand (kernels.h, dispatch.h),
// every other byte by the step routines' rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "conv/sjisconv.h"

namespace sjisconv {

// Converts one line as TAutoSjisConv::ConvertToSjis does and writes the
// result to out, which has room for line.size() bytes and either is
// line.data() itself (the conversion is then done in place) or does not
// overlap the line. Returns the result's length, at most line.size().
// Allocates nothing. An empty line gives 0 and changes no state.
std::size_t ConvertLine(std::string_view line, char* out);

// Bytes that ConvertLinePadded may read past the end of its line and write
// past the end of its result.
inline constexpr std::size_t kLinePadding = 64;

// The same, for a caller whose line is followed by kLinePadding readable
// bytes (of any value) and whose out, which must not overlap the line, has
// room for line.size() + kLinePadding bytes: the end of the line is then
// handled a block at a time like the rest.
std::size_t ConvertLinePadded(std::string_view line, char* out);

// ConvertLinePadded for a line whose bytes all lie in 0x20-0x7F, as the
// caller has found: such a line is decided JIS and, with both modes off,
// passes as it is.
inline std::size_t ConvertPlainLinePadded(std::string_view line, char* out) {
    if (KanjiMode != 0 || KanaMode != 0) return ConvertLinePadded(line, out);
    if (line.empty()) return 0;
    DetectedCode = kCodeJis;
    // The padding lets the last piece be copied whole.
    for (std::size_t i = 0; i < line.size(); i += kLinePadding)
        std::memcpy(out + i, line.data() + i, kLinePadding);
    return line.size();
}

// The code that ClassifyLine decides for the line (0, 1 or 2), without
// touching DetectedCode.
std::int32_t LineCode(std::string_view line);

}  // namespace sjisconv
