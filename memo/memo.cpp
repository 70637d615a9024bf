#include "memo/memo.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>
#include <cmath>

#include "codepage/cp932codec.h"
#include "document/cellwalk.h"
#include "memo/memoaccessible.h"
#include "memo/memoline.h"
#include "platform/error.h"
#include "platform/qt/application.h"
#include "textfile/atomicfile.h"
#include "textfile/textfile.h"

namespace velloran {

namespace {

// Bytes on either side of the caret that an input method sees of its line.
constexpr std::size_t kSurrounding = 1024;

// Laid-out lines kept at most before the cache starts afresh.
constexpr std::size_t kMaxLaidOut = 512;

constexpr std::size_t kNoPos = static_cast<std::size_t>(-1);

std::u16string_view View(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

QString ToQString(const std::u16string& text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

// Text from another program as memo bytes: every line break it may hold
// ("\r\n", "\r" or "\n") becomes CR LF, the rest is encoded to code page 932
// with '?' for what it cannot hold.
std::string EncodePasted(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return cp932::EncodeLines(View(text));
}

// Whether a key's text is something to insert: no control characters (those
// come with Ctrl and with keys handled on their own, as Enter and Tab).
bool IsTypedText(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0)) return false;
    }
    return true;
}

bool HasCommandModifier(const QKeyEvent* e) {
    return e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

// The caret's movements, by the standard keys that move and that select.
enum class Step {
    kPrevChar,
    kNextChar,
    kPrevWord,
    kNextWord,
    kLineStart,
    kLineEnd,
    kDocStart,
    kDocEnd,
    kPrevLine,
    kNextLine,
    kPrevPage,
    kNextPage,
};
struct Movement {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    Step step;
};
constexpr Movement kMovements[] = {
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Step::kPrevChar},
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Step::kNextChar},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Step::kPrevWord},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Step::kNextWord},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Step::kLineStart},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Step::kLineEnd},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Step::kDocStart},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Step::kDocEnd},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Step::kPrevLine},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Step::kNextLine},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Step::kPrevPage},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Step::kNextPage},
};

// The editing commands by key: the platform's standard keys, and the
// combinations named for both Windows and X11 (Shift+Delete, Ctrl+Insert,
// Shift+Insert, Ctrl+Y and Ctrl+Shift+Z) wherever the platform leaves them out.
enum class Command { kNone, kCopy, kCut, kPaste, kUndo, kRedo, kSelectAll };

Command CommandOf(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const int key = e->key();
    if (e->matches(QKeySequence::Copy) || (key == Qt::Key_Insert && mods == Qt::ControlModifier))
        return Command::kCopy;
    if (e->matches(QKeySequence::Cut) || (key == Qt::Key_Delete && mods == Qt::ShiftModifier))
        return Command::kCut;
    if (e->matches(QKeySequence::Paste) || (key == Qt::Key_Insert && mods == Qt::ShiftModifier))
        return Command::kPaste;
    if (e->matches(QKeySequence::Redo) || (key == Qt::Key_Y && mods == Qt::ControlModifier) ||
        (key == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier)))
        return Command::kRedo;
    if (e->matches(QKeySequence::Undo)) return Command::kUndo;
    if (e->matches(QKeySequence::SelectAll)) return Command::kSelectAll;
    return Command::kNone;
}

bool IsEnter(const QKeyEvent* e) {
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !HasCommandModifier(e);
}

}  // namespace

// ---- line list ----

int TMemoLines::Count() const {
    const ByteDocument& doc = memo_.Document();
    const std::size_t lines = doc.LineCount();
    // An empty last line (an empty text, or one that ends with CR LF) does not count.
    return static_cast<int>(doc.LineStart(lines - 1) == doc.Size() ? lines - 1 : lines);
}

std::string TMemoLines::operator[](int i) const {
    const ByteDocument& doc = memo_.Document();
    if (i < 0 || static_cast<std::size_t>(i) >= doc.LineCount()) return {};
    return doc.Line(static_cast<std::size_t>(i));
}

void TMemoLines::Clear() { memo_.SetText({}); }

