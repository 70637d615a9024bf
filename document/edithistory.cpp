#include "document/edithistory.h"

#include <stdexcept>
#include <string_view>
#include <utility>

namespace velloran {

namespace {

// True when doc holds bytes at pos.
bool Holds(const ByteDocument& doc, std::size_t pos, std::string_view bytes) {
    if (pos > doc.Size() || bytes.size() > doc.Size() - pos) return false;
    bool same = true;
    doc.ForEachPiece(pos, bytes.size(), [&](std::string_view run) {
        same = same && run == bytes.substr(0, run.size());
        bytes.remove_prefix(run.size());
    });
    return same;
}

// Where a caret at caret stands once n bytes at pos have been replaced by
// put bytes: moved along when behind them (or right at an insertion, so
// that it ends behind the bytes put there), behind the new bytes when it
// was among the old ones.
std::size_t Follow(std::size_t caret, std::size_t pos, std::size_t n, std::size_t put) {
    if (caret >= pos + n) return caret - n + put;
    if (caret > pos) return pos + put;
    return caret;
}

}  // namespace

bool EditHistory::Continue(Step& step, Edit& edit) {
    Edit& last = step.back();
    if (edit.removed.empty()) {
        // A typed character right behind the bytes the run typed so far
        // joins their edit, so that a long run is one edit.
        if (last.inserted.empty() || edit.pos != last.pos + last.inserted.size()) return false;
        last.inserted += edit.inserted;
        return true;
    }
    // Removals join a run of removals only.
    if (!edit.inserted.empty() || !last.inserted.empty()) return false;
    if (edit.pos == last.pos) {
        // Delete: the bytes that followed the ones removed before.
        last.removed += edit.removed;
        return true;
    }
    if (edit.pos + edit.removed.size() == last.pos) {
        // Backspace: the bytes right before. A new edit of the step rather
        // than bytes put in front of the last one's, which would copy the
        // run at every key.
        step.push_back(std::move(edit));
        return true;
    }
    return false;
}

void EditHistory::Record(Edit edit, bool typing) {
    if (edit.removed.empty() && edit.inserted.empty()) return;  // nothing changed
    steps_.resize(done_);
    if (typing && run_open_ && !steps_.empty() && Continue(steps_.back(), edit)) return;
    steps_.push_back(Step{std::move(edit)});
    done_ = steps_.size();
    run_open_ = typing;
}

void EditHistory::CloseRun() { run_open_ = false; }

void EditHistory::Clear() {
    steps_ = {};
    done_ = 0;
    run_open_ = false;
}

bool EditHistory::CanUndo() const { return done_ > 0; }

bool EditHistory::CanRedo() const { return done_ < steps_.size(); }

void EditHistory::Apply(ByteDocument& doc, const Edit& edit, bool undo) {
    const std::string& from = undo ? edit.inserted : edit.removed;
    const std::string& to = undo ? edit.removed : edit.inserted;
    if (!Holds(doc, edit.pos, from)) {
        throw std::logic_error("EditHistory: the document does not hold the bytes of the edit");
    }
    doc.Erase(edit.pos, from.size());
    try {
        doc.Insert(edit.pos, to);
    } catch (...) {
        doc.Insert(edit.pos, from);  // fits: it was there a moment ago
        throw;
    }
}

std::optional<std::size_t> EditHistory::Undo(ByteDocument& doc) {
    if (done_ == 0) return std::nullopt;
    const Step& step = steps_[done_ - 1];
    std::size_t k = step.size();
    std::size_t caret = 0;
    try {
        for (; k > 0; --k) {
            const Edit& edit = step[k - 1];
            Apply(doc, edit, true);
            caret = k == step.size()
                        ? edit.pos + edit.removed.size()
                        : Follow(caret, edit.pos, edit.inserted.size(), edit.removed.size());
        }
    } catch (...) {
        // Make again what was reversed, so that the document is as it was.
        for (; k < step.size(); ++k) Apply(doc, step[k], false);
        throw;
    }
    --done_;
    run_open_ = false;
    return caret;
}

std::optional<std::size_t> EditHistory::Redo(ByteDocument& doc) {
    if (done_ == steps_.size()) return std::nullopt;
    const Step& step = steps_[done_];
    std::size_t k = 0;
    try {
        for (; k < step.size(); ++k) Apply(doc, step[k], false);
    } catch (...) {
        for (; k > 0; --k) Apply(doc, step[k - 1], true);
        throw;
    }
    ++done_;
    run_open_ = false;
    return step.back().pos + step.back().inserted.size();
}

}  // namespace velloran
