// The memo's line list and lossless text, and drops of files on the memo.
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>
#include <QtTest>
#include <stdexcept>

#include "codepage/cp932codec.h"
#include "controls/OrvanCtrls.h"
#include "platform/error.h"
#include "tests/support/guitest.h"

namespace {

// What a drop handler saw. The handlers fill it in and the test body checks it afterwards, because
// a failed QCOMPARE inside a lambda would return from the lambda and not from the test.
struct Drop {
    int calls = 0;
    QObject* sender = nullptr;
    int x = 0, y = 0;
    bool inClient = false;
    // A copy of DroppedFiles taken while the handler runs, so it shows that the list was filled
    // before the event was raised, not just by the time the drop was over.
    std::vector<std::string> namesSeen;
};

// Builds the data of a file drag, which the caller then owns. It offers plain text beside the URL
// list, so a memo that treated the drop as text would show it in Text().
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
    // The events hold a plain pointer to this data and do not own it, so it has to outlive both of
    // them.
    std::unique_ptr<QMimeData> mime(FileMime(paths));
    QDragEnterEvent enter(point, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // A refused enter ends the drag here and no drop is sent. False therefore means that either
    // the enter or the drop was refused; a test that needs a drop after a refused enter sends its
    // events itself.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(point), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// The memo's text as it shows it, lines separated by "\n".
QString Shown(const velloran::TMemo& memo) {
    const std::u16string shown = velloran::cp932::DecodeLines(memo.Text());
    // QChar and char16_t are both one UTF-16 unit, which makes the cast work. The length is passed
    // explicitly, and QString copies the units, so the result outlives the local string.
    return QString(reinterpret_cast<const QChar*>(shown.data()),
                   static_cast<qsizetype>(shown.size()));
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot named with the ending _data supplies the
// rows for the slot of the same name without it. Each test makes its own memo, so no text, handler
// or name list passes from one to the next.
class MemoDropTest : public QObject {
    Q_OBJECT

private slots:
    // Just the pair CR LF breaks a line, and a break at the very end closes the last line without
    // opening another. So "A\r\nB\r\n" and "A\r\nB" both count two lines, while their texts stay
    // different.
    void lineListFollowsTheCountRule_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("empty") << QByteArray() << QList<QByteArray>();
        QTest::newRow("A CR LF B CR LF") << QByteArray("A\r\nB\r\n") << QList<QByteArray>{"A", "B"};
        QTest::newRow("A CR LF B") << QByteArray("A\r\nB") << QList<QByteArray>{"A", "B"};
        // One empty line, since the break closes it; the empty text above has no line at all.
        QTest::newRow("lone CR LF") << QByteArray("\r\n") << QList<QByteArray>{""};
        QTest::newRow("A CR LF CR LF") << QByteArray("A\r\n\r\n") << QList<QByteArray>{"A", ""};
        QTest::newRow("CR and LF inside a line")
            << QByteArray("a\rb\nc\r\nd") << QList<QByteArray>{"a\rb\nc", "d"};
        // 0x81 is a lead byte in code page 932 and stands right before the break: it must not
        // swallow the CR as its second byte, or the two lines would become one.
        QTest::newRow("invalid bytes") << QByteArray("\x80\xa0\xfd\x81\r\n\xed\x40")
                                       << QList<QByteArray>{"\x80\xa0\xfd\x81", "\xed\x40"};
    }
    void lineListFollowsTheCountRule() {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, lines);
        velloran::TMemo memo;
        memo.SetText(text.toStdString());
        // The bytes must come back as they went in, which a round trip through Unicode could not
        // promise for the invalid ones.
        QCOMPARE(memo.Text(), text.toStdString());
        // Checked before the loop, since a mismatch ends the test here and the loop then never
        // asks for a line beyond the count.
        QCOMPARE(memo.Lines().Count(), lines.size());
        for (int i = 0; i < lines.size(); ++i) QCOMPARE(memo.Lines()[i], lines[i].toStdString());
    }

    void lineListEditing() {
        velloran::TMemo memo;
        memo.Lines().Add("a");
        // Lines take code page 932 bytes, not UTF-8: these two are one kanji and must reach Text()
        // unchanged.
        memo.Lines().Add("\x88\x9f");
        QCOMPARE(memo.Text(), std::string("a\r\n\x88\x9f\r\n"));
        memo.SetText("x");  // no final break: Add starts a new line
        memo.Lines().Add("y");
        QCOMPARE(memo.Text(), std::string("x\r\ny\r\n"));
        // Assign replaces the whole text and ends each item with a break, so the empty middle item
        // shows up as two CR LF pairs in a row and still counts as a line.
        memo.Lines().Assign({"1", "", "3"});
        QCOMPARE(memo.Text(), std::string("1\r\n\r\n3\r\n"));
        QCOMPARE(memo.Lines().Count(), 3);
        memo.Lines().Clear();
        // Clearing must leave zero lines, not one empty line.
        QCOMPARE(memo.Lines().Count(), 0);
        QVERIFY(memo.Text().empty());
    }

    void longLinesComeBackWhole() {
        velloran::TMemo memo;
        std::string line;
        // Each round adds 2 + 3 = 5 bytes, 50,000 in all. The literal is in two pieces because a
        // hex escape takes in all hex digits that follow: "\x9fabc" would be read as a single
        // escape.
        for (int i = 0; i < 10000; ++i)
            line +=
                "\x88\x9f"
                "abc";
        memo.Lines().Assign({line, "short"});
        QCOMPARE(memo.Lines()[0], line);
        // The short second line shows that the long one ended at its own break and was not split
        // into further lines.
        QCOMPARE(memo.Lines()[1], std::string("short"));
    }

    void tooLargeTextIsRefusedAndTheOldTextKept() {
        velloran::TMemo memo;
        memo.SetText("old");
        try {
            // One byte over the limit, the smallest size that must be refused.
            memo.SetText(std::string(velloran::TMemo::kMaxTextBytes + 1, 'a'));
            // Reached if SetText returns normally; QFAIL leaves the test, so the check of the old
            // text below runs only after the error was caught.
            QFAIL("no error");
        } catch (const velloran::Error& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("文字列の大きさが ﾒﾓ の制限を越えました"));
        }
        QCOMPARE(memo.Text(), std::string("old"));
    }

