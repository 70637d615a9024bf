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
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QInputMethodEvent>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/bytedoc.h"
#include "document/edithistory.h"

class QMenu;
class QMimeData;

namespace velloran {

class TMemo;
class MemoLine;
class MemoMetrics;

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
    static constexpr std::size_t kMaxTextBytes = std::size_t{1} << 30;

    // The MIME type under which copied bytes travel exactly.
    static constexpr const char* kBytesMimeType = "application/x-velloran-cp932";

    // The text as bytes: the lines joined by CR LF.
    std::string Text() const;
    // Replaces the whole text; throws velloran::Error when the text is larger
    // than the memo takes, and then keeps its previous text. Starts a fresh
    // undo history, with the caret at the start.
    void SetText(std::string_view bytes);
    // The same, taking the bytes over without copying them.
    void SetTextOwned(std::string&& bytes);
    const ByteDocument& Document() const { return doc_; }

    TMemoLines& Lines() { return lines_; }
    const TMemoLines& Lines() const { return lines_; }

    // The selection and the caret, as byte positions of the document. The
    // caret stands on character boundaries (cellwalk.h); the anchor is the
    // selection's other end, equal to the caret when nothing is selected.
    std::size_t CaretPos() const { return caret_; }
    std::size_t AnchorPos() const { return anchor_; }
    // Selects [anchor, caret), both moved onto character boundaries.
    void SetSelection(std::size_t anchor, std::size_t caret);
    // The selected bytes.
    std::string SelText() const;
    // The caret's box, in the viewport's coordinates.
    QRect CaretRect() const;

    // The editing commands of the keys and the context menu.
    void CutToClipboard();
    void CopyToClipboard();
    void PasteFromClipboard();
    void ClearSelection();  // deletes the selected bytes
    void SelectAll();
    void Undo();
    void Redo();
    bool CanUndo() const { return history_.CanUndo(); }
    bool CanRedo() const { return history_.CanRedo(); }

    // The context menu: Undo, Redo, Cut, Copy, Paste, Delete, Select All,
    // enabled as they apply now. The caller owns it.
    QMenu* CreateContextMenu();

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

    // How an edit joins the undo history.
    enum class EditKind { kTyping, kCommand };

    // Replaces the document's bytes [pos, pos + length) with bytes, records
    // the edit and puts the caret behind the new bytes. Throws Error with
    // the memo's size message, changing nothing, when the text would grow
    // beyond kMaxTextBytes.
    void Replace(std::size_t pos, std::size_t length, std::string_view bytes, EditKind kind);
    // Replaces the selection (or inserts at the caret) with bytes.
    void InsertBytes(std::string_view bytes, EditKind kind);
    // Appends line and a line break, with one before it when the text does
    // not end with one; starts a fresh history.
    void AppendLine(std::string_view line);
    // The document changed: show it, after forgetting what was laid out
    // unless the caller has brought that up to date.
    void DocumentChanged(bool relayout = true);
    // Moves the caret; with extend the anchor stays, so the selection grows.
    void MoveCaret(std::size_t pos, bool extend, bool keepColumn = false);
    bool HasSelection() const { return caret_ != anchor_; }
    std::size_t SelBegin() const { return std::min(caret_, anchor_); }
    std::size_t SelEnd() const { return std::max(caret_, anchor_); }

    bool HandleEditingKey(QKeyEvent* e);
    bool IsEditingKey(QKeyEvent* e) const;
    void DeleteCharacter(bool forward, bool word);
    void MoveByLines(long long lines, bool extend);

    // The bytes a paste of this data inserts, or nothing to paste.
    static std::optional<std::string> BytesOf(const QMimeData* data);
    static QMimeData* MimeOf(const std::string& bytes);

    // View.
    const MemoLine& LineAt(std::size_t line) const;
    int VisibleLines() const;
    std::size_t TopLine() const;
    std::size_t PosAtPoint(QPoint viewportPoint) const;
    qreal CaretX() const;
    void UpdateScrollBars();
    void EnsureCaretVisible();
    void RestartBlink();

    ByteDocument doc_;
    EditHistory history_;
    TMemoLines lines_{*this};
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    qreal column_ = -1;  // the x that Up and Down keep, or -1 to take the caret's

    // The input method's pre-edit text at the caret, not part of the text.
    QString preedit_;
    QList<QInputMethodEvent::Attribute> preeditAttributes_;
    int preeditCursor_ = 0;

    std::unique_ptr<MemoMetrics> metrics_;
    // The lines laid out since the document last changed, by line number.
    mutable std::unordered_map<std::size_t, std::unique_ptr<MemoLine>> laidOut_;
    qreal widest_ = 0;  // the widest line seen since the text was replaced

    QBasicTimer blink_;
    bool caretShown_ = true;
    bool mouseSelecting_ = false;
    std::size_t dropCaret_ = static_cast<std::size_t>(-1);  // where a drag would drop
};

}  // namespace velloran
