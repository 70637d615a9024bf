// The marks of the screen reader's character offsets (charoffsets.h): each
// a cell boundary that does not part a CR from its LF, with the number of
// characters in front of it. One rule places them, about one per stride
// bytes, whoever makes them: the index over the document, or a text file's
// reader over the text as it forms it (a load).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velloran::cells {

struct OffsetMark {
    std::size_t pos;    // a cell boundary, never between a CR and its LF
    std::size_t chars;  // characters in front of pos

    bool operator==(const OffsetMark&) const = default;
};

// The walk from one mark to the next: the bytes it went over and the cells
// that begin among them, each CR and each LF one cell.
struct StrideWalk {
    std::size_t read;
    std::size_t cells;
};
// Walks n bytes (or one more, to end a double-byte character, or past the
// LF of a CR LF) from bytes[0], a mark's place; bytes holds the two bytes
// behind the n where the text has them.
StrideWalk WalkStride(std::string_view bytes, std::size_t n);

// Makes the marks of a text that grows at its end, as a reader forms it:
// the strides whose bytes are final are walked as they come, the rest when
// the text is whole. Reach and Finish may run on another thread than the
// one forming the text, as long as the bytes they read stay where they are.
class MarkWalk {
public:
    explicit MarkWalk(std::size_t stride);

    // Walks every stride that text[0, formed) holds with its two bytes
    // behind: text's first formed bytes are final.
    void Reach(const char* text, std::size_t formed);
    // Walks the rest of the whole text [text, text + size), whose line
    // starts are lineStarts (0, then behind each CR LF: every CR and LF of
    // the text is half of a pair), and gives the marks, the first {0, 0}
    // and the last at size.
    std::vector<OffsetMark> Finish(const char* text, std::size_t size,
                                   const std::vector<std::uint32_t>& lineStarts);

private:
    void Step(std::string_view bytes);

    std::size_t stride_;
    // Until Finish, chars holds the cells in front of pos: the line breaks
    // among them are taken off once the line starts are all known.
    std::vector<OffsetMark> marks_{{0, 0}};
};

}  // namespace velloran::cells
