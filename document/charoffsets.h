// Character offsets over the memo's document, as a screen reader counts
// them: one per cell (cellwalk.h) and one per CR LF line break, the code
// units of cp932::DecodeLines.
//
// Counting from the start would cost a walk over the whole text at every
// question. The index keeps marks instead, about one per kStride bytes:
// each a cell boundary that does not part a CR from its LF, with the number
// of characters in front of it. An offset is found by a search among the
// marks and a walk from the mark before it, so that its cost does not grow
// with the text, however long its lines. The marks are made as far as the
// questions reach, on first need (a long way by several threads at once),
// or ahead of them (MakeAhead). An edit walks again from the mark in
// front of it until the walk meets an old mark behind it (the cells behind
// a cell boundary whose bytes did not change are the cells they were), and
// moves the marks behind by what the edit changed.
#pragma once

#include <cstddef>
#include <vector>

#include "document/bytedoc.h"

namespace velloran::cells {

class CharacterOffsets : public ByteDocument::Observer {
public:
    // Bytes between two marks, roughly: a walk within them is short.
    static constexpr std::size_t kStride = 16 * 1024;
    // A question that needs the marks of this many bytes more has them made
    // by up to kWalkers threads at once, each over its own part of the
    // bytes (the caller waits, so that the document cannot change
    // meanwhile, and only reads it).
    static constexpr std::size_t kSharedWalk = 16u << 20;
    static constexpr unsigned kWalkers = 12;

    // Follows doc's changes from now on; doc must outlive the index. Tests
    // set a short stride, to have many marks in a short text.
    explicit CharacterOffsets(ByteDocument& doc, std::size_t stride = kStride);
    ~CharacterOffsets();
    CharacterOffsets(const CharacterOffsets&) = delete;
    CharacterOffsets& operator=(const CharacterOffsets&) = delete;

    // The number of characters of the document.
    std::size_t Count() const;
    // The offset of the character at pos (pos <= doc.Size()): the cells and
    // line breaks in front of it; inside a CR LF, the offset of the break.
    std::size_t OffsetOf(std::size_t pos) const;
    // The caret position of an offset; an offset past the end gives
    // doc.Size().
    std::size_t PositionOf(std::size_t offset) const;

    // Makes the marks of about bytes more of the text before anyone asks,
    // so that a question far into it finds them made; returns whether they
    // now reach the document's end.
    bool MakeAhead(std::size_t bytes);
    // Whether the marks reach the document's end: no question walks more
    // than a stride.
    bool Complete() const { return marks_.back().pos >= doc_.Size(); }

    void Removing(std::size_t pos, std::size_t n) override;
    void Changed(std::size_t pos, std::size_t removed, std::size_t inserted) override;

private:
    struct Mark {
        std::size_t pos;    // a cell boundary, never between a CR and its LF
        std::size_t chars;  // characters in front of pos
    };
    // The next mark after from, about kStride bytes on, or at most at limit.
    Mark Step(const Mark& from, std::size_t limit) const;
    // Makes marks until the last one reaches pos or the document's end.
    void ReachPosition(std::size_t pos) const;
    // The same for a long way, the bytes cut into parts at caret positions
    // that their bytes tell (SureBoundary, cellwalk.h), each part walked by
    // its own thread from a count of 0, the counts then added up in order.
    void ReachTogether(std::size_t pos) const;

    // Makes marks until the last one lies behind offset or at the end.
    void ReachOffset(std::size_t offset) const;
    // The last mark at or in front of pos, among those made.
    const Mark& MarkBefore(std::size_t pos) const;

    ByteDocument& doc_;
    const std::size_t stride_;
    // In order of position; the last is as far as the marks are made.
    mutable std::vector<Mark> marks_{{0, 0}};
};

}  // namespace velloran::cells
