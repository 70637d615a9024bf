// A real input method composing Japanese into the memo: IBus with the Mozc
// engine, on a private X server, keys typed through the X server
// (xdotool). Run by inputmethod.sh, which starts the input method; the
// pre-edit is shown at the caret and is not part of the text, the input
// method is told the caret's place (where it puts its candidates), and the
// committed text is written in code page 932.
#include <QInputMethod>
#include <QProcess>
#include <QtTest>
#include <string>

#include "memo/memo.h"

using velloran::TMemo;

namespace {

// Sends keys through the X server, as a keyboard would, and lets the memo
// and the input method answer them.
void Keys(const QStringList& args) {
    QVERIFY2(QProcess::execute(QStringLiteral("xdotool"), args) == 0, "xdotool failed");
    QTest::qWait(300);
}

}  // namespace

class InputMethodTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (qEnvironmentVariable("QT_IM_MODULE") != QLatin1String("ibus"))
            QSKIP("no input method here: run through tests/memo/inputmethod.sh");
    }

    void composesJapaneseAtTheCaret() {
        TMemo memo;
        QFont font(QStringLiteral("IPAMincho"));
        font.setPixelSize(12);
        memo.setFont(font);
        memo.setGeometry(40, 40, 300, 200);
        memo.SetText("ab\r\ncd");
        memo.show();
        memo.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&memo));
        memo.setFocus();
        memo.SetSelection(1, 1);
        const QRect caretBefore = memo.CaretRect();

        // "nihon": the reading, shown at the caret but not yet text.
        Keys({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"),
              QStringLiteral("nihon")});
        QTRY_VERIFY(memo.CaretRect().x() > caretBefore.x() + 20);
        QCOMPARE(memo.Text(), std::string("ab\r\ncd"));
        QCOMPARE(memo.CaretRect().top(), caretBefore.top());
        // The input method places its candidates by this box: the caret's,
        // in the window's coordinates.
        const QRectF told = QGuiApplication::inputMethod()->cursorRectangle();
        QCOMPARE(told.toRect(), memo.CaretRect().translated(memo.viewport()->pos()));

        // Space converts, Return commits: kanji in code page 932 at the caret.
        Keys({QStringLiteral("key"), QStringLiteral("space")});
        Keys({QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_COMPARE(memo.Text(), std::string("a\x93\xfa\x96\x7b"
                                              "b\r\ncd"));
        QCOMPARE(memo.CaretPos(), std::size_t(5));
    }
};

QTEST_MAIN(InputMethodTest)
#include "test_inputmethod.moc"
