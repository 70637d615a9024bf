// Finding the bytes that break lines (CR, LF) or end a text (0) in a block of
// text, with the conversion kernels' masks: what the text file's reader
// builds a line index from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sjisconv {

// Writes the offset of every CR, LF and 0 byte of text[0, len) to at, in
// order, and returns how many there are; at has room for len + 4 offsets
// (as many as a text of nothing else holds, and a few more that may be
// written with anything). len is below 2^32: the offsets are 32 bits wide.
std::size_t FindBreakBytes(const char* text, std::size_t len, std::uint32_t* at);

}  // namespace sjisconv
