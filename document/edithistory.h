// Undo and redo for the memo: the edits made to a ByteDocument, each as the
// bytes it removed and the bytes it inserted at one position, so that it
// can be reversed and made again exactly, whatever the bytes are.
//
// Undo and Redo check that the document holds what the step expects (the
// bytes it inserted, for Undo; the bytes it removed, for Redo) before they
// change it; when it does not, they throw std::logic_error and leave the
// document and the history as they were.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "document/bytedoc.h"

namespace velloran {

class EditHistory {
public:
    struct Edit {
        std::size_t pos = 0;   // where the edit happened
        std::string removed;   // the bytes it removed at pos
        std::string inserted;  // the bytes it put there in their place
    };

    // Records an edit that has just been applied to the document. Drops
    // every edit that could be redone. When typing is set and the previous
    // recorded edit was also typing and ends where this one starts (an
    // insertion right behind it, or a Backspace/Delete right against it),
    // the two become one step of undo: a typed run undoes at once. An edit
    // that removed and inserted nothing is not recorded.
    void Record(Edit edit, bool typing);
    // Ends the current typed run: the next typed edit starts a new step
    // (a caret move, a click, a paste in between).
    void CloseRun();
    // Forgets everything (a new text was loaded or converted).
    void Clear();

    bool CanUndo() const;
    bool CanRedo() const;
    // Reverses the latest step on doc; returns the caret position after it
    // (behind the bytes it put back), or nothing when there is no step.
    std::optional<std::size_t> Undo(ByteDocument& doc);
    // Makes the latest undone step again; returns the caret position after
    // it (behind its inserted bytes), or nothing.
    std::optional<std::size_t> Redo(ByteDocument& doc);

private:
    // One step of undo: its edits in the order they were made.
    using Step = std::vector<Edit>;

    // Joins a typed edit to the typed run that step ends, when it carries
    // the run on; false when it does not.
    static bool Continue(Step& step, Edit& edit);
    // Reverses (undo) or makes again (redo) one edit on doc.
    static void Apply(ByteDocument& doc, const Edit& edit, bool undo);

    std::vector<Step> steps_;
    std::size_t done_ = 0;   // steps_[0, done_) can be undone, the rest redone
    bool run_open_ = false;  // steps_[done_ - 1] is a typed run a typed edit may join
};

}  // namespace velloran
