// The X11 primary selection of the memo, both ways, with another program
// (selectionpeer) at the other end, on a real X server: what the user
// selects, by mouse, keys, double-click or Select All, is what another
// program pastes; a middle click pastes another program's selection at the
// click point, encoded as any text from other programs, and a selection of
// our own with its exact bytes.
#include <QClipboard>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <string>

#include "codepage/cp932codec.h"
#include "memo/memo.h"
#include "tests/support/shownmemo.h"

using velloran::TMemo;

namespace {

using velloran::testutil::Shown;
using velloran::testutil::ShownMemo;

// What another program pastes from the primary selection. Our side answers
// its request from the event loop, which runs while the peer does.
QString PeerPastes() {
    QProcess peer;
    QEventLoop loop;
    QObject::connect(&peer, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    peer.start(QStringLiteral(SELECTIONPEER_PATH), {QStringLiteral("get")});
    loop.exec();
    if (peer.state() != QProcess::NotRunning) {
        peer.kill();
        peer.waitForFinished();
        return QStringLiteral("(the peer did not finish)");
    }
    return QString::fromUtf8(peer.readAllStandardOutput());
}

}  // namespace

class PrimarySelectionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!QGuiApplication::clipboard()->supportsSelection())
            QSKIP("this platform has no primary selection (run on X11: tests/support/onxvfb.sh)");
    }

    // Each way of selecting hands another program the text selected.
    void selectingOffersTheSelection() {
        const std::string text = "ab\x93\xfa\x96\x7b cd\r\nxyz\x1b";
        ShownMemo m(text);
        struct Row {
            const char* how;
            std::function<void()> select;
            std::string selected;
        } rows[] = {
            {"keys",
             [&] {
                 m.memo.SetSelection(1, 1);
                 for (int i = 0; i < 3; ++i)
                     QTest::keyClick(&m.memo, Qt::Key_Right, Qt::ShiftModifier);
             },
             "b\x93\xfa\x96\x7b"},
            {"mouse",
             [&] {
                 const QPoint from = m.At(7);
                 const QPoint to = m.At(12);
                 QTest::mousePress(m.memo.viewport(), Qt::LeftButton, {}, from);
                 QMouseEvent move(QEvent::MouseMove, to, m.memo.viewport()->mapToGlobal(to),
                                  Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
                 QCoreApplication::sendEvent(m.memo.viewport(), &move);
                 QTest::mouseRelease(m.memo.viewport(), Qt::LeftButton, {}, to);
             },
             "cd\r\nx"},
            {"double-click",
             [&] { QTest::mouseDClick(m.memo.viewport(), Qt::LeftButton, {}, m.At(3)); },
             "\x93\xfa\x96\x7b"},
            {"select all", [&] { QTest::keyClick(&m.memo, Qt::Key_A, Qt::ControlModifier); }, text},
        };
        for (const Row& row : rows) {
            row.select();
            QCOMPARE(m.memo.SelText(), row.selected);
            QCOMPARE(PeerPastes(), Shown(row.selected));
        }
    }

    // A selection both on the clipboard and as the primary selection is
    // held once; another program gets the text of either.
    void clipboardAndSelectionShareTheirBytes() {
        const QString bytesType = QString::fromLatin1(TMemo::kBytesMimeType);
        const std::string text = "ab\x93\xfa\x96\x7b cd\r\n\x80\xfd";
        ShownMemo m(text);
        QTest::keyClick(&m.memo, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&m.memo, Qt::Key_C, Qt::ControlModifier);
        QClipboard* clipboard = QGuiApplication::clipboard();
        const QByteArray copied = clipboard->mimeData()->data(bytesType);
        const QByteArray selected = clipboard->mimeData(QClipboard::Selection)->data(bytesType);
        QCOMPARE(copied.toStdString(), text);
        QCOMPARE(selected.constData(), copied.constData());
        QCOMPARE(PeerPastes(), Shown(text));

        QTest::keyClick(&m.memo, Qt::Key_Left, Qt::ShiftModifier);
        const QByteArray shorter = clipboard->mimeData(QClipboard::Selection)->data(bytesType);
        QCOMPARE(shorter.toStdString(), text.substr(0, text.size() - 1));
        QCOMPARE(clipboard->mimeData()->data(bytesType).toStdString(), text);
    }

    // Another program's selection lands where the middle button is pressed,
    // its line breaks as CR LF, what code page 932 cannot hold as "?".
    void middleClickPastesAnotherProgramsText() {
        ShownMemo m("ab\r\ncd");
        QProcess peer;
        peer.start(QStringLiteral(SELECTIONPEER_PATH),
                   {QStringLiteral("set"), QStringLiteral("漢字\nx\u00E9")});
        QVERIFY(peer.waitForReadyRead(10000));
        QCOMPARE(peer.readLine().trimmed(), QByteArray("ready"));

        const QPoint at = m.At(5);  // between "c" and "d"
        m.memo.SetSelection(0, 0);
        QTest::mouseClick(m.memo.viewport(), Qt::MiddleButton, {}, at);
        QCOMPARE(m.memo.Text(), std::string("ab\r\nc\x8a\xbf\x8e\x9a\r\nx?d"));
        QCOMPARE(m.memo.CaretPos(), std::size_t(13));
        peer.kill();
        peer.waitForFinished();
    }

    // From our own program the bytes travel exactly, those that are no
    // character included.
    void middleClickPastesOurOwnBytesExactly() {
        const std::string bytes = "\x80\xfd\x1b$B\x88";
        ShownMemo from("<" + bytes + ">");
        ShownMemo to("[]");
        from.memo.SetSelection(1, 1);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            QTest::keyClick(&from.memo, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(from.memo.SelText(), bytes);
        QTest::mouseClick(to.memo.viewport(), Qt::MiddleButton, {}, to.At(1));
        QCOMPARE(to.memo.Text(), "[" + bytes + "]");
    }
};

QTEST_MAIN(PrimarySelectionTest)
#include "test_primaryselection.moc"
