// The memo as a screen reader sees it: an editable text whose characters
// are the cells of the display codec, one per line break between lines
// (charoffsets.h), with the caret, the selection and the lines around them;
// and what the memo tells a screen reader of its changes.
//
// Every cell stays one character offset, so that offsets go with the caret's
// steps. The text of a range, a word or a line is the cells as they are
// shown; the character alone, which a screen reader reads out as the caret
// steps onto it, is read by what it stands for: a byte that is no character
// by its hex digits ("byte 8 0"), a control picture by its control's name
// ("escape").
#pragma once

#include <QAccessibleWidget>
#include <cstddef>
#include <functional>
#include <string>

#include "document/bytedoc.h"
#include "document/charoffsets.h"

namespace velloran {

class TMemo;
struct MemoCaret;

// Registers, once, the factory that gives every memo this interface.
void InstallMemoAccessibility();

// Whether the memo tells of its changes: when Qt's accessibility bridge is
// on, or a listener is set.
bool Announcing();
// Sends what the memo tells to listener instead of Qt's bridge, or again to
// the bridge with an empty one. Qt hands its update handler nothing while
// no bridge is active, as under the offscreen platform: tests and
// benchmarks listen here.
void SetAnnouncementListener(std::function<void(QAccessibleEvent*)> listener);

// Tells that widget has the focus.
void AnnounceFocus(QWidget* widget);

// What a screen reader says for the character a cell shows.
QString ReadingOf(char16_t shown);

// Tells a screen reader of each change of a memo's document as it happens,
// as QPlainTextEdit tells of its document's: the text removed and the text
// inserted, at their character offsets (a text replaced as a whole as the
// old text removed and the new one inserted). A text of more than
// kLongestAnnounced characters travels as its first kLongestAnnounced.
class MemoAnnouncer : public ByteDocument::Observer {
public:
    static constexpr std::size_t kLongestAnnounced = 64 * 1024;

    // Observes doc, after offsets (which it reads), for as long as it lives.
    MemoAnnouncer(QWidget& memo, ByteDocument& doc, const cells::CharacterOffsets& offsets);
    ~MemoAnnouncer();
    MemoAnnouncer(const MemoAnnouncer&) = delete;
    MemoAnnouncer& operator=(const MemoAnnouncer&) = delete;

    void Removing(std::size_t pos, std::size_t n) override;
    void Changed(std::size_t pos, std::size_t removed, std::size_t inserted) override;

    // The caret moved (and the selection changed, with selection).
    void CaretMoved(const MemoCaret& caret, bool selection) const;

private:
    QString Shown(std::size_t pos, std::size_t n) const;

    QWidget& memo_;
    ByteDocument& doc_;
    const cells::CharacterOffsets& offsets_;
    int removedAt_ = 0;
    QString removed_;
};

class MemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit MemoAccessible(TMemo* memo);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    // QAccessibleTextInterface, in character offsets.
    void selection(int index, int* start, int* end) const override;
    int selectionCount() const override;
    void addSelection(int start, int end) override;
    void removeSelection(int index) override;
    void setSelection(int index, int start, int end) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int start, int end) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                             int* end) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                            int* end) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                         int* end) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int start, int end) override;
    QString attributes(int offset, int* start, int* end) const override;

    // A line longer than this many characters is read in pieces of it.
    static constexpr int kLongestLine = 4096;

private:
    struct Span {
        int start = 0;
        int end = 0;
    };
    TMemo* Memo() const;
    std::size_t Position(int offset) const;
    int Offset(std::size_t position) const;
    // The unit of the given kind that holds the character at offset.
    Span UnitAt(int offset, QAccessible::TextBoundaryType boundary) const;
    // The line's characters without its line break, or of a long line the
    // piece that holds offset.
    Span LineSpan(std::size_t line, int offset) const;
    // The unit after the one at offset.
    Span UnitAfter(int offset, QAccessible::TextBoundaryType boundary) const;
    // The text of span, and span in start and end; a character alone by
    // its reading.
    QString Answer(Span span, QAccessible::TextBoundaryType boundary, int* start, int* end) const;
};

}  // namespace velloran
