// Makes the screen reader's character marks (charoffsets.h) ahead of its
// questions, while the memo is idle, so that the first question far into a
// large text (Ctrl+End right after a convert) finds them made instead of
// walking the text. A file loaded while a screen reader listens comes with
// its marks (TMemoLines::LoadFromFile); every other change that leaves the
// marks short of the end is this unit's.
//
// Only while the memo tells a screen reader of its changes (Announcing):
// without accessibility the marks are made on demand as before, and
// nothing runs. After a change that leaves the marks short of the end (a
// convert, a text replaced, an edit whose walk gave up, a file loaded
// before a screen reader listened) a
// zero-interval timer makes them a slice of a few milliseconds at a time
// between the events of the GUI thread, so that keys and paints wait at
// most one slice; it stops once they reach the end.
//
// The slices run on the GUI thread, not on a worker: the bytes they read
// are the document's, which every edit changes (the buffer of added bytes
// may move as it grows, the convert rewrites the loaded bytes in place),
// and the marks are rewritten by each edit; a worker would need a lock or
// a copy of the text on every change, the slices need neither.
#pragma once

#include <QTimer>
#include <cstddef>

#include "document/bytedoc.h"
#include "document/charoffsets.h"

namespace velloran {

class OffsetsAhead : public ByteDocument::Observer {
public:
    // Bytes walked between two looks at the clock, and the time a slice
    // may take.
    static constexpr std::size_t kStepBytes = 512u << 10;
    static constexpr qint64 kSliceNanoseconds = 3'000'000;

    // Observes doc, after offsets, for as long as it lives.
    OffsetsAhead(ByteDocument& doc, cells::CharacterOffsets& offsets);
    ~OffsetsAhead();
    OffsetsAhead(const OffsetsAhead&) = delete;
    OffsetsAhead& operator=(const OffsetsAhead&) = delete;

    // Starts the slices when a screen reader listens and the marks fall
    // short of the end: after a change, and when a bridge first asks about
    // the memo.
    void Start();

    void Removing(std::size_t, std::size_t) override {}
    void Changed(std::size_t, std::size_t, std::size_t) override { Start(); }

private:
    void Slice();

    ByteDocument& doc_;
    cells::CharacterOffsets& offsets_;
    QTimer timer_;
};

}  // namespace velloran
