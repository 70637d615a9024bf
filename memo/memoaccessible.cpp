/*
 * Answers a screen reader's questions about the memo and tells it of changes. Qt makes a
 * MemoAccessible through the factory installed here; it keeps no text, but turns Qt's character
 * offsets into byte positions of the document and back at each call. MemoAnnouncer observes the
 * document: Removing notes the text while it is still there, and Changed then reports the removal
 * and the insertion. Its events go through Announce, to the listener if one is set and otherwise
 * to Qt.
 */
#include "memo/memoaccessible.h"

#include <algorithm>
#include <array>
#include <climits>

#include "codepage/cp932codec.h"
#include "document/cellwalk.h"
#include "memo/memo.h"

namespace velloran {

namespace {

// A character offset as Qt's interface carries it, in an int: a document
// of more characters than an int holds (it may hold up to 4 GiB) shows a
// screen reader its first INT_MAX of them, and no offset wraps negative.
int QtOffset(std::size_t offset) {
    // The smaller value is taken before the cast: an offset of 3,000,000,000 becomes
    // 2,147,483,647, not a negative int.
    return static_cast<int>(std::min<std::size_t>(offset, INT_MAX));
}

// Returned by reference, so that SetAnnouncementListener can assign to the one stored listener; an
// empty function means none is set.
std::function<void(QAccessibleEvent*)>& Listener() {
    static std::function<void(QAccessibleEvent*)> listener;
    return listener;
}

// The listener takes the place of Qt's own delivery. The events announced here live on their
// callers' stacks, so a listener must not keep the pointer after it returns.
void Announce(QAccessibleEvent* event) {
    if (Listener()) {
        Listener()(event);
    } else {
        QAccessible::updateAccessibility(event);
    }
}

// The names of the C0 controls, as Unicode names them.
constexpr std::array<const char*, 32> kControlNames = {
    "null",
    "start of heading",
    "start of text",
    "end of text",
    "end of transmission",
    "enquiry",
    "acknowledge",
    "bell",
    "backspace",
    "character tabulation",
    "line feed",
    "line tabulation",
    "form feed",
    "carriage return",
    "shift out",
    "shift in",
    "data link escape",
    "device control one",
    "device control two",
    "device control three",
    "device control four",
    "negative acknowledge",
    "synchronous idle",
    "end of transmission block",
    "cancel",
    "end of medium",
    "substitute",
    "escape",
    "information separator four",
    "information separator three",
    "information separator two",
    "information separator one",
};

QAccessibleInterface* MemoFactory(const QString& className, QObject* object) {
    // A null answer means the object is not ours and lets Qt go on looking for another interface.
    if (className != QLatin1String(TMemo::staticMetaObject.className())) return nullptr;
    auto* memo = qobject_cast<TMemo*>(object);
    return memo ? new MemoAccessible(memo) : nullptr;
}

}  // namespace

void InstallMemoAccessibility() {
    // Each memo's constructor calls this; the initializer of a local static runs once, so the
    // factory is installed by the first call alone.
    static const bool installed = [] {
        QAccessible::installFactory(MemoFactory);
        return true;
    }();
    (void)installed;
}

// Checked before offsets are counted and text is decoded, so that edits do not pay for
// announcements nobody hears. A listener counts even while Qt's accessibility is inactive.
bool Announcing() { return Listener() || QAccessible::isActive(); }

void SetAnnouncementListener(std::function<void(QAccessibleEvent*)> listener) {
    Listener() = std::move(listener);
}

void AnnounceFocus(QWidget* widget) {
    QAccessibleEvent focus(widget, QAccessible::Focus);
    Announce(&focus);
}

QString ReadingOf(char16_t shown) {
    switch (cp932::KindOf(shown)) {
        case cp932::CellKind::kByte: {
            // Digits apart, so that they are read one by one: "byte 8 0".
            const QString hex =
                QStringLiteral("%1").arg(cp932::EscapedByte(shown), 2, 16, QLatin1Char('0')).toUpper();
            return QStringLiteral("byte %1 %2").arg(hex.at(0)).arg(hex.at(1));
        }
        case cp932::CellKind::kControl:
            // Delete is tested first because the table holds just the 32 names from 0x00 to 0x1F.
            // For those the difference is the control's code: ESC, 0x1B, picks entry 27, "escape".
            if (shown == cp932::kDeletePicture) return QStringLiteral("delete");
            return QString::fromLatin1(kControlNames[shown - cp932::kControlPictureBase]);
        case cp932::CellKind::kTab:
        case cp932::CellKind::kCharacter:
            break;
    }
    return QString(QChar(shown));
}

MemoAnnouncer::MemoAnnouncer(QWidget& memo, ByteDocument& doc,
                             const cells::CharacterOffsets& offsets)
    : memo_(memo), doc_(doc), offsets_(offsets) {
    doc_.AddObserver(this);
}

MemoAnnouncer::~MemoAnnouncer() { doc_.RemoveObserver(this); }

QString MemoAnnouncer::Shown(std::size_t pos, std::size_t n) const {
    // Two bytes at most per character: the bytes of kLongestAnnounced
    // characters and a few more, cut to that many.
    const std::size_t take = std::min(n, 2 * kLongestAnnounced + 2);
    QString text = QString::fromStdU16String(cp932::DecodeLines(doc_.Bytes(pos, take)));
    if (static_cast<std::size_t>(text.size()) > kLongestAnnounced) {
        text.truncate(static_cast<qsizetype>(kLongestAnnounced));
    }
    return text;
}

void MemoAnnouncer::Removing(std::size_t pos, std::size_t n) {
    // Cleared even when nobody listens, so that Changed cannot report text left from an earlier
    // edit.
    removed_.clear();
    if (!Announcing()) return;
    // Offset and text are both taken now, since the bytes are gone by the time Changed runs.
    removedAt_ = QtOffset(offsets_.OffsetOf(pos));
    removed_ = Shown(pos, n);
}

void MemoAnnouncer::Changed(std::size_t pos, std::size_t, std::size_t inserted) {
    if (!Announcing()) return;
    // A replacement is told as two events at the same place, the removal first; a plain insertion
    // leaves removed_ empty and sends just the second.
    if (!removed_.isEmpty()) {
        QAccessibleTextRemoveEvent removed(&memo_, removedAt_, removed_);
        Announce(&removed);
        removed_.clear();
    }
    if (inserted > 0) {
        QAccessibleTextInsertEvent added(&memo_, QtOffset(offsets_.OffsetOf(pos)),
                                         Shown(pos, inserted));
        Announce(&added);
    }
}

// The cursor event is sent in either case; selection adds an event for the selected range before
// it.
void MemoAnnouncer::CaretMoved(const MemoCaret& caret, bool selection) const {
    if (!Announcing()) return;
    if (selection) {
        QAccessibleTextSelectionEvent selected(
            &memo_, QtOffset(offsets_.OffsetOf(caret.SelBegin())),
            QtOffset(offsets_.OffsetOf(caret.SelEnd())));
        Announce(&selected);
    }
    QAccessibleTextCursorEvent moved(&memo_, QtOffset(offsets_.OffsetOf(caret.pos)));
    Announce(&moved);
}

MemoAccessible::MemoAccessible(TMemo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {
    // A bridge asks about the memo: its questions will follow.
    memo->offsetsAhead_.Start();
}

TMemo* MemoAccessible::Memo() const { return static_cast<TMemo*>(widget()); }

void* MemoAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The cast matters: the text interface is a second base with its own address in the object,
    // and the void pointer must carry that address.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State MemoAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = true;
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    return s;
}

QString MemoAccessible::text(QAccessible::Text kind) const {
    // The value is the whole text, decoded anew at each request, as far as an int offset reaches.
    if (kind == QAccessible::Value) return text(0, characterCount());
    return QAccessibleWidget::text(kind);
}

std::size_t MemoAccessible::Position(int offset) const {
    // A negative offset counts as 0, since the cast would otherwise turn it into a huge unsigned
    // number.
    return Memo()->offsets_.PositionOf(static_cast<std::size_t>(std::max(0, offset)));
}

int MemoAccessible::Offset(std::size_t position) const {
    return QtOffset(Memo()->offsets_.OffsetOf(position));
}

void MemoAccessible::selection(int index, int* start, int* end) const {
    *start = *end = 0;
    // The memo has one selection, index 0; for another index, or with nothing selected, both ends
    // stay 0.
    if (index != 0 || !Memo()->caret_.HasSelection()) return;
    *start = Offset(Memo()->caret_.SelBegin());
    *end = Offset(Memo()->caret_.SelEnd());
}

int MemoAccessible::selectionCount() const { return Memo()->caret_.HasSelection() ? 1 : 0; }

// With room for a single selection, adding one replaces the current one.
void MemoAccessible::addSelection(int start, int end) { setSelection(0, start, end); }

void MemoAccessible::removeSelection(int index) {
    // Both ends go to the caret, so the selection vanishes and the caret stays where it is.
    if (index == 0) Memo()->SetSelection(Memo()->caret_.pos, Memo()->caret_.pos);
}

void MemoAccessible::setSelection(int index, int start, int end) {
    // The end becomes the caret and the start the anchor, so a start after the end selects
    // backwards.
    if (index == 0) Memo()->SetSelection(Position(start), Position(end));
}

int MemoAccessible::cursorPosition() const { return Offset(Memo()->caret_.pos); }

void MemoAccessible::setCursorPosition(int position) {
    const std::size_t pos = Position(position);
    Memo()->SetSelection(pos, pos);
}

QString MemoAccessible::text(int start, int end) const {
    const std::size_t from = Position(start);
    // An end before the start gives an empty text; without the max the unsigned length would wrap
    // to a huge number.
    const std::size_t to = std::max(from, Position(end));
    return QString::fromStdU16String(cp932::DecodeLines(Memo()->doc_.Bytes(from, to - from)));
}

int MemoAccessible::characterCount() const {
    return QtOffset(Memo()->offsets_.Count());
}

MemoAccessible::Span MemoAccessible::LineSpan(std::size_t line, int offset) const {
    const ByteDocument& doc = Memo()->doc_;
    const int start = Offset(doc.LineStart(line));
    const int end = Offset(doc.LineEnd(line));
    if (end - start <= kLongestLine) return {start, end};
    // The integer division finds the piece of a long line that holds offset. Were kLongestLine
    // 1000, a line from 50 to 2550 asked at 1200 would give 1150 / 1000 * 1000 = 1000, so the
    // piece runs from 1050 to 2050; the last piece ends with the line.
    const int piece = start + (offset - start) / kLongestLine * kLongestLine;
    return {piece, std::min(end, piece + kLongestLine)};
}

MemoAccessible::Span MemoAccessible::UnitAt(int offset,
                                            QAccessible::TextBoundaryType boundary) const {
    const ByteDocument& doc = Memo()->doc_;
    const int count = characterCount();
    // The count itself is allowed, as the place after the last character; there a character's span
    // is empty.
    offset = std::clamp(offset, 0, count);
    switch (boundary) {
        case QAccessible::CharBoundary:
            return {offset, std::min(offset + 1, count)};
        case QAccessible::WordBoundary: {
            const cells::Range word = cells::WordAt(doc, Position(offset));
            return {Offset(word.begin), Offset(word.end)};
        }
        case QAccessible::SentenceBoundary:
        case QAccessible::ParagraphBoundary:
        case QAccessible::LineBoundary:
            // Sentences and paragraphs are answered as lines, and a long line in pieces.
            return LineSpan(doc.LineOf(Position(offset)), offset);
        case QAccessible::NoBoundary:
            break;
    }
    return {0, count};
}

MemoAccessible::Span MemoAccessible::UnitAfter(int offset,
                                               QAccessible::TextBoundaryType boundary) const {
    const Span at = UnitAt(offset, boundary);
    const int count = characterCount();
    if (at.end >= count) return {};
    // A line's span leaves out its line break, which the next line follows.
    const bool line = boundary == QAccessible::LineBoundary ||
                      boundary == QAccessible::ParagraphBoundary ||
                      boundary == QAccessible::SentenceBoundary;
    const ByteDocument& doc = Memo()->doc_;
    const std::size_t pos = Position(at.end);
    // In ab CR LF cd the break is one character: the line at 0 spans 0 to 2, which is its end, so
    // the next is sought at 3 and spans 3 to 5. Between two pieces of a long line there is no
    // break to step over.
    const bool atBreak = line && pos == doc.LineEnd(doc.LineOf(pos));
    return UnitAt(at.end + (atBreak ? 1 : 0), boundary);
}

QString MemoAccessible::Answer(Span span, QAccessible::TextBoundaryType boundary, int* start,
                               int* end) const {
    *start = span.start;
    *end = span.end;
    // The bounds are stored before this return, so the caller gets them even with an empty answer.
    if (span.start >= span.end) return {};
    const QString shown = text(span.start, span.end);
    // A single character is spelled out by ReadingOf; longer units keep the characters as the memo
    // shows them.
    if (boundary == QAccessible::CharBoundary && shown.size() == 1) {
        return ReadingOf(shown.at(0).unicode());
    }
    return shown;
}

QString MemoAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                                     int* end) const {
    return Answer(UnitAt(offset, boundary), boundary, start, end);
}

