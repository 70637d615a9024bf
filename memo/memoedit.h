// The memo's editing, as QWidgetTextControl edits for QPlainTextEdit: the
// key map and the editing commands, undo and redo, the clipboard, the input
// method, the mouse's selection, the context menu and text dragged onto the
// memo. The editor changes the document and the caret and records every
// edit in the history; the view hears of each change from the document
// itself. The widget hands the editor its events.
#pragma once

#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/bytedoc.h"
#include "document/edithistory.h"
#include "memo/memoaccessible.h"
#include "memo/memoview.h"

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMenu;
class QMimeData;
class QMouseEvent;
class QWidget;

namespace velloran {

class MemoEditor {
public:
    // The largest text, in bytes, that the memo takes.
    static constexpr std::size_t kMaxTextBytes = std::size_t{1} << 30;
    // The MIME type under which copied bytes travel exactly.
    static constexpr const char* kBytesMimeType = "application/x-velloran-cp932";

    // widget: the memo, which screen readers and input methods are told
    // about and which owns the context menu. inputChanged: called whenever
    // what an input method asks about (caret, surrounding text) changed.
    // announcer: tells a screen reader of the caret's moves.
    MemoEditor(QWidget& widget, ByteDocument& doc, MemoCaret& caret, MemoView& view,
               const MemoAnnouncer& announcer, std::function<void()> inputChanged);

    // Replaces the whole text with a fresh history and the caret at the
    // start; throws Error with the memo's size message, keeping the text,
    // when it is larger than kMaxTextBytes.
    void SetText(std::string&& bytes);
    // The same for a text as a text file's reader forms it (LoadedText),
    // with the line starts found while it was formed: its every CR and LF
    // is half of a CR LF pair (ByteDocument::Assign).
    void SetText(std::string&& bytes, std::vector<std::uint32_t>&& lineStarts);
    // Lets rewrite replace the document's text as a whole where it lies (a
    // convert in place, ByteDocument::RewriteLines), then starts afresh as
    // SetText does. rewrite must leave the text within kMaxTextBytes.
    void RewriteText(const std::function<void(ByteDocument&)>& rewrite);
    // Appends line and a line break, with one before it when the text does
    // not end with one; starts a fresh history.
    void AppendLine(std::string_view line);
    // Selects [anchor, caret), both moved onto character boundaries.
    void SetSelection(std::size_t anchor, std::size_t caret);
    std::string SelText() const;

    void CutToClipboard();
    void CopyToClipboard();
    void PasteFromClipboard();
    void ClearSelection();  // deletes the selected bytes
    void SelectAll();
    void Undo();
    void Redo();
    bool CanUndo() const { return history_.CanUndo(); }
    bool CanRedo() const { return history_.CanRedo(); }
    // Undo, Redo, Cut, Copy, Paste, Delete, Select All, enabled as they
    // apply now; owned by the caller.
    QMenu* CreateContextMenu();

    // Whether a key is the memo's, before any shortcut of the window may
    // take it: the editing keys, and text typed without Ctrl or Alt.
    bool IsEditingKey(QKeyEvent* e) const;
    // Handles an editing key; false for a key the memo leaves to others.
    bool HandleKey(QKeyEvent* e);

    void InputMethod(QInputMethodEvent* e);
    // The answer to an input method's query; nothing for a query that the
    // widget's base class answers.
    std::optional<QVariant> InputMethodQuery(Qt::InputMethodQuery query) const;

    void MousePress(QMouseEvent* e);
    void MouseMove(QMouseEvent* e);
    void MouseRelease(QMouseEvent* e);
    void MouseDoubleClick(QMouseEvent* e);
    void FocusOut();

    void DragEnter(QDragEnterEvent* e);
    void DragMove(QDragMoveEvent* e);
    void DragLeave();
    void Drop(QDropEvent* e);

private:
    // How an edit joins the undo history.
    enum class EditKind { kTyping, kCommand };

    // Replaces the document's bytes [pos, pos + length) with bytes, records
    // the edit and puts the caret behind the new bytes. Throws Error with
    // the memo's size message, changing nothing, when the text would grow
    // beyond kMaxTextBytes.
    void Replace(std::size_t pos, std::size_t length, std::string_view bytes, EditKind kind);
    // Replaces the selection (or inserts at the caret) with bytes.
    void InsertBytes(std::string_view bytes, EditKind kind);
    void DeleteCharacter(bool forward, bool word);
    // The text was replaced as a whole: a fresh history, the caret at the
    // start.
    void TextReplaced();
    // The document changed (the view has seen each change as the document
    // told it): show it with the caret where it now stands.
    void DocumentChanged();
    // Moves the caret; with extend the anchor stays, so the selection grows.
    void MoveCaret(std::size_t pos, bool extend, bool keepColumn = false);
    void MoveByLines(long long lines, bool extend);

    // Makes the selection the X11 primary selection, where there is one:
    // called when the user has selected, by mouse, keys or Select All.
    void OfferSelection();
    void PastePrimarySelection(QMouseEvent* e);

    // The bytes a paste of this data inserts, or nothing to paste.
    static std::optional<std::string> BytesOf(const QMimeData* data);
    // The selected bytes as clipboard data, sharing them with what the
    // clipboard or the primary selection holds already where it holds them.
    QMimeData* MimeOfSelection() const;

    QWidget& widget_;
    ByteDocument& doc_;
    MemoCaret& caret_;
    MemoView& view_;
    const MemoAnnouncer& announcer_;
    std::function<void()> inputChanged_;
    EditHistory history_;
    qreal column_ = -1;  // the x that Up and Down keep, or -1 to take the caret's
    bool mouseSelecting_ = false;
};

}  // namespace velloran