void TMemoLines::Add(std::string_view line) { memo_.AppendLine(line); }

void TMemoLines::Assign(const std::vector<std::string>& lines) {
    memo_.SetTextOwned(LinesToText(lines));
}

void TMemoLines::LoadFromFile(const std::string& path) {
    memo_.SetTextOwned(LoadTextFile(path, TMemo::kMaxTextBytes));
}

void TMemoLines::SaveToFile(const std::string& path) const {
    const ByteDocument& doc = memo_.Document();
    AtomicFileWriter file(path);
    doc.ForEachPiece(0, doc.Size(), [&](std::string_view piece) { file.Write(piece); });
    file.Commit();
}

// ---- memo: text ----

TMemo::TMemo(QWidget* parent) : QAbstractScrollArea(parent) {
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
    metrics_ = std::make_unique<MemoMetrics>(font());
    UpdateScrollBars();
}

TMemo::~TMemo() = default;

std::string TMemo::Text() const { return doc_.Text(); }

void TMemo::SetText(std::string_view bytes) {
    if (bytes.size() > kMaxTextBytes) throw Error(std::string(msg::kMemoTooLarge));
    SetTextOwned(std::string(bytes));
}

void TMemo::SetTextOwned(std::string&& bytes) {
    if (bytes.size() > kMaxTextBytes) throw Error(std::string(msg::kMemoTooLarge));
    doc_.Assign(std::move(bytes));
    history_.Clear();
    caret_ = anchor_ = 0;
    column_ = -1;
    widest_ = 0;
    laidOut_.clear();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    DocumentChanged();
}

void TMemo::AppendLine(std::string_view line) {
    // A text that does not end with a line break gets one before the line.
    const std::size_t size = doc_.Size();
    const bool needsBreak = size > 0 && !(size >= 2 && doc_.Bytes(size - 2, 2) == "\r\n");
    const std::size_t extra = line.size() + (needsBreak ? 4 : 2);
    if (doc_.Size() + extra > kMaxTextBytes) throw Error(std::string(msg::kMemoTooLarge));
    std::string bytes;
    bytes.reserve(extra);
    if (needsBreak) bytes += "\r\n";
    bytes.append(line);
    bytes += "\r\n";
    doc_.Insert(doc_.Size(), bytes);
    // A change made through the line list, as a replaced text, starts a fresh history.
    history_.Clear();
    DocumentChanged();
}

void TMemo::SetSelection(std::size_t anchor, std::size_t caret) {
    anchor_ = cells::Snap(doc_, std::min(anchor, doc_.Size()), false);
    MoveCaret(cells::Snap(doc_, std::min(caret, doc_.Size()), false), true);
}

std::string TMemo::SelText() const { return doc_.Bytes(SelBegin(), SelEnd() - SelBegin()); }

// ---- memo: editing ----

void TMemo::Replace(std::size_t pos, std::size_t length, std::string_view bytes, EditKind kind) {
    if (doc_.Size() - length + bytes.size() > kMaxTextBytes) {
        throw Error(std::string(msg::kMemoTooLarge));
    }
    if (length == 0 && bytes.empty()) return;
    EditHistory::Edit edit{pos, doc_.Bytes(pos, length), std::string(bytes)};
    const std::size_t lines = doc_.LineCount();
    const std::size_t line = doc_.LineOf(pos);
    const bool withinLine = pos + length <= doc_.LineEnd(line);
    const bool accessible = QAccessible::isActive();
    const std::size_t at = accessible ? cells::CharacterIndex(doc_, pos) : 0;
    // The insertion first: it is the step that may fail, and then nothing changed.
    doc_.Insert(pos + length, bytes);
    doc_.Erase(pos, length);
    if (accessible && length > 0) {
        QAccessibleTextRemoveEvent removed(this, static_cast<int>(at),
                                           ToQString(cp932::DecodeLines(edit.removed)));
        QAccessible::updateAccessibility(&removed);
    }
    const std::size_t removedLength = edit.removed.size();
    history_.Record(std::move(edit), kind == EditKind::kTyping);
    caret_ = anchor_ = cells::Snap(doc_, pos + bytes.size(), true);
    column_ = -1;
    if (accessible && !bytes.empty()) {
        QAccessibleTextInsertEvent inserted(this, static_cast<int>(at),
                                            ToQString(cp932::DecodeLines(bytes)));
        QAccessible::updateAccessibility(&inserted);
    }
    // An edit inside one line that leaves every line break where it was
    // changes that line alone: the other lines keep their layouts, and that
    // line walks again only around the edit.
    const bool oneLine = withinLine && doc_.LineCount() == lines && preedit_.isEmpty();
    if (oneLine) {
        if (const auto found = laidOut_.find(line); found != laidOut_.end()) {
            found->second->Edit(pos - doc_.LineStart(line), removedLength, bytes);
        }
    }
    DocumentChanged(!oneLine);
}