    // What the user types, pastes or composes and code page 932 cannot hold
    // becomes '?' at once, so the memo shows what a save will write.
    void unrepresentableInputBecomesQuestionMark() {
        velloran::TMemo memo;
        memo.show();
        // The key code is 0, so the input is carried by the event's text alone.
        QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("日本"));
        QCoreApplication::sendEvent(&memo, &typed);
        // This character lies outside the 16-bit range and takes two UTF-16 units, yet it must
        // become one '?', not two.
        QKeyEvent emoji(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\xF0\x9F\x98\x80"));
        QCoreApplication::sendEvent(&memo, &emoji);
        QInputMethodEvent ime;
        // A commit string is how an input method delivers finished text. The first character has
        // no place in code page 932 and the second has, so '?' and 0x8E 0x9A are expected.
        ime.setCommitString(QStringLiteral("한字"));
        QCoreApplication::sendEvent(&memo, &ime);
        QGuiApplication::clipboard()->setText(QStringLiteral("€x\u301C"));  // wave dash
        memo.PasteFromClipboard();
        // The wave dash shows as the full-width tilde that its bytes 0x81 0x60 load as.
        QCOMPARE(Shown(memo), QStringLiteral("日本??字?x\uFF5E"));
        // In order of input: two kanji typed (4 bytes), '?' for the emoji, '?' and a kanji from
        // the input method, then '?', 'x' and 0x81 0x60 from the clipboard.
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
            seen.namesSeen = memo.DroppedFiles;
        };
        // The names are deliberately out of alphabetical order, so a list that was sorted on the
        // way would fail the comparison below.
        QVERIFY(DropOn(memo.viewport(), {30, 40}, {"/tmp/b.txt", "/tmp/a.txt", "/tmp/folder"}));
        QCOMPARE(seen.calls, 1);
        QCOMPARE(seen.sender, static_cast<QObject*>(&memo));
        // The drop went to the viewport, whose coordinates are the client area's, so the point
        // arrives unchanged.
        QCOMPARE(seen.x, 30);
        QCOMPARE(seen.y, 40);
        QVERIFY(seen.inClient);
        const std::vector<std::string> names{"/tmp/b.txt", "/tmp/a.txt", "/tmp/folder"};
        QCOMPARE(seen.namesSeen, names);
        QCOMPARE(memo.Text(), std::string("text"));  // no URL inserted

