// A memo of a known size and font, shown on screen, for the memo's tests;
// and the text that the memo shows for bytes.
#pragma once

#include <QFont>
#include <QPoint>
#include <QString>
#include <QtTest>
#include <string>
#include <string_view>

#include "codepage/cp932codec.h"
#include "memo/memo.h"

namespace velloran::testutil {

inline QString Shown(std::string_view bytes) {
    const std::u16string shown = velloran::cp932::DecodeLines(bytes);
    return QString(reinterpret_cast<const QChar*>(shown.data()),
                   static_cast<qsizetype>(shown.size()));
}

// A memo of a known size and font, shown, holding text.
struct ShownMemo {
    TMemo memo;
    explicit ShownMemo(const std::string& text = {}) {
        QFont font(QStringLiteral("IPAMincho"));
        font.setPixelSize(12);
        memo.setFont(font);
        memo.resize(300, 200);
        memo.SetText(text);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
    }
    void Caret(std::size_t pos) { memo.SetSelection(pos, pos); }
    // A point on the left edge of the character at pos, in the viewport.
    QPoint At(std::size_t pos) {
        Caret(pos);
        return memo.CaretRect().center() + QPoint(1, 0);
    }
};

}  // namespace velloran::testutil