void TMemo::InsertBytes(std::string_view bytes, EditKind kind) {
    Replace(SelBegin(), SelEnd() - SelBegin(), bytes, kind);
}

void TMemo::DeleteCharacter(bool forward, bool word) {
    if (HasSelection()) return ClearSelection();
    const std::size_t from =
        forward ? caret_ : (word ? cells::PrevWord(doc_, caret_) : cells::Prev(doc_, caret_));
    const std::size_t to =
        forward ? (word ? cells::NextWord(doc_, caret_) : cells::Next(doc_, caret_)) : caret_;
    Replace(from, to - from, {}, EditKind::kTyping);
}

void TMemo::ClearSelection() {
    if (HasSelection()) InsertBytes({}, EditKind::kCommand);
}

void TMemo::SelectAll() {
    anchor_ = 0;
    caret_ = doc_.Size();
    history_.CloseRun();
    viewport()->update();
    updateMicroFocus();
}

void TMemo::Undo() {
    if (const auto pos = history_.Undo(doc_)) {
        caret_ = anchor_ = cells::Snap(doc_, *pos, true);
        DocumentChanged();
    }
}

void TMemo::Redo() {
    if (const auto pos = history_.Redo(doc_)) {
        caret_ = anchor_ = cells::Snap(doc_, *pos, true);
        DocumentChanged();
    }
}

// ---- memo: clipboard ----

QMimeData* TMemo::MimeOf(const std::string& bytes) {
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kBytesMimeType),
                  QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // Other programs get the text as the memo shows it, lines ending in "\n".
    mime->setText(ToQString(cp932::DecodeLines(bytes)));
    return mime;
}

std::optional<std::string> TMemo::BytesOf(const QMimeData* data) {
    if (!data) return std::nullopt;
    const QString bytesType = QString::fromLatin1(kBytesMimeType);
    if (data->hasFormat(bytesType)) return data->data(bytesType).toStdString();
    if (data->hasText()) return EncodePasted(data->text());
    return std::nullopt;
}

void TMemo::CopyToClipboard() {
    if (HasSelection()) QGuiApplication::clipboard()->setMimeData(MimeOf(SelText()));
}

void TMemo::CutToClipboard() {
    if (!HasSelection()) return;
    CopyToClipboard();
    ClearSelection();
}

void TMemo::PasteFromClipboard() {
    if (const auto bytes = BytesOf(QGuiApplication::clipboard()->mimeData())) {
        InsertBytes(*bytes, EditKind::kCommand);
    }
}

// ---- memo: caret ----

void TMemo::MoveCaret(std::size_t pos, bool extend, bool keepColumn) {
    const bool selectionChanged = extend || HasSelection();
    caret_ = pos;
    if (!extend) anchor_ = pos;
    if (!keepColumn) column_ = -1;
    history_.CloseRun();
    UpdateScrollBars();
    EnsureCaretVisible();
    RestartBlink();
    viewport()->update();
    updateMicroFocus();
    if (QAccessible::isActive()) {
        if (selectionChanged) {
            QAccessibleTextSelectionEvent selection(
                this, static_cast<int>(cells::CharacterIndex(doc_, SelBegin())),
                static_cast<int>(cells::CharacterIndex(doc_, SelEnd())));
            QAccessible::updateAccessibility(&selection);
        }
        QAccessibleTextCursorEvent moved(this,
                                         static_cast<int>(cells::CharacterIndex(doc_, caret_)));
        QAccessible::updateAccessibility(&moved);
    }
}

