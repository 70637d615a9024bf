// Finding fast the lines that may be UTF-8 text. Almost no line of JIS,
// EUC-JP or Shift_JIS reads as UTF-8 from end to end, so the lines that
// do not can be converted in bulk, and only the rest need the exact rule
// of IsUtf8Line.
#pragma once

#include <cstddef>
#include <string_view>

namespace velloran::report {

// Where the first line of text starts that holds a byte of 0x80 or above
// and has the shape of UTF-8: every lead byte followed by as many
// continuation bytes (0x80-0xBF) as it announces, and no continuation byte
// elsewhere. text.size() when no line has. Every line that IsUtf8Line calls
// UTF-8 has that shape, so none of the lines before the place is one.
// Lines end at CR and at LF, as in a text file (CR LF ends one line and
// leaves an empty one, which holds no such byte); text starts at the start
// of a line, and the bytes behind its last break are one more line.
std::size_t FirstMaybeUtf8Line(std::string_view text);

// FirstMaybeUtf8Line for a text that comes in chunks, each looked at once,
// in order, as it is read: from the chunk's first line start on (its start
// when the chunk before ended with a CR or LF, else the byte behind its
// first CR or LF), where the first line that may be UTF-8 text starts;
// chunk.size() when none does. Each line's shape is its own, so the answer
// holds for the rest of the chunk from any line start up to that place.
class ChunkUtf8Look {
public:
    std::size_t operator()(std::string_view chunk);

private:
    bool lineStart_ = true;  // the next chunk starts a line
};

}  // namespace velloran::report
