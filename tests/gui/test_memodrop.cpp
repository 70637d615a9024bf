// The memo's line list and lossless text, and drops of files on the memo.
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>
#include <QtTest>
#include <stdexcept>

#include "OrvanCtrls.h"
#include "cp932codec.h"
#include "error.h"
#include "guitest.h"

namespace {

// What a handler was given, kept for checking once the drop is over. calls shows whether one drop
// raised the event more than once.
struct Drop {
    int calls = 0;
    QObject* sender = nullptr;
    int x = 0, y = 0;
    bool inClient = false;
    std::vector<std::string> namesSeen;
};

// The caller owns the result. The plain text beside the URLs is bait: a memo that treated the file
// drag as text would insert it, and the checks on Text() would fail.
QMimeData* FileMime(const std::vector<std::string>& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const auto& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    mime->setUrls(urls);
    mime->setText(QStringLiteral("file:///would/be/inserted"));
    return mime;
}

// Sends the events of a drag that ends with a drop on target at point.
bool DropOn(QWidget* target, QPoint point, const std::vector<std::string>& paths) {
    // The events hold only a pointer to the data, so it has to outlive both of them.
    std::unique_ptr<QMimeData> mime(FileMime(paths));
    QDragEnterEvent enter(point, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // A refused enter ends the drag, so no drop is sent and the caller sees false.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(point), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// The memo's text as it shows it, lines separated by "\n".
QString Shown(const velloran::TMemo& memo) {
    const std::u16string shown = velloran::cp932::DecodeLines(memo.Text());
    // QChar and char16_t are both 16 bits wide, which the cast relies on. QString copies the
    // units, so shown may go out of scope, and the explicit length keeps any zero unit inside the
    // text.
    return QString(reinterpret_cast<const QChar*>(shown.data()), static_cast<qsizetype>(shown.size()));
}

}  // namespace

// Qt Test runs each private slot as a test, and each builds its own memo, so no test depends on
// another's text.
class MemoDropTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this first, then runs lineListFollowsTheCountRule once for each row.
    void lineListFollowsTheCountRule_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("empty") << QByteArray() << QList<QByteArray>();
        // A final CR LF ends the last line and does not open another: "A\r\nB\r\n" and "A\r\nB"
        // both count two. Hence the empty text has no line while a lone CR LF has one empty line.
        QTest::newRow("A CR LF B CR LF") << QByteArray("A\r\nB\r\n") << QList<QByteArray>{"A", "B"};
        QTest::newRow("A CR LF B") << QByteArray("A\r\nB") << QList<QByteArray>{"A", "B"};
        QTest::newRow("lone CR LF") << QByteArray("\r\n") << QList<QByteArray>{""};
        QTest::newRow("A CR LF CR LF") << QByteArray("A\r\n\r\n") << QList<QByteArray>{"A", ""};
        QTest::newRow("CR and LF inside a line") << QByteArray("a\rb\nc\r\nd")
                                                 << QList<QByteArray>{"a\rb\nc", "d"};
        // The lone lead byte 0x81 stands right before the break and must not swallow its CR, or
        // the two lines would become one.
        QTest::newRow("invalid bytes") << QByteArray("\x80\xa0\xfd\x81\r\n\xed\x40")
                                       << QList<QByteArray>{"\x80\xa0\xfd\x81", "\xed\x40"};
    }
    void lineListFollowsTheCountRule() {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, lines);
        velloran::TMemo memo;
        memo.SetText(text.toStdString());
        QCOMPARE(memo.Text(), text.toStdString());
        QCOMPARE(memo.Lines().Count(), lines.size());
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(memo.Lines()[i], lines[i].toStdString());
    }

    void lineListEditing() {
        velloran::TMemo memo;
        memo.Lines().Add("a");
        memo.Lines().Add("\x88\x9f");
        // Add ends the line it writes with CR LF, so the next Add can append directly.
        QCOMPARE(memo.Text(), std::string("a\r\n\x88\x9f\r\n"));
        memo.SetText("x");  // no final break: Add starts a new line
        memo.Lines().Add("y");
        QCOMPARE(memo.Text(), std::string("x\r\ny\r\n"));
        memo.Lines().Assign({"1", "", "3"});
        QCOMPARE(memo.Text(), std::string("1\r\n\r\n3\r\n"));
        QCOMPARE(memo.Lines().Count(), 3);
        memo.Lines().Clear();
        // Cleared means no lines at all, not one empty line.
        QCOMPARE(memo.Lines().Count(), 0);
        QVERIFY(memo.Text().empty());
    }

    void longLinesComeBackWhole() {
        velloran::TMemo memo;
        std::string line;
        // The literal is in two parts because a, b and c are hex digits and would otherwise be
        // read into the \x9f escape. The line comes to 10000 times 5, or 50000 bytes.
        for (int i = 0; i < 10000; ++i) line += "\x88\x9f" "abc";
        memo.Lines().Assign({line, "short"});
        QCOMPARE(memo.Lines()[0], line);
        QCOMPARE(memo.Lines()[1], std::string("short"));
    }

    void tooLargeTextIsRefusedAndTheOldTextKept() {
        velloran::TMemo memo;
        memo.SetText("old");
        try {
            // One byte above the limit is the smallest size that must be refused.
            memo.SetText(std::string(velloran::TMemo::kMaxTextBytes + 1, 'a'));
            QFAIL("no error");
        } catch (const velloran::Error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("文字列の大きさが ﾒﾓ の制限を越えました"));
        }
        QCOMPARE(memo.Text(), std::string("old"));
    }

    // What the user types, pastes or composes and code page 932 cannot hold
    // becomes '?' at once, so the memo shows what a save will write.
    void unrepresentableInputBecomesQuestionMark() {
        velloran::TMemo memo;
        memo.show();
        // Key code 0 names no key, so the memo has only the event's text to go by.
        QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("日本"));
        QCoreApplication::sendEvent(&memo, &typed);
        // This character takes two UTF-16 units but must give a single '?'. The second '?' in the
        // expected text comes from the Korean syllable committed below.
        QKeyEvent emoji(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\xF0\x9F\x98\x80"));
        QCoreApplication::sendEvent(&memo, &emoji);
        QInputMethodEvent ime;
        ime.setCommitString(QStringLiteral("한字"));
        QCoreApplication::sendEvent(&memo, &ime);
        QGuiApplication::clipboard()->setText(QStringLiteral("€x\u301C"));  // wave dash
        memo.PasteFromClipboard();
        // The wave dash shows as the full-width tilde that its bytes 0x81 0x60 load as.
        QCOMPARE(Shown(memo), QStringLiteral("日本??字?x\uFF5E"));
        QCOMPARE(memo.Text(), std::string("\x93\xfa\x96\x7b??\x8e\x9a?x\x81\x60"));

        // Shift+Enter starts a new line like Enter, never a separator inside a line.
        QTest::keyClick(&memo, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(&memo, QStringLiteral("z"));
        QCOMPARE(memo.Lines().Count(), 2);
        QCOMPARE(memo.Lines()[1], std::string("z"));
    }

    void dropListsEveryNameAndRaisesOnce() {
        TMemoDrop memo;
        memo.resize(300, 200);
        memo.SetAccept(true);
        memo.SetText("text");
        Drop seen;
        memo.OnDropFiles = [&](QObject* sender, int x, int y, bool inClient) {
            ++seen.calls;
            seen.sender = sender;
            seen.x = x;
            seen.y = y;
            seen.inClient = inClient;
            // Copied inside the handler, which proves that DroppedFiles is already filled when the
            // event is raised.
            seen.namesSeen = memo.DroppedFiles;
        };
        // The names are out of alphabetical order on purpose: they must arrive in the order
        // dropped, with the folder listed like the files.
        QVERIFY(DropOn(memo.viewport(), {30, 40}, {"/tmp/b.txt", "/tmp/a.txt", "/tmp/folder"}));
        QCOMPARE(seen.calls, 1);
        QCOMPARE(seen.sender, static_cast<QObject*>(&memo));
        QCOMPARE(seen.x, 30);
        QCOMPARE(seen.y, 40);
        QVERIFY(seen.inClient);
        const std::vector<std::string> names{"/tmp/b.txt", "/tmp/a.txt", "/tmp/folder"};
        QCOMPARE(seen.namesSeen, names);
        QCOMPARE(memo.Text(), std::string("text"));  // no URL inserted

        QVERIFY(DropOn(memo.viewport(), {1, 1}, {"/tmp/c.txt"}));
        QCOMPARE(seen.calls, 2);
        // A new drop replaces the list of the one before.
        QCOMPARE(memo.DroppedFiles, std::vector<std::string>{"/tmp/c.txt"});
    }

    // A drop on a scroll bar reaches the memo outside its viewport.
    void dropOnScrollBarIsNotInClient() {
        TMemoDrop memo;
        memo.resize(300, 200);
        memo.SetAccept(true);
        // Showing the memo lays out its scroll bar, whose position is needed below.
        memo.show();
        Drop seen;
        memo.OnDropFiles = [&](QObject*, int x, int y, bool inClient) {
            ++seen.calls;
            seen.x = x;
            seen.y = y;
            seen.inClient = inClient;
        };
        QScrollBar* bar = memo.verticalScrollBar();
        // The drop goes to the memo itself, so the point has to be in the memo's coordinates.
        const QPoint onBar = bar->mapTo(&memo, bar->rect().center());
        QVERIFY(!memo.viewport()->geometry().contains(onBar));
        QVERIFY(DropOn(&memo, onBar, {"/tmp/x.txt"}));
        QCOMPARE(seen.calls, 1);
        QVERIFY(!seen.inClient);
        // The handler still gets viewport coordinates, so a point on the bar lies beyond the
        // viewport's width.
        const QPoint expected = memo.viewport()->mapFrom(&memo, onBar);
        QCOMPARE(QPoint(seen.x, seen.y), expected);
        QVERIFY(seen.x >= memo.viewport()->width());  // relative to the client area, outside it
    }

    // With no handler set the drop must still be accepted and the names kept for later reading.
    void dropWithoutHandlerStillListsNames() {
        TMemoDrop memo;
        memo.SetAccept(true);
        QVERIFY(DropOn(memo.viewport(), {5, 5}, {"/tmp/one", "/tmp/two"}));
        QCOMPARE(memo.DroppedFiles.size(), std::size_t{2});
    }

    void handlerThatThrowsIsReportedAndTheDropFinished() {
        // Has to exist before the drop, so that it is there to collect the message.
        guitest::ErrorBoxes boxes;
        TMemoDrop memo;
        memo.SetAccept(true);
        memo.OnDropFiles = [](QObject*, int, int, bool) { throw velloran::Error("broken"); };
        // The exception must not leave the event handling: the drop still reports success, and the
        // names stay listed.
        QVERIFY(DropOn(memo.viewport(), {5, 5}, {"/tmp/f"}));
        QCOMPARE(boxes.shown.size(), std::size_t{1});
        // The box adds a full stop to the message "broken".
        QCOMPARE(boxes.shown[0].text, QStringLiteral("broken."));
        QCOMPARE(memo.DroppedFiles, std::vector<std::string>{"/tmp/f"});
    }

    // Names are delivered whole, however long (no 255-byte cut).
    void longNamesArriveWhole() {
        TMemoDrop memo;
        memo.SetAccept(true);
        // Each round adds a slash and nine characters of three UTF-8 bytes, 28 bytes in all, so 22
        // rounds take the name from 4 to 620 bytes.
        std::string name = "/tmp";
        while (name.size() < 600) name += "/長いフォルダの名前";
        QVERIFY(DropOn(memo.viewport(), {5, 5}, {name}));
        QCOMPARE(memo.DroppedFiles, std::vector<std::string>{name});
    }

    // Text dragged in from another program, or bytes from another memo, go
    // in at the drop point; file drags never do.
    void droppedTextGoesInAtTheDropPoint() {
        TMemoDrop memo;
        memo.resize(300, 200);
        memo.SetAccept(true);
        memo.SetText("ab");
        memo.show();
        // The caret goes between a and b only to learn where that point is on screen. It is then
        // moved to the start, so text landing at 1 can only have followed the drop point.
        memo.SetSelection(1, 1);
        const QPoint between = memo.CaretRect().center();
        memo.SetSelection(0, 0);
        QMimeData text;
        text.setText(QStringLiteral("\u65E5\n"));
        QMimeData bytes;
        // Neither byte is a character in code page 932, so they arrive intact only if they are
        // inserted as bytes without conversion.
        bytes.setData(QString::fromLatin1(velloran::TMemo::kBytesMimeType), QByteArray("\x80\xff"));
        for (QMimeData* mime : {&text, &bytes}) {
            QDragEnterEvent enter(between, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(memo.viewport(), &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(between), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(memo.viewport(), &drop);
            QVERIFY(drop.isAccepted());
        }
        // Both drops land right behind the a, so the second, the raw bytes, stands before the
        // first. The dropped "\n" has become CR LF.
        QCOMPARE(memo.Text(), std::string("a\x80\xff\x93\xfa\r\nb"));
    }

    void noDropsWhenNotAccepting() {
        TMemoDrop memo;
        QVERIFY(!memo.Accept());
        int calls = 0;
        memo.OnDropFiles = [&](QObject*, int, int, bool) { ++calls; };
        QVERIFY(!DropOn(memo.viewport(), {5, 5}, {"/tmp/f"}));
        // The memo and its viewport are separate widgets that each receive drops, so both must
        // refuse.
        QVERIFY(!DropOn(&memo, {5, 5}, {"/tmp/f"}));
        memo.SetAccept(true);
        // Switching on and off again must undo the acceptance, not merely leave the default in
        // place.
        memo.SetAccept(false);
        QVERIFY(!memo.acceptDrops());
        QVERIFY(!DropOn(memo.viewport(), {5, 5}, {"/tmp/f"}));
        QVERIFY(memo.Text().empty());  // the URL was not inserted as text
        QCOMPARE(calls, 0);
        QVERIFY(memo.DroppedFiles.empty());
    }
};

// Supplies main with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MemoDropTest)
#include "test_memodrop.moc"