void TMemo::MoveByLines(long long lines, bool extend) {
    const long long last = static_cast<long long>(doc_.LineCount()) - 1;
    const long long line = static_cast<long long>(doc_.LineOf(caret_));
    const long long target = std::clamp(line + lines, 0LL, last);
    if (column_ < 0) column_ = CaretX();
    const std::size_t start = doc_.LineStart(static_cast<std::size_t>(target));
    std::size_t pos = start + LineAt(static_cast<std::size_t>(target)).OffsetAt(column_);
    // A page beyond either end goes to that end.
    if (std::abs(lines) > 1 && line + lines > last) pos = doc_.Size();
    if (std::abs(lines) > 1 && line + lines < 0) pos = 0;
    MoveCaret(pos, extend, true);
}

bool TMemo::HandleEditingKey(QKeyEvent* e) {
    switch (CommandOf(e)) {
        case Command::kCopy:
            CopyToClipboard();
            return true;
        case Command::kCut:
            CutToClipboard();
            return true;
        case Command::kPaste:
            PasteFromClipboard();
            return true;
        case Command::kUndo:
            Undo();
            return true;
        case Command::kRedo:
            Redo();
            return true;
        case Command::kSelectAll:
            SelectAll();
            return true;
        case Command::kNone:
            break;
    }
    for (const Movement& m : kMovements) {
        const bool extend = e->matches(m.select);
        if (!extend && !e->matches(m.move)) continue;
        const std::size_t line = doc_.LineOf(caret_);
        const long long page = VisibleLines();
        switch (m.step) {
            case Step::kPrevChar:
                MoveCaret(HasSelection() && !extend ? SelBegin() : cells::Prev(doc_, caret_),
                          extend);
                break;
            case Step::kNextChar:
                MoveCaret(HasSelection() && !extend ? SelEnd() : cells::Next(doc_, caret_), extend);
                break;
            case Step::kPrevWord:
                MoveCaret(cells::PrevWord(doc_, caret_), extend);
                break;
            case Step::kNextWord:
                MoveCaret(cells::NextWord(doc_, caret_), extend);
                break;
            case Step::kLineStart:
                MoveCaret(doc_.LineStart(line), extend);
                break;
            case Step::kLineEnd:
                MoveCaret(doc_.LineEnd(line), extend);
                break;
            case Step::kDocStart:
                MoveCaret(0, extend);
                break;
            case Step::kDocEnd:
                MoveCaret(doc_.Size(), extend);
                break;
            case Step::kPrevLine:
                MoveByLines(-1, extend);
                break;
            case Step::kNextLine:
                MoveByLines(1, extend);
                break;
            case Step::kPrevPage:
            case Step::kNextPage: {
                // The view moves by a page, and the caret with it.
                const long long lines = m.step == Step::kNextPage ? page : -page;
                QScrollBar* bar = verticalScrollBar();
                bar->setValue(static_cast<int>(
                    std::clamp<long long>(bar->value() + lines, 0, bar->maximum())));
                MoveByLines(lines, extend);
                break;
            }
        }
        return true;
    }
    if (e->matches(QKeySequence::Delete)) {
        DeleteCharacter(true, false);
    } else if (e->matches(QKeySequence::DeleteEndOfWord)) {
        DeleteCharacter(true, true);
    } else if (e->matches(QKeySequence::DeleteStartOfWord)) {
        DeleteCharacter(false, true);
    } else if (e->key() == Qt::Key_Backspace && !HasCommandModifier(e)) {
        DeleteCharacter(false, false);
    } else if (IsEnter(e)) {
        // Enter and Shift+Enter alike start a new line.
        InsertBytes("\r\n", EditKind::kTyping);
    } else if (IsTypedText(e->text()) && !HasCommandModifier(e)) {
        InsertBytes(cp932::Encode(View(e->text())), EditKind::kTyping);
    } else {
        return false;
    }
    return true;
}