QString MemoAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary,
                                         int* start, int* end) const {
    const Span at = UnitAt(offset, boundary);
    // One before the start lies in the previous unit. For lines it is the break, which belongs to
    // the line before it: in ab CR LF cd, offset 3 leads to 2 and so to the span 0 to 2.
    return Answer(at.start > 0 ? UnitAt(at.start - 1, boundary) : Span{}, boundary, start, end);
}

QString MemoAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundary,
                                        int* start, int* end) const {
    return Answer(UnitAfter(offset, boundary), boundary, start, end);
}

QRect MemoAccessible::characterRect(int offset) const {
    const QRect box = Memo()->View().CharacterRect(Position(offset));
    // The view answers in viewport coordinates and Qt wants the screen's; the shift leaves the
    // size as it is.
    return QRect(Memo()->viewport()->mapToGlobal(box.topLeft()), box.size());
}

int MemoAccessible::offsetAtPoint(const QPoint& point) const {
    TMemo* memo = Memo();
    const QPoint local = memo->viewport()->mapFromGlobal(point);
    // Without this test a point outside the text area would be given to the view as if it were on
    // the text.
    if (!memo->viewport()->rect().contains(local)) return -1;
    return Offset(memo->View().PosAtPoint(local));
}

void MemoAccessible::scrollToSubstring(int start, int) {
    // The caret is moved to the start of the substring, which also drops any selection.
    const std::size_t pos = Position(start);
    Memo()->SetSelection(pos, pos);
}

QString MemoAccessible::attributes(int offset, int* start, int* end) const {
    *start = *end = offset;
    return {};
}

}  // namespace velloran
