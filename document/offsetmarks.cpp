#include "document/offsetmarks.h"

#include <algorithm>

#include "codepage/cp932codec.h"

namespace velloran::cells {

StrideWalk WalkStride(std::string_view bytes, std::size_t n) {
    std::size_t next = 0;
    std::size_t cells = cp932::CountCells(bytes, 0, n, &next);
    if (next > 0 && next < bytes.size() && bytes[next - 1] == '\r' && bytes[next] == '\n') {
        ++next;  // the LF goes with its CR
        ++cells;
    }
    return {next, cells};
}

MarkWalk::MarkWalk(std::size_t stride) : stride_(std::max<std::size_t>(stride, 1)) {}

void MarkWalk::Step(std::string_view bytes) {
    const OffsetMark& last = marks_.back();
    const StrideWalk walk = WalkStride(bytes, std::min(stride_, bytes.size()));
    marks_.push_back({last.pos + walk.read, last.chars + walk.cells});
}

void MarkWalk::Reach(const char* text, std::size_t formed) {
    while (marks_.back().pos + stride_ + 2 <= formed) {
        Step({text + marks_.back().pos, stride_ + 2});
    }
}

std::vector<OffsetMark> MarkWalk::Finish(const char* text, std::size_t size,
                                         const std::vector<std::uint32_t>& lineStarts) {
    Reach(text, size);
    while (marks_.back().pos < size) {
        const std::size_t pos = marks_.back().pos;
        const std::string_view rest(text + pos, size - pos);
        Step(rest.substr(0, stride_ + 2));
    }
    // Each CR LF walked as two cells is one character: one line start
    // behind each pair's LF, none inside a pair, where no mark falls.
    auto line = lineStarts.begin();
    for (OffsetMark& mark : marks_) {
        line = std::upper_bound(line, lineStarts.end(), mark.pos);
        mark.chars -= static_cast<std::size_t>(line - lineStarts.begin()) - 1;
    }
    std::vector<OffsetMark> marks = std::move(marks_);
    marks_.assign(1, OffsetMark{0, 0});
    return marks;
}

}  // namespace velloran::cells