// Whether a key is the memo's to handle, before any shortcut of the window
// may take it: the editing keys, and text typed without Ctrl or Alt.
bool TMemo::IsEditingKey(QKeyEvent* e) const {
    if (CommandOf(e) != Command::kNone) return true;
    for (const Movement& m : kMovements) {
        if (e->matches(m.move) || e->matches(m.select)) return true;
    }
    for (auto key :
         {QKeySequence::Delete, QKeySequence::DeleteEndOfWord, QKeySequence::DeleteStartOfWord}) {
        if (e->matches(key)) return true;
    }
    if (HasCommandModifier(e)) return false;
    return e->key() == Qt::Key_Backspace || IsEnter(e) || IsTypedText(e->text());
}

bool TMemo::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride && IsEditingKey(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return QAbstractScrollArea::event(e);
}

void TMemo::keyPressEvent(QKeyEvent* e) {
    bool handled = false;
    // An edit the memo refuses (too large) shows its message; nothing passes to Qt.
    const bool ok = Application::Guard([&] { handled = HandleEditingKey(e); });
    if (handled || !ok) {
        e->accept();
    } else {
        e->ignore();
    }
}

// ---- memo: input method ----

void TMemo::inputMethodEvent(QInputMethodEvent* e) {
    preedit_ = e->preeditString();
    preeditAttributes_ = e->attributes();
    preeditCursor_ = static_cast<int>(preedit_.size());
    for (const QInputMethodEvent::Attribute& a : preeditAttributes_) {
        if (a.type == QInputMethodEvent::Cursor) preeditCursor_ = a.start;
    }
    const QString commit = e->commitString();
    if (!commit.isEmpty() || e->replacementLength() > 0) {
        Application::Guard([&] {
            std::size_t from = SelBegin();
            std::size_t to = SelEnd();
            if (!HasSelection() && (e->replacementStart() != 0 || e->replacementLength() > 0)) {
                // The replaced range counts characters from the caret.
                for (int i = e->replacementStart(); i < 0; ++i) from = cells::Prev(doc_, from);
                for (int i = 0; i < e->replacementStart(); ++i) from = cells::Next(doc_, from);
                to = from;
                for (int i = 0; i < e->replacementLength(); ++i) to = cells::Next(doc_, to);
            }
            Replace(from, to - from, cp932::Encode(View(commit)), EditKind::kTyping);
        });
    }
    // The pre-edit text is shown in its line's layout.
    laidOut_.clear();
    UpdateScrollBars();
    EnsureCaretVisible();
    viewport()->update();
    updateMicroFocus();
    e->accept();
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The input method sees the caret's line, or the part of a long line
    // around the caret.
    const auto surrounding = [this] {
        const std::size_t line = doc_.LineOf(caret_);
        const std::size_t start = doc_.LineStart(line);
        const std::size_t end = doc_.LineEnd(line);
        const std::size_t from =
            caret_ - start > kSurrounding ? cells::Snap(doc_, caret_ - kSurrounding, true) : start;
        const std::size_t to =
            end - caret_ > kSurrounding ? cells::Snap(doc_, caret_ + kSurrounding, false) : end;
        return std::pair{from, to};
    };
    const auto cellsBetween = [this](std::size_t from, std::size_t to) {
        return static_cast<int>(cp932::Decode(doc_.Bytes(from, to - from)).size());
    };
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImHints:
            return static_cast<int>(Qt::ImhMultiLine);
        case Qt::ImFont:
            return font();
        case Qt::ImCursorRectangle:
        case Qt::ImAnchorRectangle:
            return QRectF(CaretRect().translated(viewport()->pos()));
        case Qt::ImSurroundingText: {
            const auto [from, to] = surrounding();
            return ToQString(cp932::Decode(doc_.Bytes(from, to - from)));
        }
        case Qt::ImCursorPosition: {
            const auto [from, to] = surrounding();
            return cellsBetween(from, caret_);
        }
        case Qt::ImAnchorPosition: {
            const auto [from, to] = surrounding();
            return cellsBetween(from, std::clamp(anchor_, from, to));
        }
        case Qt::ImCurrentSelection:
            return SelEnd() - SelBegin() > kSurrounding * 64
                       ? QString()
                       : ToQString(cp932::DecodeLines(SelText()));
        case Qt::ImTextBeforeCursor: {
            const auto [from, to] = surrounding();
            return ToQString(cp932::Decode(doc_.Bytes(from, caret_ - from)));
        }
        case Qt::ImTextAfterCursor: {
            const auto [from, to] = surrounding();
            return ToQString(cp932::Decode(doc_.Bytes(caret_, to - caret_)));
        }
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- memo: mouse, menu, drops ----

std::size_t TMemo::PosAtPoint(QPoint point) const {
    const int height = metrics_->LineHeight();
    const long long row =
        static_cast<long long>(std::floor(static_cast<double>(point.y()) / height));
    const long long last = static_cast<long long>(doc_.LineCount()) - 1;
    const auto line =
        static_cast<std::size_t>(std::clamp(static_cast<long long>(TopLine()) + row, 0LL, last));
    const qreal x = point.x() + horizontalScrollBar()->value();
    return doc_.LineStart(line) + LineAt(line).OffsetAt(x);
}

void TMemo::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    MoveCaret(PosAtPoint(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
    mouseSelecting_ = true;
}

void TMemo::mouseMoveEvent(QMouseEvent* e) {
    // The view follows the pointer past its edges, as it follows the caret.
    if (mouseSelecting_ && (e->buttons() & Qt::LeftButton)) {
        MoveCaret(PosAtPoint(e->position().toPoint()), true);
    }
}

void TMemo::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    mouseSelecting_ = false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (HasSelection() && clipboard->supportsSelection()) {
        clipboard->setMimeData(MimeOf(SelText()), QClipboard::Selection);
    }
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const cells::Range word = cells::WordAt(doc_, PosAtPoint(e->position().toPoint()));
    anchor_ = word.begin;
    MoveCaret(word.end, true);
}

QMenu* TMemo::CreateContextMenu() {
    auto* menu = new QMenu(this);
    // Qt's own text widgets' labels, so that Qt's translations name them.
    const bool shortcuts = QGuiApplication::styleHints()->showShortcutsInContextMenus();
    const auto add = [&](const char* label, QKeySequence::StandardKey key, bool enabled,
                         void (TMemo::*command)()) {
        QString text = QCoreApplication::translate("QWidgetTextControl", label);
        if (shortcuts && key != QKeySequence::UnknownKey) {
            text += QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
        }
        QAction* action = menu->addAction(text);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this,
                [this, command] { Application::Guard([&] { (this->*command)(); }); });
    };
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    const bool canPaste = clipboard && (clipboard->hasFormat(QString::fromLatin1(kBytesMimeType)) ||
                                        clipboard->hasText());
    add("&Undo", QKeySequence::Undo, CanUndo(), &TMemo::Undo);
    add("&Redo", QKeySequence::Redo, CanRedo(), &TMemo::Redo);
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, HasSelection(), &TMemo::CutToClipboard);
    add("&Copy", QKeySequence::Copy, HasSelection(), &TMemo::CopyToClipboard);
    add("&Paste", QKeySequence::Paste, canPaste, &TMemo::PasteFromClipboard);
    add("Delete", QKeySequence::UnknownKey, HasSelection(), &TMemo::ClearSelection);
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, SelEnd() - SelBegin() < doc_.Size(),
        &TMemo::SelectAll);
    return menu;
}

