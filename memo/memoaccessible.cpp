/*
 * Presents the memo's text, caret and selection to assistive tools through Qt's accessibility
 * interfaces. Qt speaks in character offsets while the document uses byte positions, so requests
 * pass through Position on the way in and results through Offset on the way out. The queries for
 * text around an offset first find a span of offsets and then decode it. Nothing is cached here:
 * each answer is worked out from the memo's current document and caret.
 */
#include "memo/memoaccessible.h"

#include <algorithm>

#include "codepage/cp932codec.h"
#include "document/cellwalk.h"
#include "memo/memo.h"

namespace velloran {

namespace {

QAccessibleInterface* MemoFactory(const QString& className, QObject* object) {
    // Qt asks its factories about the object's class and then its base classes; null leaves the
    // name to another factory.
    if (className != QLatin1String(TMemo::staticMetaObject.className())) return nullptr;
    auto* memo = qobject_cast<TMemo*>(object);
    return memo ? new MemoAccessible(memo) : nullptr;
}

}  // namespace

void InstallMemoAccessibility() {
    // Each memo's constructor calls this, but a local static is initialised once, so the factory
    // is installed a single time.
    static const bool installed = [] {
        QAccessible::installFactory(MemoFactory);
        return true;
    }();
    (void)installed;
}

MemoAccessible::MemoAccessible(TMemo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

// The constructor takes nothing but a TMemo, so the cast back from the widget holds.
TMemo* MemoAccessible::Memo() const { return static_cast<TMemo*>(widget()); }

void* MemoAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The cast matters: the text interface is a second base class, and a plain this turned into
    // void* could point at the wrong subobject.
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
    if (kind == QAccessible::Value) return text(0, characterCount());
    return QAccessibleWidget::text(kind);
}

std::size_t MemoAccessible::Position(int offset) const {
    // A negative offset is raised to 0 before the cast, which would otherwise turn -1 into a huge
    // position.
    return cells::PositionOfCharacter(Memo()->doc_, static_cast<std::size_t>(std::max(0, offset)));
}

int MemoAccessible::Offset(std::size_t position) const {
    return static_cast<int>(cells::CharacterIndex(Memo()->doc_, position));
}

void MemoAccessible::selection(int index, int* start, int* end) const {
    *start = *end = 0;
    // There is at most one selection, so any index but 0 reports the empty range set above.
    if (index != 0 || !Memo()->caret_.HasSelection()) return;
    *start = Offset(Memo()->caret_.SelBegin());
    *end = Offset(Memo()->caret_.SelEnd());
}

int MemoAccessible::selectionCount() const { return Memo()->caret_.HasSelection() ? 1 : 0; }

// With room for one selection only, adding one replaces the current one.
void MemoAccessible::addSelection(int start, int end) { setSelection(0, start, end); }

void MemoAccessible::removeSelection(int index) {
    // Collapses the selection onto the caret, which stays where it is.
    if (index == 0) Memo()->SetSelection(Memo()->caret_.pos, Memo()->caret_.pos);
}

void MemoAccessible::setSelection(int index, int start, int end) {
    // start becomes the anchor and end the caret.
    if (index == 0) Memo()->SetSelection(Position(start), Position(end));
}

int MemoAccessible::cursorPosition() const { return Offset(Memo()->caret_.pos); }

void MemoAccessible::setCursorPosition(int position) {
    const std::size_t pos = Position(position);
    Memo()->SetSelection(pos, pos);
}

QString MemoAccessible::text(int start, int end) const {
    const std::size_t from = Position(start);
    // An end before the start gives an empty range; without the max, to - from would wrap around,
    // as both are unsigned.
    const std::size_t to = std::max(from, Position(end));
    const std::u16string shown = cp932::DecodeLines(Memo()->doc_.Bytes(from, to - from));
    // QChar and char16_t are both one UTF-16 unit; QString copies them, so the local buffer may
    // go.
    return QString(reinterpret_cast<const QChar*>(shown.data()),
                   static_cast<qsizetype>(shown.size()));
}

int MemoAccessible::characterCount() const {
    return static_cast<int>(cells::CharacterCount(Memo()->doc_));
}

// The end is the start plus the length of the decoded line, which relies on offsets counting
// UTF-16 units. A line at offset 10 with the bytes 82 A0 41 decodes to two units, so its span is
// 10 to 12, though it has three bytes.
MemoAccessible::Span MemoAccessible::LineSpan(std::size_t line) const {
    const ByteDocument& doc = Memo()->doc_;
    const int start = Offset(doc.LineStart(line));
    const std::size_t end = doc.LineEnd(line);
    return {
        start,
        start +
            static_cast<int>(
                cp932::Decode(doc.Bytes(doc.LineStart(line), end - doc.LineStart(line))).size())};
}

MemoAccessible::Span MemoAccessible::UnitAt(int offset,
                                            QAccessible::TextBoundaryType boundary) const {
    const ByteDocument& doc = Memo()->doc_;
    const int count = characterCount();
    // The offset just past the text is allowed: with a count of 5, offset 5 gives the empty
    // character span 5 to 5, and offset 4 gives 4 to 5.
    offset = std::clamp(offset, 0, count);
    switch (boundary) {
        case QAccessible::CharBoundary:
            return {offset, std::min(offset + 1, count)};
        case QAccessible::WordBoundary: {
            const cells::Range word = cells::WordAt(doc, Position(offset));
            return {Offset(word.begin), Offset(word.end)};
        }
        // The memo never wraps, so a line stands for a paragraph too, and sentences are not told
        // apart from it.
        case QAccessible::SentenceBoundary:
        case QAccessible::ParagraphBoundary:
        case QAccessible::LineBoundary:
            return LineSpan(doc.LineOf(Position(offset)));
        case QAccessible::NoBoundary:
            break;
    }
    // Without a boundary the unit is the whole text, which leaves nothing before or after it.
    return {0, count};
}

QString MemoAccessible::Answer(Span span, int* start, int* end) const {
    *start = span.start;
    *end = span.end;
    // start and end are set even when the span is empty and there is no text to decode.
    return span.start < span.end ? text(span.start, span.end) : QString();
}

QString MemoAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                                     int* end) const {
    return Answer(UnitAt(offset, boundary), start, end);
}

