// The memo's document and its undo history, driven by a sequence of edits,
// against a std::string and a plain record of the steps.
//
// Input: commands, each a byte and what it needs after it (positions as
// two bytes taken modulo the size, lengths as one byte, bytes as they come).
// Bit 3 of a command byte marks an edit as typed.
//   0, 1  insert up to 15 bytes (typed: 1 to 3 bytes)
//   2     insert a pattern of 1 to 4 bytes repeated up to 64 times
//   3     erase up to 15 bytes, or with bit 4 up to 255
//   4     replace up to 15 bytes by up to 15 bytes
//   5     undo
//   6     redo
//   7     then a byte: 0 close the typed run, 1 assign up to 255 bytes and
//         forget the history, 2 forget the history, 3 rewrite every line in
//         place when the document is unedited (each line keeps the bytes at
//         its even positions and gets CR LF) and forget the history
//
// Checked after every command: the bytes (Size, Text, a range through Bytes
// and ForEachPiece, one line through Line), every line start and end against a split at CR LF
// pairs, LineOf at and around every line start and at both ends; what Undo and Redo restore and the
// caret they give; CanUndo and CanRedo.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/bytedoc.h"
#include "document/edithistory.h"
#include "fuzz/fuzzcheck.h"

namespace {

using velloran::ByteDocument;
using velloran::EditHistory;
using velloran::fuzz::Check;

constexpr std::size_t kMaxText = 8192;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ == size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::size_t Word() { return Byte() | std::size_t{Byte()} << 8; }
    std::string Bytes(std::size_t n) {
        n = std::min(n, size_ - at_);
        std::string out(reinterpret_cast<const char*>(data_) + at_, n);
        at_ += n;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The steps as the history's rules make them, kept as whole texts: a typed
// edit joins the step before when the run is open and it carries the last
// edit on (an insertion right behind the last insertion; a removal right
// before, or at the place of, the last removal).
class ReferenceHistory {
public:
    void Record(const std::string& before, const std::string& after, std::size_t pos,
                std::size_t removed, std::size_t inserted, bool typing) {
        if (removed == 0 && inserted == 0) return;
        steps_.resize(done_);
        const bool joins = typing && run_open_ && !steps_.empty() &&
                           (removed == 0 ? last_inserted_ > 0 && pos == last_pos_ + last_inserted_
                                         : inserted == 0 && last_inserted_ == 0 &&
                                               (pos == last_pos_ || pos + removed == last_pos_));
        if (joins) {
            Step& step = steps_.back();
            step.after = after;
            step.redo_caret = pos + inserted;
            // A run of removals spans one stretch of the text before it: a
            // Backspace widens it to the left, a Delete to the right, and
            // Undo puts the caret at its end.
            if (removed > 0 && pos == last_pos_) step.undo_caret += removed;
        } else {
            steps_.push_back({before, after, pos + removed, pos + inserted});
        }
        done_ = steps_.size();
        run_open_ = typing;
        last_pos_ = pos;
        last_inserted_ = inserted;
    }
    void CloseRun() { run_open_ = false; }
    void Clear() {
        steps_.clear();
        done_ = 0;
        run_open_ = false;
    }
    bool CanUndo() const { return done_ > 0; }
    bool CanRedo() const { return done_ < steps_.size(); }
    // The text and caret after an undo or a redo.
    const std::string& Undo(std::size_t& caret) {
        run_open_ = false;
        const Step& step = steps_[--done_];
        caret = step.undo_caret;
        return step.before;
    }
    const std::string& Redo(std::size_t& caret) {
        run_open_ = false;
        const Step& step = steps_[done_++];
        caret = step.redo_caret;
        return step.after;
    }

private:
    struct Step {
        std::string before;
        std::string after;
        std::size_t undo_caret;  // the end of the stretch the step changed, in before
        std::size_t redo_caret;
    };
    std::vector<Step> steps_;
    std::size_t done_ = 0;
    bool run_open_ = false;
    std::size_t last_pos_ = 0;
    std::size_t last_inserted_ = 0;
};

void CheckDocument(const ByteDocument& doc, const std::string& model, std::size_t round) {
    Check(doc.Size() == model.size(), "Size differs from the model", model);
    Check(doc.Text() == model, "Text differs from the model", model);

    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i + 1 < model.size(); ++i) {
        if (model[i] == '\r' && model[i + 1] == '\n') starts.push_back(i + 2);
    }
    Check(doc.LineCount() == starts.size(), "LineCount differs from the model", model);
    for (std::size_t line = 0; line < starts.size(); ++line) {
        const std::size_t end = line + 1 < starts.size() ? starts[line + 1] - 2 : model.size();
        Check(doc.LineStart(line) == starts[line], "LineStart differs from the model", model);
        Check(doc.LineEnd(line) == end, "LineEnd differs from the model", model);
        // The CR LF before a start belongs to the line before.
        Check(doc.LineOf(starts[line]) == line, "LineOf a line start is wrong", model);
        if (line > 0) {
            Check(doc.LineOf(starts[line] - 1) == line - 1, "LineOf a LF is wrong", model);
            Check(doc.LineOf(starts[line] - 2) == line - 1, "LineOf a CR is wrong", model);
        }
    }
    Check(doc.LineOf(0) == 0, "LineOf(0) is not 0", model);
    Check(doc.LineOf(model.size()) == starts.size() - 1, "LineOf(Size()) is not the last line",
          model);

    // A range that moves about from one command to the next, past the end
    // now and then.
    const std::size_t pos = round * 7919 % (model.size() + 2);
    const std::size_t n = round * 37 % 96;
    const std::string expected = pos < model.size() ? model.substr(pos, n) : "";
    Check(doc.Bytes(pos, n) == expected, "Bytes differs from the model", model);
    std::string pieces;
    doc.ForEachPiece(pos, n, [&pieces](std::string_view run) {
        Check(!run.empty(), "ForEachPiece handed out an empty piece");
        pieces.append(run);
    });
    Check(pieces == expected, "ForEachPiece differs from the model", model);
    if (n > 0) {
        const std::size_t line = starts.size() - 1 - (n % starts.size());
        const std::size_t end = line + 1 < starts.size() ? starts[line + 1] - 2 : model.size();
        Check(doc.Line(line) == model.substr(starts[line], end - starts[line]),
              "Line differs from the model", model);
    }
}

// The bytes at the even positions of a line: it shrinks by any count.
std::string EvenBytes(std::string_view line) {
    std::string kept;
    for (std::size_t i = 0; i < line.size(); i += 2) kept += line[i];
    return kept;
}

// What RewriteLines with EvenBytes makes of a text: every line but an empty
// last one, split at CR LF pairs, as EvenBytes keeps it and followed by CR LF.
std::string RewrittenModel(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", start)) {
        out += EvenBytes(std::string_view(text).substr(start, at - start)) + "\r\n";
        start = at + 2;
    }
    if (start < text.size()) out += EvenBytes(std::string_view(text).substr(start)) + "\r\n";
    return out;
}