void TMemo::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = CreateContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

namespace {

// Whether a drag carries text the memo can take.
bool HasText(const QMimeData* data) {
    return data->hasFormat(QString::fromLatin1(TMemo::kBytesMimeType)) || data->hasText();
}

}  // namespace

void TMemo::dragEnterEvent(QDragEnterEvent* e) {
    HasText(e->mimeData()) ? e->acceptProposedAction() : e->ignore();
}

void TMemo::dragMoveEvent(QDragMoveEvent* e) {
    if (!HasText(e->mimeData())) return e->ignore();
    e->acceptProposedAction();
    dropCaret_ = PosAtPoint(e->position().toPoint());
    viewport()->update();
}

void TMemo::dragLeaveEvent(QDragLeaveEvent*) {
    dropCaret_ = kNoPos;
    viewport()->update();
}

void TMemo::dropEvent(QDropEvent* e) {
    dropCaret_ = kNoPos;
    const std::size_t at = PosAtPoint(e->position().toPoint());
    Application::Guard([&] {
        if (const auto bytes = BytesOf(e->mimeData())) {
            e->acceptProposedAction();
            caret_ = anchor_ = at;
            InsertBytes(*bytes, EditKind::kCommand);
        }
    });
    viewport()->update();
}

// ---- memo: view ----

