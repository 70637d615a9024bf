// Finding the bytes at which a text file's reader stops: CR and LF, which
// break lines, and 0, which ends the text.
#pragma once

namespace velloran {

// The first CR, LF or 0 byte in [p, end), or end when there is none.
// Looks at 16 bytes at a time.
const char* FindBreakByte(const char* p, const char* end);

struct LineEnd {
    const char* stop;  // as FindBreakByte
    bool plain;        // every byte before stop lies in 0x20-0x7F
};

// FindBreakByte, telling as well whether the bytes before the break are all
// plain ASCII: the commonest line of all, which a converter may just copy.
LineEnd FindLineEnd(const char* p, const char* end);

}  // namespace velloran
