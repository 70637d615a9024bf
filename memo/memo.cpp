/*
 * Ties Qt's events to the two parts that do the work: keys, mouse, input method and drops go to
 * edit_, while painting, scrolling and the caret's blinking go to view_. The line list reads the
 * document directly but changes it through the memo or its editor, which keep the caret and the
 * undo history in step with the text.
 */
#include "memo/memo.h"

#include <QAccessible>

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTimerEvent>

#include "codepage/cp932codec.h"
#include "memo/memoaccessible.h"
#include "platform/error.h"
#include "platform/qt/application.h"
#include "textfile/textfile.h"

namespace velloran {

// ---- line list ----

int TMemoLines::Count() const {
    const ByteDocument& doc = memo_.Document();
    // An empty last line starts at the document's size. For the bytes a CR LF the size is 3 and
    // the second of two lines starts at 3, so the count is 1; with a b after the break it is 2.
    const std::size_t lines = doc.LineCount();
    // An empty last line (an empty text, or one that ends with CR LF) does not count.
    return static_cast<int>(doc.LineStart(lines - 1) == doc.Size() ? lines - 1 : lines);
}

// The bound is the document's own line count, so the empty last line that Count leaves out can
// still be asked for; an index outside gives an empty string.
std::string TMemoLines::operator[](int i) const {
    const ByteDocument& doc = memo_.Document();
    if (i < 0 || static_cast<std::size_t>(i) >= doc.LineCount()) return {};
    return doc.Line(static_cast<std::size_t>(i));
}

void TMemoLines::Clear() { memo_.SetText({}); }

void TMemoLines::Add(std::string_view line) { memo_.edit_.AppendLine(line); }

void TMemoLines::Assign(const std::vector<std::string>& lines) {
    memo_.SetTextOwned(LinesToText(lines));
}

void TMemoLines::LoadFromFile(const std::string& path) {
    // The text is formed in a local before the memo changes, so a throw here leaves the old text
    // in place.
    LoadedText text = LoadTextFile(path, TMemo::kMaxTextBytes);
    memo_.SetTextOwned(std::move(text.bytes), std::move(text.lineStarts));
    memo_.offsetsAhead_.MakeNow();
}

void TMemoLines::SaveToFile(const std::string& path) const {
    const ByteDocument& doc = memo_.Document();
    SaveTextFile(path, [&doc](const auto& write) { doc.ForEachPiece(0, doc.Size(), write); });
}

// ---- memo ----

TMemo::TMemo(QWidget* parent)
    : QAbstractScrollArea(parent),
      view_(*this, doc_, caret_),
      edit_(*this, doc_, caret_, view_, announcer_, [this] { updateMicroFocus(); }) {
    // The members are built in the order the header declares them, doc_ and caret_ before view_
    // and announcer_ before edit_, so the references passed above are to finished objects.
    cp932::LoadTables();
    InstallMemoAccessibility();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    // Text may be dropped on the text; files are TMemoDrop's.
    viewport()->setAcceptDrops(true);
    view_.UpdateScrollBars();
}

// Members are destroyed in reverse order, so the announcer can still take itself off doc_, which
// is declared first.
TMemo::~TMemo() = default;

std::string TMemo::Text() const { return doc_.Text(); }

void TMemo::SetText(std::string_view bytes) {
    if (bytes.size() > kMaxTextBytes) throw Error(std::string(msg::kMemoTooLarge));
    SetTextOwned(std::string(bytes));
}

void TMemo::SetTextOwned(std::string&& bytes) { edit_.SetText(std::move(bytes)); }

// ---- events: to the editor ----

bool TMemo::event(QEvent* e) {
    // Qt asks this before it matches a key to a shortcut. Accepting makes the key arrive as a key
    // press, so a window's shortcut on the same key does not take it from the editor.
    if (e->type() == QEvent::ShortcutOverride && edit_.IsEditingKey(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return QAbstractScrollArea::event(e);
}

void TMemo::keyPressEvent(QKeyEvent* e) {
    bool handled = false;
    // An edit the memo refuses (too large) shows its message; nothing passes to Qt.
    const bool ok = Application::Guard([&] { handled = edit_.HandleKey(e); });
    // If the edit throws, handled is still false, so ok must be tested too; an ignored key goes on
    // to the parent widget.
    if (handled || !ok) {
        e->accept();
    } else {
        e->ignore();
    }
}

void TMemo::inputMethodEvent(QInputMethodEvent* e) { edit_.InputMethod(e); }

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (auto answer = edit_.InputMethodQuery(query)) return *answer;
    return QAbstractScrollArea::inputMethodQuery(query);
}

void TMemo::mousePressEvent(QMouseEvent* e) { edit_.MousePress(e); }

void TMemo::mouseMoveEvent(QMouseEvent* e) { edit_.MouseMove(e); }

void TMemo::mouseReleaseEvent(QMouseEvent* e) { edit_.MouseRelease(e); }

void TMemo::mouseDoubleClickEvent(QMouseEvent* e) { edit_.MouseDoubleClick(e); }

void TMemo::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = CreateContextMenu();
    // popup returns while the menu is still open, so the menu cannot be deleted here and must
    // delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void TMemo::dragEnterEvent(QDragEnterEvent* e) { edit_.DragEnter(e); }

void TMemo::dragMoveEvent(QDragMoveEvent* e) { edit_.DragMove(e); }

void TMemo::dragLeaveEvent(QDragLeaveEvent*) { edit_.DragLeave(); }

void TMemo::dropEvent(QDropEvent* e) { edit_.Drop(e); }

// ---- events: to the view ----

void TMemo::paintEvent(QPaintEvent* e) { view_.Paint(e); }

void TMemo::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    view_.UpdateScrollBars();
}

void TMemo::scrollContentsBy(int, int) {
    // Lines that come into view may be wider than any seen before.
    view_.UpdateScrollBars();
    view_.Repaint();
    // Scrolling moves the caret's box within the viewport, so the input method has to ask for it
    // again.
    updateMicroFocus();
}

void TMemo::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) view_.SetFont(font());
}

void TMemo::timerEvent(QTimerEvent* e) {
    if (!view_.Blink(e->timerId())) QAbstractScrollArea::timerEvent(e);
}

void TMemo::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // Qt tells a screen reader of a focus that moves within the window;
    // when the window gets it back (a dialog closed), the memo tells it.
    if (e->reason() == Qt::ActiveWindowFocusReason && Announcing()) {
        AnnounceFocus(this);
    }
    view_.RestartBlink();
    view_.Repaint();
}

void TMemo::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    view_.StopBlink();
    edit_.FocusOut();
    view_.Repaint();
}

}  // namespace velloran