const MemoLine& TMemo::LineAt(std::size_t line) const {
    if (const auto found = laidOut_.find(line); found != laidOut_.end()) return *found->second;
    auto laid = std::make_unique<MemoLine>(doc_.Line(line), *metrics_);
    if (!preedit_.isEmpty() && line == doc_.LineOf(caret_)) {
        QList<QTextLayout::FormatRange> formats;
        for (const QInputMethodEvent::Attribute& a : preeditAttributes_) {
            if (a.type != QInputMethodEvent::TextFormat) continue;
            QTextLayout::FormatRange range;
            range.start = a.start;
            range.length = a.length;
            range.format = a.value.value<QTextFormat>().toCharFormat();
            formats.append(range);
        }
        laid->SetPreedit(caret_ - doc_.LineStart(line), preedit_, formats);
    }
    return *laidOut_.emplace(line, std::move(laid)).first->second;
}

int TMemo::VisibleLines() const {
    return std::max(1, viewport()->height() / metrics_->LineHeight());
}

std::size_t TMemo::TopLine() const {
    return static_cast<std::size_t>(verticalScrollBar()->value());
}

qreal TMemo::CaretX() const {
    const std::size_t line = doc_.LineOf(caret_);
    const MemoLine& laid = LineAt(line);
    if (!preedit_.isEmpty()) return laid.PreeditX(preeditCursor_);
    return laid.XAt(caret_ - doc_.LineStart(line));
}

QRect TMemo::CaretRect() const {
    const int height = metrics_->LineHeight();
    const long long row =
        static_cast<long long>(doc_.LineOf(caret_)) - static_cast<long long>(TopLine());
    const int x = static_cast<int>(std::floor(CaretX())) - horizontalScrollBar()->value();
    return QRect(x, static_cast<int>(row * height), 1, height);
}

void TMemo::DocumentChanged(bool relayout) {
    if (relayout) laidOut_.clear();
    UpdateScrollBars();
    EnsureCaretVisible();
    RestartBlink();
    viewport()->update();
    updateMicroFocus();
}

void TMemo::UpdateScrollBars() {
    if (laidOut_.size() > kMaxLaidOut) laidOut_.clear();
    const int visible = VisibleLines();
    QScrollBar* vertical = verticalScrollBar();
    const auto lines = static_cast<long long>(doc_.LineCount());
    vertical->setRange(0, static_cast<int>(std::max(0LL, lines - visible)));
    vertical->setPageStep(visible);
    vertical->setSingleStep(1);

    // The horizontal range covers the widest line seen: those in view and
    // the caret's, never all of a text of millions of lines.
    const std::size_t top = TopLine();
    for (std::size_t line = top; line < doc_.LineCount() && line <= top + visible; ++line) {
        widest_ = std::max(widest_, LineAt(line).Width());
    }
    widest_ = std::max(widest_, LineAt(doc_.LineOf(caret_)).Width());
    QScrollBar* horizontal = horizontalScrollBar();
    const int room = viewport()->width();
    const qreal caretRoom = metrics_->Advance(u' ');
    horizontal->setRange(0, std::max(0, static_cast<int>(std::ceil(widest_ + caretRoom)) - room));
    horizontal->setPageStep(std::max(1, room));
    horizontal->setSingleStep(std::max(1, static_cast<int>(std::lround(2 * caretRoom))));
}

