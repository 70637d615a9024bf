// Texts for the tests of walks over the memo's cells, and the reference walk.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/cp932codec.h"

namespace velloran::testutil {

// The reference: every caret position of text, in order, found by walking
// each line (split at CR LF) from its start with CellAt.
inline std::vector<std::size_t> CaretPositions(const std::string& text) {
    std::vector<std::size_t> positions;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        for (std::size_t i = 0; i < line.size(); i += velloran::cp932::CellAt(line, i).length)
            positions.push_back(start + i);
        positions.push_back(end);
        if (end == text.size()) break;
        start = end + 2;
    }
    return positions;
}

// Random texts that lean on lead bytes (long ambiguous runs among them),
// control bytes and line breaks.
inline std::vector<std::string> RandomCellTexts() {
    std::mt19937 rng(2401);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::string hot = "\x81\x81\x81\x82\xa0\x88\x9f\xe0\xfc\x40\x80\xa0\xfd\r\n\r\n \t\x1b";
    std::uniform_int_distribution<std::size_t> pick(0, hot.size() - 1);
    std::vector<std::string> texts = {
        "", "\r\n", "\r\n\r\n", "\r\r\n\n", "a\r\nb", std::string(9000, '\x81') + "\x40\r\n\x81"};
    for (int n = 0; n < 300; ++n) {
        std::string s(static_cast<std::size_t>(byte(rng) % 48), '\0');
        for (char& ch : s) ch = byte(rng) < 180 ? hot[pick(rng)] : static_cast<char>(byte(rng));
        texts.push_back(s);
    }
    return texts;
}

}  // namespace velloran::testutil
