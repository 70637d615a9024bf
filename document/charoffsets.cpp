#include "document/charoffsets.h"

#include <sched.h>

#include <algorithm>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "codepage/cp932codec.h"
#include "document/cellwalk.h"

namespace velloran::cells {

CharacterOffsets::CharacterOffsets(ByteDocument& doc, std::size_t stride)
    : doc_(doc), stride_(std::max<std::size_t>(stride, 1)) {
    doc_.AddObserver(this);
}

CharacterOffsets::~CharacterOffsets() { doc_.RemoveObserver(this); }

CharacterOffsets::Mark CharacterOffsets::Step(const Mark& from, std::size_t limit) const {
    const std::size_t to = std::min({from.pos + stride_, limit, doc_.Size()});
    // Two bytes more: the second byte of a character at the end, and the LF
    // of a CR there. Read where they lie when one piece holds them all (as
    // after a load), else copied together.
    std::string_view bytes;
    std::string joined;
    doc_.ForEachPiece(from.pos, to - from.pos + 2, [&](std::string_view piece) {
        if (bytes.empty() && joined.empty()) {
            bytes = piece;
            return;
        }
        if (joined.empty()) joined.assign(bytes);
        joined.append(piece);
    });
    if (!joined.empty()) bytes = joined;
    std::size_t next = 0;
    const std::size_t cells = cp932::CountCells(bytes, 0, to - from.pos, &next);
    std::size_t pos = from.pos + next;
    std::size_t count = cells;
    if (next > 0 && next < bytes.size() && bytes[next - 1] == '\r' && bytes[next] == '\n') {
        ++pos;  // the LF goes with its CR
        ++count;
    }
    // Each CR LF walked as two cells is one character: one line start
    // behind each pair's LF.
    return {pos, from.chars + count - (doc_.LineOf(pos) - doc_.LineOf(from.pos))};
}

namespace {

// The processors this process may run on (taskset, a container's CPU
// set), which may be fewer than the machine has; at least 1.
unsigned UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1u, static_cast<unsigned>(CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

void CharacterOffsets::ReachTogether(std::size_t pos) const {
    const Mark start = marks_.back();
    const std::size_t span = pos - start.pos;
    const unsigned walkers = std::clamp(UsableProcessors(), 1u, kWalkers);
    std::vector<std::size_t> cuts{start.pos};
    for (unsigned k = 1; k < walkers; ++k) {
        const std::size_t near = start.pos + span / walkers * k;
        if (near <= cuts.back()) continue;
        const std::size_t limit = std::min(pos, near + kStride);
        const std::size_t cut = SureBoundary(doc_, near, limit);
        if (cut < limit) cuts.push_back(cut);
    }
    cuts.push_back(pos);
    // Each part's marks, counted from its start.
    auto walk = [this, &cuts](std::size_t k) {
        std::vector<Mark> part;
        Mark at{cuts[k], 0};
        while (at.pos < cuts[k + 1]) {
            at = Step(at, cuts[k + 1]);
            part.push_back(at);
        }
        return part;
    };
    std::vector<std::future<std::vector<Mark>>> others;
    for (std::size_t k = 1; k + 1 < cuts.size(); ++k) {
        others.push_back(std::async(std::launch::async, walk, k));
    }
    std::vector<std::vector<Mark>> parts;
    parts.push_back(walk(0));
    for (auto& other : others) parts.push_back(other.get());
    std::size_t chars = start.chars;
    for (const std::vector<Mark>& part : parts) {
        for (const Mark& mark : part) marks_.push_back({mark.pos, chars + mark.chars});
        chars = marks_.back().chars;
    }
}

void CharacterOffsets::ReachPosition(std::size_t pos) const {
    pos = std::min(pos, doc_.Size());
    if (marks_.back().pos < pos && pos - marks_.back().pos >= kSharedWalk) ReachTogether(pos);
    while (marks_.back().pos < pos) {
        marks_.push_back(Step(marks_.back(), doc_.Size()));
    }
}

void CharacterOffsets::ReachOffset(std::size_t offset) const {
    while (marks_.back().chars <= offset && marks_.back().pos < doc_.Size()) {
        // The character at offset lies at least as many bytes further on as
        // there are characters before it.
        const std::size_t ahead = offset - marks_.back().chars;
        if (ahead >= kSharedWalk) {
            ReachPosition(marks_.back().pos + ahead);
        } else {
            marks_.push_back(Step(marks_.back(), doc_.Size()));
        }
    }
}

bool CharacterOffsets::MakeAhead(std::size_t bytes) {
    ReachPosition(marks_.back().pos + bytes);
    return Complete();
}

const CharacterOffsets::Mark& CharacterOffsets::MarkBefore(std::size_t pos) const {
    const auto after = std::upper_bound(marks_.begin(), marks_.end(), pos,
                                        [](std::size_t p, const Mark& m) { return p < m.pos; });
    return *(after - 1);
}

std::size_t CharacterOffsets::Count() const { return OffsetOf(doc_.Size()); }

std::size_t CharacterOffsets::OffsetOf(std::size_t pos) const {
    pos = std::min(pos, doc_.Size());
    const std::size_t line = doc_.LineOf(pos);
    pos = std::min(pos, doc_.LineEnd(line));  // inside a CR LF: at its CR
    ReachPosition(pos);
    const Mark& mark = MarkBefore(pos);
    const std::string bytes = doc_.Bytes(mark.pos, pos - mark.pos + 1);
    std::size_t next = 0;
    const std::size_t cells = cp932::CountCells(bytes, 0, pos - mark.pos, &next);
    return mark.chars + cells - (line - doc_.LineOf(mark.pos));
}

std::size_t CharacterOffsets::PositionOf(std::size_t offset) const {
    ReachOffset(offset);
    if (marks_.back().chars <= offset) return doc_.Size();
    const auto after = std::upper_bound(marks_.begin(), marks_.end(), offset,
                                        [](std::size_t c, const Mark& m) { return c < m.chars; });
    const Mark& mark = *(after - 1);
    const std::string bytes = doc_.Bytes(mark.pos, after->pos - mark.pos + 1);
    std::size_t i = 0;
    for (std::size_t count = mark.chars; count < offset; ++count) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            i += 2;
        } else {
            i += cp932::CellAt(bytes, i).length;
        }
    }
    return mark.pos + i;
}

void CharacterOffsets::Removing(std::size_t, std::size_t) {}

void CharacterOffsets::Changed(std::size_t pos, std::size_t removed, std::size_t inserted) {
    // A text replaced as a whole is walked again when it is asked about.
    if (pos == 0 && inserted == doc_.Size()) {
        marks_.assign(1, Mark{0, 0});
        return;
    }
    // The walk starts at the mark in front of the byte before pos, which
    // may pair with the first byte behind the edit (a lead byte, a CR).
    auto first = std::upper_bound(marks_.begin(), marks_.end(), pos == 0 ? 0 : pos - 1,
                                  [](std::size_t p, const Mark& m) { return p < m.pos; }) -
                 1;
    if (first + 1 == marks_.end() && first->pos < pos) return;  // behind the marks made
    // The old marks behind the edit, at their new places, are where the
    // walk may meet the cells it walked before.
    auto old = std::lower_bound(first + 1, marks_.end(), pos + removed,
                                [](const Mark& m, std::size_t p) { return m.pos < p; });
    const std::size_t keptBefore = static_cast<std::size_t>(first - marks_.begin()) + 1;
    std::vector<Mark> fresh;
    Mark at = *first;
    // Past this, a walk that has not met an old mark gives up: the marks
    // behind are made again when asked for.
    const std::size_t giveUp = pos + inserted + 2 * stride_;
    bool met = false;
    std::size_t chars = 0;  // characters the edit added in front of the old mark met
    while (old != marks_.end()) {
        const std::size_t target = old->pos - removed + inserted;
        if (at.pos == target) {
            if (!fresh.empty() && fresh.back().pos == target) fresh.pop_back();
            met = true;
            chars = at.chars - old->chars;
            break;
        }
        if (at.pos > target) {
            ++old;  // the walk stepped over it: no cell boundary there any more
            continue;
        }
        if (at.pos >= giveUp) break;
        at = Step(at, target);
        fresh.push_back(at);
    }
    std::vector<Mark> marks(marks_.begin(), marks_.begin() + static_cast<std::ptrdiff_t>(keptBefore));
    marks.insert(marks.end(), fresh.begin(), fresh.end());
    if (met) {
        for (; old != marks_.end(); ++old) {
            marks.push_back({old->pos - removed + inserted, old->chars + chars});
        }
    }
    marks_ = std::move(marks);
}

}  // namespace velloran::cells