void TMemo::EnsureCaretVisible() {
    const std::size_t line = doc_.LineOf(caret_);
    const std::size_t top = TopLine();
    const auto visible = static_cast<std::size_t>(VisibleLines());
    QScrollBar* vertical = verticalScrollBar();
    if (line < top) {
        vertical->setValue(static_cast<int>(line));
    } else if (line >= top + visible) {
        vertical->setValue(static_cast<int>(line - visible + 1));
    }
    // Horizontally the view jumps by a quarter of its width, so that typing
    // at its edge does not scroll at every key.
    QScrollBar* horizontal = horizontalScrollBar();
    const qreal x = CaretX();
    const int room = viewport()->width();
    const int left = horizontal->value();
    const qreal margin = metrics_->Advance(u' ');
    if (x < left) {
        horizontal->setValue(static_cast<int>(std::floor(std::max<qreal>(0, x - room / 4))));
    } else if (x + margin > left + room) {
        horizontal->setValue(static_cast<int>(std::ceil(x + margin - room + room / 4)));
    }
}

void TMemo::RestartBlink() {
    caretShown_ = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0) {
        blink_.start(flash / 2, this);
    } else {
        blink_.stop();
    }
}

void TMemo::timerEvent(QTimerEvent* e) {
    if (e->timerId() != blink_.timerId()) return QAbstractScrollArea::timerEvent(e);
    caretShown_ = !caretShown_;
    viewport()->update(CaretRect());
}

void TMemo::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    RestartBlink();
    viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    blink_.stop();
    mouseSelecting_ = false;
    viewport()->update();
}

void TMemo::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    UpdateScrollBars();
}

void TMemo::scrollContentsBy(int, int) {
    // Lines that come into view may be wider than any seen before.
    UpdateScrollBars();
    viewport()->update();
    updateMicroFocus();
}

void TMemo::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        metrics_ = std::make_unique<MemoMetrics>(font());
        laidOut_.clear();
        widest_ = 0;
        UpdateScrollBars();
        viewport()->update();
    }
}

void TMemo::paintEvent(QPaintEvent* e) {
    if (laidOut_.size() > kMaxLaidOut) laidOut_.clear();
    QPainter painter(viewport());
    const QRect clip = e->rect();
    const int height = metrics_->LineHeight();
    const std::size_t top = TopLine();
    const qreal left = horizontalScrollBar()->value();
    const qreal right = left + viewport()->width();
    const std::size_t selBegin = SelBegin();
    const std::size_t selEnd = SelEnd();
    const QPalette& colors = palette();
    const std::size_t first = top + static_cast<std::size_t>(std::max(0, clip.top() / height));
    for (std::size_t line = first; line < doc_.LineCount(); ++line) {
        const long long y = static_cast<long long>(line - top) * height;
        if (y > clip.bottom()) break;
        const std::size_t start = doc_.LineStart(line);
        const std::size_t end = doc_.LineEnd(line);
        MemoSelection selection;
        if (selBegin < selEnd) {
            selection.from = std::clamp(selBegin, start, end) - start;
            selection.to = std::clamp(selEnd, start, end) - start;
            selection.lineBreak = selBegin <= end && selEnd > end && end < doc_.Size();
        }
        LineAt(line).Draw(painter, QPointF(-left, static_cast<qreal>(y)), left, right, selection,
                          colors);
    }
    if (hasFocus() && caretShown_) painter.fillRect(CaretRect(), colors.text());
    if (dropCaret_ != kNoPos) {
        const std::size_t line = doc_.LineOf(dropCaret_);
        const qreal x = LineAt(line).XAt(dropCaret_ - doc_.LineStart(line)) - left;
        const long long row = static_cast<long long>(line) - static_cast<long long>(top);
        painter.fillRect(QRectF(x, static_cast<qreal>(row * height), 1, height), colors.text());
    }
}

}  // namespace velloran
