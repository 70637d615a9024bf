// The lead-byte rule of a code page: which bytes begin a double-byte
// character and take the byte after them along.
#pragma once

#include <array>
#include <cstdint>

namespace velloran {

class LeadBytes {
public:
    // Code page 932 (Shift_JIS): 0x81-0x9F and 0xE0-0xFC.
    static LeadBytes Cp932();
    // A code page without double-byte characters: no lead bytes at all.
    static LeadBytes None() { return LeadBytes(); }

    bool IsLead(std::uint8_t b) const { return table_[b]; }
    bool IsLead(char b) const { return table_[static_cast<std::uint8_t>(b)]; }

private:
    std::array<bool, 256> table_{};
};

}  // namespace velloran
