// The memo as a screen reader sees it: an editable text whose characters
// are the cells of the display codec, one per line break between lines
// (cellwalk.h), with the caret, the selection and the lines around them.
#pragma once

#include <QAccessibleWidget>

namespace velloran {

class TMemo;

// Registers, once, the factory that gives every memo this interface.
void InstallMemoAccessibility();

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
    // The line's characters without its line break.
    Span LineSpan(std::size_t line) const;
    QString Answer(Span span, int* start, int* end) const;
};

}  // namespace velloran
