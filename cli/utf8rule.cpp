/*
 * Judges a line in one pass, keeping the first multi-byte character's column while looking for
 * proof against EUC-JP.
 */
#include "cli/utf8rule.h"

#include <cstdint>

#include "codepage/utf8char.h"

namespace velloran::report {

namespace {

std::uint8_t At(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

}  // namespace

std::size_t Utf8Column(std::string_view line) {
    std::size_t first = 0;
    bool notEuc = false;
    for (std::size_t i = 0; i < line.size();) {
        if (At(line, i) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length =
            utf8::Read(reinterpret_cast<const std::uint8_t*>(line.data()) + i, line.size() - i)
                .length;
        // One invalid sequence rejects the whole line, whatever came before it.
        if (length == 0) return 0;
        if (first == 0) first = i + 1;
        // C3 89 sets this, C3 A9 does not; a valid length here is at least 2.
        if (length > 2 || At(line, i + 1) < 0xA1) notEuc = true;
        i += length;
    }
    return notEuc ? first : 0;
}

}  // namespace velloran::report
