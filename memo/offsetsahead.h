// Makes the screen reader's character marks (charoffsets.h) before its
// questions, so that the first question far into a large text (Ctrl+End
// right after a load or a convert) finds them made instead of walking the
// text.
//
// Only while the memo tells a screen reader of its changes (Announcing):
// without accessibility the marks are made on demand as before, and
// nothing runs. A file loaded has them made at once, before the load
// returns (MakeNow), by the index's walk in parallel parts: the user waits
// for the load anyway, and no key after it waits for a count. After any
// other change that leaves the marks short of the end (a convert, a text
// replaced, an edit whose walk gave up, a file loaded before a screen
// reader listened) a zero-interval timer makes them a slice of a few
// milliseconds at a time between the events of the GUI thread, so that
// keys and paints wait at most one slice; it stops once they reach the
// end.
//
// The slices run on the GUI thread, not on a worker: the bytes they read
// are the document's, which every edit changes (the buffer of added bytes
// may move as it grows, the convert rewrites the loaded bytes in place),
// and the marks are rewritten by each edit; a worker would need a lock or
// a copy of the text on every change, the slices need neither. The walk of
// MakeNow runs while the GUI thread waits for it, so nothing changes the
// text meanwhile.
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
    // Makes every mark now when a screen reader listens: after a load,
    // whose text a screen reader's first key may ask about anywhere.
    void MakeNow();

    void Removing(std::size_t, std::size_t) override {}
    void Changed(std::size_t, std::size_t, std::size_t) override { Start(); }

private:
    void Slice();

    ByteDocument& doc_;
    cells::CharacterOffsets& offsets_;
    QTimer timer_;
};

}  // namespace velloran