QString MemoAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary,
                                         int* start, int* end) const {
    const ByteDocument& doc = Memo()->doc_;
    if (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary ||
        boundary == QAccessible::SentenceBoundary) {
        // Lines are stepped by number, so the break between two of them needs no reckoning in
        // offsets.
        const std::size_t line = doc.LineOf(Position(offset));
        return Answer(line > 0 ? LineSpan(line - 1) : Span{}, start, end);
    }
    const Span at = UnitAt(offset, boundary);
    // For characters, offset 3 has the span 3 to 4, so the unit at offset 2 is the answer; at the
    // start of the text the span is empty.
    return Answer(at.start > 0 ? UnitAt(at.start - 1, boundary) : Span{}, start, end);
}

QString MemoAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundary,
                                        int* start, int* end) const {
    const ByteDocument& doc = Memo()->doc_;
    if (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary ||
        boundary == QAccessible::SentenceBoundary) {
        const std::size_t line = doc.LineOf(Position(offset));
        return Answer(line + 1 < doc.LineCount() ? LineSpan(line + 1) : Span{}, start, end);
    }
    const Span at = UnitAt(offset, boundary);
    // The unit's end is the first offset of the next one, unless the text ends there.
    return Answer(at.end < characterCount() ? UnitAt(at.end, boundary) : Span{}, start, end);
}

QRect MemoAccessible::characterRect(int offset) const {
    const QRect box = Memo()->View().CharacterRect(Position(offset));
    // Only the corner is mapped to the screen, since the size is the same in both coordinate
    // systems.
    return QRect(Memo()->viewport()->mapToGlobal(box.topLeft()), box.size());
}

int MemoAccessible::offsetAtPoint(const QPoint& point) const {
    TMemo* memo = Memo();
    const QPoint local = memo->viewport()->mapFromGlobal(point);
    // A point outside the viewport has no character, which Qt expects as -1.
    if (!memo->viewport()->rect().contains(local)) return -1;
    return Offset(memo->View().PosAtPoint(local));
}

void MemoAccessible::scrollToSubstring(int start, int) {
    const std::size_t pos = Position(start);
    // Works by moving the caret to start, so a selection collapses there; the end offset plays no
    // part.
    Memo()->SetSelection(pos, pos);
}

QString MemoAccessible::attributes(int offset, int* start, int* end) const {
    *start = *end = offset;
    return {};
}

}  // namespace velloran
