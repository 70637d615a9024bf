/*
 * Works out character offsets in advance, in short slices run by a zero-interval timer between
 * other events; Start arms it while Announcing holds and offsets are incomplete, and MakeNow
 * finishes in one go.
 */
#include "memo/offsetsahead.h"

#include <QElapsedTimer>

#include "memo/memoaccessible.h"

namespace velloran {

OffsetsAhead::OffsetsAhead(ByteDocument& doc, cells::CharacterOffsets& offsets)
    : doc_(doc), offsets_(offsets) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Slice(); });
    doc_.AddObserver(this);
}

OffsetsAhead::~OffsetsAhead() { doc_.RemoveObserver(this); }

void OffsetsAhead::Start() {
    if (Announcing() && !offsets_.Complete()) {
        timer_.start();
    } else {
        timer_.stop();
    }
}

void OffsetsAhead::MakeNow() {
    if (!Announcing()) return;
    offsets_.MakeAhead(doc_.Size());
    timer_.stop();
}

void OffsetsAhead::Slice() {
    if (!Announcing()) {
        timer_.stop();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // The clock is read only after a step, so each slice advances; returning leaves the timer
    // running.
    while (!offsets_.MakeAhead(kStepBytes)) {
        if (clock.nsecsElapsed() >= kSliceNanoseconds) return;
    }
    timer_.stop();
}

}  // namespace velloran