        QVERIFY(DropOn(memo.viewport(), {1, 1}, {"/tmp/c.txt"}));
        QCOMPARE(seen.calls, 2);
        // The second drop replaces the list: one name is left, not the three earlier ones plus
        // this one.
        QCOMPARE(memo.DroppedFiles, std::vector<std::string>{"/tmp/c.txt"});
    }

    // A drop on a scroll bar reaches the memo outside its viewport.
    void dropOnScrollBarIsNotInClient() {
        TMemoDrop memo;
        memo.resize(300, 200);
        memo.SetAccept(true);
        // Shown first, so that the layout has given the scroll bar and the viewport their places
        // before their positions are read.
        memo.show();
        Drop seen;
        memo.OnDropFiles = [&](QObject*, int x, int y, bool inClient) {
            ++seen.calls;
            seen.x = x;
            seen.y = y;
            seen.inClient = inClient;
        };
        QScrollBar* bar = memo.verticalScrollBar();
        const QPoint onBar = bar->mapTo(&memo, bar->rect().center());
        // A check of the test's own setup: if the point lay in the viewport, the rest would prove
        // nothing.
        QVERIFY(!memo.viewport()->geometry().contains(onBar));
        QVERIFY(DropOn(&memo, onBar, {"/tmp/x.txt"}));
        QCOMPARE(seen.calls, 1);
        QVERIFY(!seen.inClient);
        // The handler gets viewport coordinates even for a drop on the frame. With a viewport
        // starting at (1, 1), for instance, the memo's point (292, 100) would arrive as (291, 99).
        const QPoint expected = memo.viewport()->mapFrom(&memo, onBar);
        QCOMPARE(QPoint(seen.x, seen.y), expected);
        QVERIFY(seen.x >= memo.viewport()->width());  // relative to the client area, outside it
    }

    // The name list is filled by the drop itself and does not depend on OnDropFiles being set.
    void dropWithoutHandlerStillListsNames() {
        TMemoDrop memo;
        memo.SetAccept(true);
        QVERIFY(DropOn(memo.viewport(), {5, 5}, {"/tmp/one", "/tmp/two"}));
        QCOMPARE(memo.DroppedFiles.size(), std::size_t{2});
    }

    void handlerThatThrowsIsReportedAndTheDropFinished() {
        // Made before the drop, so that it is there to collect the message shown when the handler
        // throws.
        guitest::ErrorBoxes boxes;
        TMemoDrop memo;
        memo.SetAccept(true);
        memo.OnDropFiles = [](QObject*, int, int, bool) { throw velloran::Error("broken"); };
        // The exception must not escape through Qt's event delivery, and the drop must still count
        // as accepted.
        QVERIFY(DropOn(memo.viewport(), {5, 5}, {"/tmp/f"}));
        QCOMPARE(boxes.shown.size(), std::size_t{1});
        // The message is shown with a full stop added to the error's text.
        QCOMPARE(boxes.shown[0].text, QStringLiteral("broken."));
        QCOMPARE(memo.DroppedFiles, std::vector<std::string>{"/tmp/f"});
    }

    // Names are delivered whole, however long (no 255-byte cut).
    void longNamesArriveWhole() {
        TMemoDrop memo;
        memo.SetAccept(true);
        // Each round of the loop adds 28 bytes in UTF-8, a slash and nine characters of three
        // bytes. From 4 bytes, 21 rounds give 592 and the 22nd gives 620, where the loop stops.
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
        // Puts the caret between 'a' and 'b' to learn where that place is on screen. It is then
        // moved back to the start, so text inserted at the caret instead of the drop point would
        // come before the 'a'.
        memo.SetSelection(1, 1);
        const QPoint between = memo.CaretRect().center();
        memo.SetSelection(0, 0);
        QMimeData text;
        text.setText(QStringLiteral("\u65E5\n"));
        QMimeData bytes;
        bytes.setData(QString::fromLatin1(velloran::TMemo::kBytesMimeType), QByteArray("\x80\xff"));
        // Both drops use the same point, so the second lands in front of what the first inserted.
        // The text goes from "ab" to 'a', 0x93 0xFA, CR LF, 'b', with the LF turned into CR LF;
        // then 0x80 0xFF go in unchanged right behind the 'a'.
        for (QMimeData* mime : {&text, &bytes}) {
            QDragEnterEvent enter(between, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(memo.viewport(), &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(between), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(memo.viewport(), &drop);
            QVERIFY(drop.isAccepted());
        }
        QCOMPARE(memo.Text(), std::string("a\x80\xff\x93\xfa\r\nb"));
    }

    // A drop carries each name's exact bytes: the URI list's escapes are
    // decoded as bytes, not through UTF-8, so legacy names survive.
    void dropKeepsTheExactBytesOfEachName_data() {
        QTest::addColumn<QByteArray>("uriList");
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::newRow("EUC-JP") << QByteArray("file:///t/euc_%B4%C1%BB%FA.txt\r\n")
                                << QList<QByteArray>{"/t/euc_\xb4\xc1\xbb\xfa.txt"};
        // The host name localhost counts as this machine, so the name is taken and the host is
        // left out of it.
        QTest::newRow("Shift_JIS") << QByteArray("file://localhost/t/sjis_%8A%BF%8E%9A.txt\r\n")
                                   << QList<QByteArray>{"/t/sjis_\x8a\xbf\x8e\x9a.txt"};
        // The second byte 0x5C is also the ASCII backslash and must stay part of the name. Of the
        // five entries two remain: the http one, the one with an escaped zero byte and the one on
        // another host are dropped, without stopping the entries behind them.
        QTest::newRow("Shift_JIS with 5C, and others skipped")
            << QByteArray(
                   "file:///t/sjis5c_%95%5C.txt\r\nhttp://h/x\r\nfile:///t/n%00ul\r\n"
                   "file://elsewhere/t/a\r\nfile:///t/%E6%BC%A2\r\n")
            << QList<QByteArray>{"/t/sjis5c_\x95\x5c.txt", "/t/\xe6\xbc\xa2"};
    }
    void dropKeepsTheExactBytesOfEachName() {
        QFETCH(QByteArray, uriList);
        QFETCH(QList<QByteArray>, names);
        TMemoDrop memo;
        memo.resize(300, 200);
        memo.SetAccept(true);
        int calls = 0;
        memo.OnDropFiles = [&](QObject*, int, int, bool) { ++calls; };
        QMimeData mime;
        mime.setData(QStringLiteral("text/uri-list"), uriList);
        // The same data goes to the viewport and to the memo's own frame, since a drop can arrive
        // at either and both must decode the names alike.
        for (QWidget* target :
             {static_cast<QWidget*>(memo.viewport()), static_cast<QWidget*>(&memo)}) {
            QDragEnterEvent enter({5, 5}, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &drop);
            QVERIFY(drop.isAccepted());
            std::vector<std::string> expected;
            for (const QByteArray& n : names) expected.push_back(n.toStdString());
            // Compared after each target, so the second round also shows that names are replaced
            // and not appended.
            QCOMPARE(memo.DroppedFiles, expected);
        }
        QCOMPARE(calls, 2);
        QVERIFY(memo.Text().empty());
    }

    // A drag from another Qt program offers its URI list on enter and move
    // but hands the drop empty data: the names read during the drag are
    // used, on the viewport and on the frame alike, and only for that drag.
    void dropWithEmptyDataUsesTheNamesReadDuringTheDrag_data() {
        // onViewport picks the widget that gets the events, withMove whether a move with empty
        // data comes between the enter and the drop.
        QTest::addColumn<bool>("onViewport");
        QTest::addColumn<bool>("withMove");
        QTest::newRow("viewport, enter only") << true << false;
        QTest::newRow("viewport, enter and move") << true << true;
        QTest::newRow("frame, enter and move") << false << true;
    }
    void dropWithEmptyDataUsesTheNamesReadDuringTheDrag() {
        QFETCH(bool, onViewport);
        QFETCH(bool, withMove);
        TMemoDrop memo;
        memo.resize(300, 200);
        memo.SetAccept(true);
        memo.show();
        // One entry for each call of the handler. Its size must stay 1 through all the later
        // steps, so any further call shows up.
        std::vector<std::vector<std::string>> seen;
        memo.OnDropFiles = [&](QObject*, int, int, bool) { seen.push_back(memo.DroppedFiles); };
        QWidget* target = onViewport ? memo.viewport() : static_cast<QWidget*>(&memo);
        const QPoint at = onViewport ? QPoint(5, 5) : memo.verticalScrollBar()->geometry().center();

        QMimeData during;
        during.setData(QStringLiteral("text/uri-list"), "file:///t/sjis_%8A%BF%8E%9A.txt\r\n");
        QMimeData empty;  // what the drop of such a drag carries
        QDragEnterEvent enter(at, Qt::CopyAction, &during, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        if (withMove) {
            // A move whose data arrives empty keeps what the enter read.
            QDragMoveEvent move(at, Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &move);
            QVERIFY(move.isAccepted());
        }
        QDropEvent drop(QPointF(at), Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(seen.size(), std::size_t{1});
        // The drop itself carried no data, so these bytes can come only from the enter, decoded
        // from %8A%BF%8E%9A one escape to one byte.
        QCOMPARE(seen[0], std::vector<std::string>{"/t/sjis_\x8a\xbf\x8e\x9a.txt"});

        // The names went with that drag: an empty drop after it finds none.
        QDropEvent again(QPointF(at), Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &again);
        QCOMPARE(seen.size(), std::size_t{1});

        // A new drag's enter replaces the names of one that left without a drop.
        QMimeData text;
        text.setText(QStringLiteral("x"));
        QDragEnterEvent first(at, Qt::CopyAction, &during, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &first);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(target, &leave);
        QDragEnterEvent second(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &second);
        QDropEvent textDrop(QPointF(at), Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &textDrop);
        // Had the names of the first enter outlived the leave and the text drag's enter, this drop
        // would have raised the event a second time.
        QCOMPARE(seen.size(), std::size_t{1});
    }

    // Files are refused while not accepted, also when their names come
    // from the drag because the drop's data is empty.
    void emptyDropOfAFileDragIsRefusedWhenNotAccepting() {
        TMemoDrop memo;
        int calls = 0;
        memo.OnDropFiles = [&](QObject*, int, int, bool) { ++calls; };
        QMimeData during;
        during.setData(QStringLiteral("text/uri-list"), "file:///t/a.txt\r\n");
        // File managers offer the names as text as well. With this set, taking the text in place
        // of the refused files would show in Text().
        during.setText(QStringLiteral("file:///t/a.txt"));
        QMimeData empty;
        QDragEnterEvent enter({5, 5}, Qt::CopyAction, &during, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(memo.viewport(), &enter);
        QVERIFY(!enter.isAccepted());
        // Sent although the enter was refused, which DropOn would not do.
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(memo.viewport(), &drop);
        QVERIFY(!drop.isAccepted());
        QCOMPARE(calls, 0);
        QVERIFY(memo.DroppedFiles.empty());
        QVERIFY(memo.Text().empty());
    }

    void noDropsWhenNotAccepting() {
        TMemoDrop memo;
        // Accepting is off until it is asked for, so the first two drops below meet a memo in its
        // initial state.
        QVERIFY(!memo.Accept());
        int calls = 0;
        memo.OnDropFiles = [&](QObject*, int, int, bool) { ++calls; };
        QVERIFY(!DropOn(memo.viewport(), {5, 5}, {"/tmp/f"}));
        QVERIFY(!DropOn(&memo, {5, 5}, {"/tmp/f"}));
        memo.SetAccept(true);
        // Turned on and off again, to show that switching off undoes whatever switching on set up,
        // the widget's own acceptDrops flag included.
        memo.SetAccept(false);
        QVERIFY(!memo.acceptDrops());
        QVERIFY(!DropOn(memo.viewport(), {5, 5}, {"/tmp/f"}));
        QVERIFY(memo.Text().empty());  // the URL was not inserted as text
        QCOMPARE(calls, 0);
        QVERIFY(memo.DroppedFiles.empty());
    }
};

// Supplies main, with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MemoDropTest)
#include "test_memodrop.moc"