// Makes the edit on the document and the model and records it in both
// histories.
void Edit(ByteDocument& doc, std::string& model, EditHistory& history, ReferenceHistory& reference,
          std::size_t pos, std::size_t n, const std::string& bytes, bool typing) {
    n = std::min(n, model.size() - pos);
    if (model.size() - n + bytes.size() > kMaxText) return;
    const std::string before = model;
    std::string removed = model.substr(pos, n);
    doc.Erase(pos, n);
    doc.Insert(pos, bytes);
    model.replace(pos, n, bytes);
    history.Record({pos, std::move(removed), bytes}, typing);
    reference.Record(before, model, pos, n, bytes.size(), typing);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    ByteDocument doc;
    std::string model;
    EditHistory history;
    ReferenceHistory reference;
    for (std::size_t round = 0; !in.Empty(); ++round) {
        const std::uint8_t command = in.Byte();
        const bool typing = (command & 8) != 0;
        switch (command % 8) {
            case 0:
            case 1: {
                const std::size_t pos = in.Word() % (model.size() + 1);
                const std::size_t n = typing ? 1 + in.Byte() % 3 : in.Byte() % 16;
                Edit(doc, model, history, reference, pos, 0, in.Bytes(n), typing);
                break;
            }
            case 2: {
                const std::size_t pos = in.Word() % (model.size() + 1);
                const std::string pattern = in.Bytes(1 + in.Byte() % 4);
                std::string bytes;
                for (std::size_t k = 1 + in.Byte() % 64; k > 0; --k) bytes += pattern;
                Edit(doc, model, history, reference, pos, 0, bytes, typing);
                break;
            }
            case 3: {
                const std::size_t pos = in.Word() % (model.size() + 1);
                const std::size_t n = (command & 16) != 0 ? in.Byte() : in.Byte() % 16;
                Edit(doc, model, history, reference, pos, n, "", typing);
                break;
            }
            case 4: {
                const std::size_t pos = in.Word() % (model.size() + 1);
                const std::size_t n = in.Byte() % 16;
                Edit(doc, model, history, reference, pos, n, in.Bytes(in.Byte() % 16), typing);
                break;
            }
            case 5: {
                Check(history.CanUndo() == reference.CanUndo(), "CanUndo differs", model);
                const std::optional<std::size_t> caret = history.Undo(doc);
                Check(caret.has_value() == reference.CanUndo(), "Undo without a step", model);
                if (caret) {
                    std::size_t expected = 0;
                    model = reference.Undo(expected);
                    Check(*caret == expected, "Undo put the caret elsewhere", model);
                }
                break;
            }
            case 6: {
                Check(history.CanRedo() == reference.CanRedo(), "CanRedo differs", model);
                const std::optional<std::size_t> caret = history.Redo(doc);
                Check(caret.has_value() == reference.CanRedo(), "Redo without a step", model);
                if (caret) {
                    std::size_t expected = 0;
                    model = reference.Redo(expected);
                    Check(*caret == expected, "Redo put the caret elsewhere", model);
                }
                break;
            }
            default:
                switch (in.Byte() % 4) {
                    case 0:
                        history.CloseRun();
                        reference.CloseRun();
                        break;
                    case 1:
                        model = in.Bytes(in.Byte());
                        doc.Assign(std::string(model));
                        history.Clear();
                        reference.Clear();
                        break;
                    case 3:
                        if (!doc.Unedited()) break;
                        {
                            // A line a step, or up to three where the text's
                            // breaks are all pairs, so that a step can find them;
                            // said to end each line in its CR LF, or not.
                            std::string given;
                            const bool ended = (command & 16) != 0;
                            doc.RewriteLines([&given, ended](const ByteDocument::RewriteRun& run) {
                                const std::string_view rest(run.text, run.size);
                                given.clear();
                                std::size_t read = 0;
                                for (int lines = 0;
                                     lines < (run.paired ? 3 : 1) && read < rest.size(); ++lines) {
                                    const std::size_t size =
                                        lines == 0
                                            ? run.line
                                            : std::min(rest.find("\r\n", read), rest.size()) - read;
                                    given += EvenBytes(rest.substr(read, size)) + "\r\n";
                                    read = std::min(read + size + 2, rest.size());
                                }
                                return ByteDocument::Rewritten{read, given, false, ended};
                            });
                        }
                        model = RewrittenModel(model);
                        [[fallthrough]];
                    default:
                        history.Clear();
                        reference.Clear();
                }
        }
        CheckDocument(doc, model, round);
        Check(history.CanUndo() == reference.CanUndo(), "CanUndo differs", model);
        Check(history.CanRedo() == reference.CanRedo(), "CanRedo differs", model);
    }
    return 0;
}
