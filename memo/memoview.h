// What the memo shows of its document, as QPlainTextEdit shows what its
// control edits: the lines laid out (MemoLine, kept by line number until
// the document changes), the scroll bars over them, the caret's box and its
// blink, an input method's pre-edit text at the caret, the mark where a
// drag would drop, and the painting of the lines in view. The view reads
// the document and the caret; it changes neither.
//
// The view observes the document, so that every change of its bytes (an
// edit, an undo, a redo, a new text) reaches the lines laid out the same
// way: the lines laid out in front of the change stay as they are, those
// behind it are numbered anew, and those it touched are laid out again only
// around the change, from the layouts of its first line's start and of its
// last line's end (a line break made inside a line cuts its layout in two,
// a line break gone joins two layouts into one).
#pragma once

#include <QBasicTimer>
#include <QInputMethodEvent>
#include <QRect>
#include <algorithm>
#include <cstddef>
#include <memory>
#include <unordered_map>

#include "document/bytedoc.h"

class QAbstractScrollArea;
class QFont;
class QPaintEvent;

namespace velloran {

class MemoLine;
class MemoMetrics;

// The caret and the selection's other end, the anchor, as byte positions of
// the document on character boundaries (cellwalk.h); equal when nothing is
// selected.
struct MemoCaret {
    std::size_t pos = 0;
    std::size_t anchor = 0;

    bool HasSelection() const { return pos != anchor; }
    std::size_t SelBegin() const { return std::min(pos, anchor); }
    std::size_t SelEnd() const { return std::max(pos, anchor); }
};

class MemoView : private ByteDocument::Observer {
public:
    // area: the widget whose viewport the view paints and whose scroll bars
    // it sets; its vertical scroll bar counts lines, its horizontal one
    // pixels.
    MemoView(QAbstractScrollArea& area, ByteDocument& doc, const MemoCaret& caret);
    ~MemoView();
    MemoView(const MemoView&) = delete;
    MemoView& operator=(const MemoView&) = delete;

    // Takes a new font: every line is laid out afresh.
    void SetFont(const QFont& font);
    int LineHeight() const;
    // The width of a half-width space, the caret's room at a line's end.
    qreal SpaceWidth() const;

    // Line line of the document, laid out (with the pre-edit text when the
    // caret is in it).
    const MemoLine& LineAt(std::size_t line) const;
    // Whole lines the viewport holds, at least one.
    int VisibleLines() const;
    // The first line in view.
    std::size_t TopLine() const;

    // The character boundary nearest to a point of the viewport.
    std::size_t PosAtPoint(QPoint point) const;
    // The caret's x in its line, inside the pre-edit text while one is shown.
    qreal CaretX() const;
    // The caret's box, in the viewport's coordinates.
    QRect CaretRect() const;
    // Where the viewport stands in the widget.
    QPoint ViewportPos() const;
    // The box of the character at pos, in the viewport's coordinates; one
    // pixel wide at a line's end.
    QRect CharacterRect(std::size_t pos) const;

    // Shows an input method's pre-edit text at the caret (none when text is
    // empty); it is not part of the document.
    void SetPreedit(const QString& text, const QList<QInputMethodEvent::Attribute>& attributes);

    // The document was replaced: nothing laid out is kept, and the view goes
    // back to the text's top left.
    void TextReplaced();
    // The bytes the lines laid out have read from the document, those
    // forgotten since included: what drawing and editing cost in reads.
    std::size_t BytesRead() const;

    // Sets the scroll bars' ranges over the lines and the widest line seen.
    void UpdateScrollBars();
    // Scrolls so that the caret is in view.
    void EnsureCaretVisible();
    // Scrolls by lines (a page up or down), within the text.
    void ScrollLines(long long lines);
    // Paints the viewport again.
    void Repaint();

    // Shows the caret and starts its blink, while the widget has the focus.
    void RestartBlink();
    void StopBlink();
    // Takes the blink's timer event; false for any other timer.
    bool Blink(int timerId);

    // Marks where a drag would drop its text; kNoPos for no mark.
    static constexpr std::size_t kNoPos = static_cast<std::size_t>(-1);
    void SetDropMark(std::size_t pos);

    void Paint(QPaintEvent* e);

private:
    // ByteDocument::Observer: what a change does to the lines laid out.
    void Removing(std::size_t pos, std::size_t n) override;
    void Changed(std::size_t pos, std::size_t removed, std::size_t inserted) override;
    // The lines laid out from line from on, up to line to, are forgotten.
    void ForgetLayouts(std::size_t from = 0, std::size_t to = static_cast<std::size_t>(-1));
    // The lines laid out from line from on are now lines from + by on.
    void Renumber(std::size_t from, std::ptrdiff_t by);

    QAbstractScrollArea& area_;
    ByteDocument& doc_;
    const MemoCaret& caret_;

    std::unique_ptr<MemoMetrics> metrics_;
    // The lines laid out since the document last changed, by line number.
    mutable std::unordered_map<std::size_t, std::unique_ptr<MemoLine>> laidOut_;
    qreal widest_ = 0;           // the widest line seen since the text was replaced
    std::size_t linesRead_ = 0;  // the bytes read by the lines forgotten
    // The document's line count as of its last change.
    std::size_t lineCount_;
    // The document's Removing came, and its Changed not yet.
    bool removing_ = false;

    // The input method's pre-edit text at the caret.
    QString preedit_;
    QList<QInputMethodEvent::Attribute> preeditAttributes_;
    int preeditCursor_ = 0;

    QBasicTimer blink_;
    bool caretShown_ = true;
    std::size_t dropMark_ = kNoPos;
};

}  // namespace velloran
