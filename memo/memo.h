// The memo: a plain-text editor whose document is a byte string, in code
// page 932 or not, and its line list.
//
// The document is a ByteDocument; lines are separated by CR LF pairs only
// (any other CR or LF belongs to its line and shows as its control
// picture). The widget draws only the lines in view, decoded through the
// code page 932 display codec (memoline.h); it never wraps. What the user
// types or pastes from other programs is encoded to code page 932 (what it
// cannot hold becomes '?'); copy and paste within the memo, or between two
// of our programs, carries the exact bytes.
//
// The widget is cut as QPlainTextEdit is: it holds the document and the
// caret, and hands its events to the editor (memoedit.h: keys, editing,
// clipboard, input method, mouse, drops) and its painting and scrolling to
// the view (memoview.h: layouts, scroll bars, caret, painting).
#pragma once

#include <QAbstractScrollArea>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "document/bytedoc.h"
#include "document/charoffsets.h"
#include "memo/memoaccessible.h"
#include "memo/memoedit.h"
#include "memo/memoview.h"
#include "memo/offsetsahead.h"

class QMenu;

namespace velloran {

class TMemo;

// The memo's line list.
class TMemoLines {
public:
    explicit TMemoLines(TMemo& memo) : memo_(memo) {}

    // Number of lines; a final empty line after a trailing line break does
    // not count.
    int Count() const;
    // Line i (from 0) as bytes, without its line break, whole however long.
    std::string operator[](int i) const;
    // Empties the memo.
    void Clear();
    // Appends line followed by a line break.
    void Add(std::string_view line);
    // Replaces all lines: the memo's text becomes each line followed by CR LF.
    void Assign(const std::vector<std::string>& lines);
    // Loads the memo from a text file; throws velloran::Error, leaving the
    // memo as it was.
    void LoadFromFile(const std::string& path);
    // Writes the memo's text to a file, replacing it only once every byte is
    // written; throws velloran::Error, leaving an existing file as it was.
    void SaveToFile(const std::string& path) const;

private:
    TMemo& memo_;
};

class TMemo : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TMemo(QWidget* parent = nullptr);
    ~TMemo() override;

    // The largest text, in bytes, that the memo takes. Larger texts are
    // refused with the memo's size message. The document's positions are 32
    // bits wide; a gibibyte leaves room for an edit history and the copies a
    // convert makes on a machine of a few gigabytes.
    static constexpr std::size_t kMaxTextBytes = MemoEditor::kMaxTextBytes;

    // The MIME type under which copied bytes travel exactly.
    static constexpr const char* kBytesMimeType = MemoEditor::kBytesMimeType;

    // The text as bytes: the lines joined by CR LF.
    std::string Text() const;
    // Replaces the whole text; throws velloran::Error when the text is larger
    // than the memo takes, and then keeps its previous text. Starts a fresh
    // undo history, with the caret at the start.
    void SetText(std::string_view bytes);
    // The same, taking the bytes over without copying them.
    void SetTextOwned(std::string&& bytes);
    // The same for a text as a text file's reader forms it (LoadedText),
    // with the line starts found while it was formed: its every CR and LF
    // is half of a CR LF pair (ByteDocument::Assign).
    void SetTextOwned(std::string&& bytes, std::vector<std::uint32_t>&& lineStarts) {
        edit_.SetText(std::move(bytes), std::move(lineStarts));
    }
    // Lets rewrite replace the document's text as a whole where it lies (a
    // convert in place, ByteDocument::RewriteLines); then starts afresh as
    // SetText does. rewrite must leave the text within kMaxTextBytes.
    void RewriteDocument(const std::function<void(ByteDocument&)>& rewrite) {
        edit_.RewriteText(rewrite);
    }
    const ByteDocument& Document() const { return doc_; }
    // The document's character offsets as a screen reader counts them.
    const cells::CharacterOffsets& CharacterOffsets() const { return offsets_; }

    TMemoLines& Lines() { return lines_; }
    const TMemoLines& Lines() const { return lines_; }

    // The selection and the caret, as byte positions of the document. The
    // caret stands on character boundaries (cellwalk.h); the anchor is the
    // selection's other end, equal to the caret when nothing is selected.
    std::size_t CaretPos() const { return caret_.pos; }
    std::size_t AnchorPos() const { return caret_.anchor; }
    // Selects [anchor, caret), both moved onto character boundaries.
    void SetSelection(std::size_t anchor, std::size_t caret) { edit_.SetSelection(anchor, caret); }
    // The selected bytes.
    std::string SelText() const { return edit_.SelText(); }
    // The caret's box, in the viewport's coordinates.
    QRect CaretRect() const { return view_.CaretRect(); }
    // What the memo shows: its lines laid out, and where they stand.
    const MemoView& View() const { return view_; }

    // The editing commands of the keys and the context menu.
    void CutToClipboard() { edit_.CutToClipboard(); }
    void CopyToClipboard() { edit_.CopyToClipboard(); }
    void PasteFromClipboard() { edit_.PasteFromClipboard(); }
    void ClearSelection() { edit_.ClearSelection(); }  // deletes the selected bytes
    void SelectAll() { edit_.SelectAll(); }
    void Undo() { edit_.Undo(); }
    void Redo() { edit_.Redo(); }
    bool CanUndo() const { return edit_.CanUndo(); }
    bool CanRedo() const { return edit_.CanRedo(); }

    // The context menu: Undo, Redo, Cut, Copy, Paste, Delete, Select All,
    // enabled as they apply now. The caller owns it.
    QMenu* CreateContextMenu() { return edit_.CreateContextMenu(); }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    friend class MemoAccessible;
    friend class TMemoLines;

    // The document and the caret, which the view shows and the editor
    // changes.
    ByteDocument doc_;
    // The screen reader's offsets, what it is told of changes, and the
    // making of the offsets' marks ahead of it: they observe the document,
    // in this order.
    cells::CharacterOffsets offsets_{doc_};
    MemoAnnouncer announcer_{*this, doc_, offsets_};
    OffsetsAhead offsetsAhead_{doc_, offsets_};
    MemoCaret caret_;
    MemoView view_;
    MemoEditor edit_;
    TMemoLines lines_{*this};
};

}  // namespace velloran
