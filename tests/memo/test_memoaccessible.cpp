// What the memo tells a screen reader: an event for every change of its
// text and every caret move, the focus when its window gets it back, its
// name, how a boxed byte and a control picture are read, and the character
// marks made ahead of its questions.
#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "memo/memo.h"
#include "codepage/cp932codec.h"
#include "memo/memoaccessible.h"
#include "tests/support/shownmemo.h"

using velloran::TMemo;
using velloran::testutil::ShownMemo;

namespace {

// An event as a screen reader's bridge gets it: kind, offset and text.
struct Seen {
    QString kind;
    int offset;
    QString text;
    bool operator==(const Seen&) const = default;
};

}  // namespace

namespace QTest {
template <>
char* toString(const std::vector<Seen>& seen) {
    QString out;
    for (const Seen& s : seen) out += QStringLiteral("%1@%2'%3' ").arg(s.kind).arg(s.offset).arg(s.text);
    return qstrdup(out.toUtf8().constData());
}
}  // namespace QTest

namespace {

std::vector<Seen>* g_seen = nullptr;

void Record(QAccessibleEvent* event) {
    if (!g_seen) return;
    switch (event->type()) {
        case QAccessible::TextInserted: {
            auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
            g_seen->push_back({"insert", e->changePosition(), e->textInserted()});
            break;
        }
        case QAccessible::TextRemoved: {
            auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
            g_seen->push_back({"remove", e->changePosition(), e->textRemoved()});
            break;
        }
        case QAccessible::TextCaretMoved:
            g_seen->push_back(
                {"caret", static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition(), {}});
            break;
        case QAccessible::Focus:
            g_seen->push_back({"focus", 0, {}});
            break;
        default:
            break;
    }
}


}  // namespace

Q_DECLARE_METATYPE(std::function<void(TMemo&)>)
Q_DECLARE_METATYPE(std::vector<Seen>)

class MemoAccessibleTest : public QObject {
    Q_OBJECT

private slots:
    void init() { velloran::SetAnnouncementListener(Record); }
    void cleanup() {
        velloran::SetAnnouncementListener({});
        g_seen = nullptr;
    }

    // Each change of the text, with the events it sends, in order.
    void everyChangeIsAnnounced_data() {
        QTest::addColumn<std::function<void(TMemo&)>>("change");
        QTest::addColumn<std::vector<Seen>>("expected");
        using V = std::vector<Seen>;
        // The memo holds "ab\r\n\x88\x9f\x80" (ab, a line break, 亜, a boxed
        // byte) with the caret at 2, behind "ab", when each change begins.
        QTest::newRow("typing") << std::function<void(TMemo&)>(
                                       [](TMemo& m) { QTest::keyClick(&m, Qt::Key_X); })
                                << V{{"insert", 2, "x"}, {"caret", 3, {}}};
        QTest::newRow("backspace") << std::function<void(TMemo&)>(
                                          [](TMemo& m) { QTest::keyClick(&m, Qt::Key_Backspace); })
                                   << V{{"remove", 1, "b"}, {"caret", 1, {}}};
        QTest::newRow("delete a line break")
            << std::function<void(TMemo&)>([](TMemo& m) { QTest::keyClick(&m, Qt::Key_Delete); })
            << V{{"remove", 2, "\n"}, {"caret", 2, {}}};
        QTest::newRow("delete a selection") << std::function<void(TMemo&)>([](TMemo& m) {
            m.SetSelection(0, 6);
            g_seen->clear();
            QTest::keyClick(&m, Qt::Key_Delete);
        }) << V{{"remove", 0, "ab\n亜"}, {"caret", 0, {}}};
        QTest::newRow("cut") << std::function<void(TMemo&)>([](TMemo& m) {
            m.SetSelection(1, 2);
            g_seen->clear();
            m.CutToClipboard();
        }) << V{{"remove", 1, "b"}, {"caret", 1, {}}};
        QTest::newRow("paste over a selection") << std::function<void(TMemo&)>([](TMemo& m) {
            m.SetSelection(0, 1);
            m.CopyToClipboard();
            m.SetSelection(4, 6);
            g_seen->clear();
            m.PasteFromClipboard();
        }) << V{{"insert", 4, "a"}, {"remove", 3, "亜"}, {"caret", 4, {}}};
        QTest::newRow("undo") << std::function<void(TMemo&)>([](TMemo& m) {
            QTest::keyClick(&m, Qt::Key_X);
            g_seen->clear();
            m.Undo();
        }) << V{{"remove", 2, "x"}, {"caret", 2, {}}};
        QTest::newRow("redo") << std::function<void(TMemo&)>([](TMemo& m) {
            QTest::keyClick(&m, Qt::Key_X);
            m.Undo();
            g_seen->clear();
            m.Redo();
        }) << V{{"insert", 2, "x"}, {"caret", 3, {}}};
        QTest::newRow("load") << std::function<void(TMemo&)>([](TMemo& m) { m.SetText("new"); })
                              << V{{"remove", 0, "ab\n亜\uF780"}, {"insert", 0, "new"},
                                   {"caret", 0, {}}};
        QTest::newRow("convert in place")
            << std::function<void(TMemo&)>([](TMemo& m) {
                   m.RewriteDocument([](velloran::ByteDocument& doc) {
                       doc.RewriteLines([](const velloran::ByteDocument::RewriteRun& run) {
                           // Every line at once, its letters in upper case.
                           static std::string upper;
                           upper.assign(run.text, run.size);
                           for (char& c : upper) {
                               if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                           }
                           return velloran::ByteDocument::Rewritten{run.size, upper};
                       });
                   });
               })
            << V{{"remove", 0, "ab\n亜\uF780"}, {"insert", 0, "AB\n亜\uF780"}, {"caret", 0, {}}};
    }
    void everyChangeIsAnnounced() {
        QFETCH(std::function<void(TMemo&)>, change);
        QFETCH(std::vector<Seen>, expected);
        ShownMemo m("ab\r\n\x88\x9f\x80");
        m.Caret(2);
        std::vector<Seen> seen;
        g_seen = &seen;
        change(m.memo);
        // Selection events aside: the changes and the caret's moves.
        QCOMPARE(seen, expected);
    }

    // Every caret move: by key, by click, from the screen reader itself.
    void caretMovesAreAnnounced() {
        ShownMemo m("ab\r\n\x88\x9f\x80");
        std::vector<Seen> seen;
        g_seen = &seen;
        QTest::keyClick(&m.memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(&m.memo, Qt::Key_Left);
        QTest::keyClick(&m.memo, Qt::Key_Up);
        QAccessible::queryAccessibleInterface(&m.memo)->textInterface()->setCursorPosition(1);
        QCOMPARE(seen, (std::vector<Seen>{{"caret", 5, {}}, {"caret", 4, {}}, {"caret", 2, {}},
                                          {"caret", 1, {}}}));
    }

    // A dialog that closes gives the focus back to the memo, which says so.
    void focusComesBackAfterADialog() {
        QWidget window;
        auto* memo = new TMemo(&window);
        window.show();
        memo->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        std::vector<Seen> seen;
        g_seen = &seen;
        QDialog dialog(&window);
        QTimer::singleShot(50, &dialog, &QDialog::accept);
        dialog.exec();
        window.activateWindow();
        QTRY_VERIFY(std::find(seen.begin(), seen.end(), Seen{"focus", 0, {}}) != seen.end());
    }

    // The character at the caret is read by what it stands for; its text
    // and every offset stay those of the cells shown.
    void boxedBytesAndControlsAreReadOut() {
        ShownMemo m("a\x80\x1b\x7f\xfd\x88\x9f");
        QAccessibleTextInterface* text =
            QAccessible::queryAccessibleInterface(&m.memo)->textInterface();
        const QStringList expected = {"a", "byte 8 0", "escape", "delete", "byte F D", "亜"};
        for (int offset = 0; offset < expected.size(); ++offset) {
            int start = -1, end = -1;
            QCOMPARE(text->textAtOffset(offset, QAccessible::CharBoundary, &start, &end),
                     expected[offset]);
            QCOMPARE(start, offset);
            QCOMPARE(end, offset + 1);
        }
        QCOMPARE(text->characterCount(), 6);
        QCOMPARE(text->text(0, 6).size(), 6);
        int start = -1, end = -1;
        QCOMPARE(text->textAfterOffset(0, QAccessible::CharBoundary, &start, &end),
                 QStringLiteral("byte 8 0"));
        QCOMPARE(start, 1);
    }

    // With a screen reader listening, a large text's character marks are
    // made while the memo is idle, slice by slice, and again behind an edit
    // made between two slices and after a new text; the count is then the
    // text's.
    void marksAreMadeAheadWhileIdle() {
        std::string text;
        while (text.size() < 24u << 20) text += "\x88\x9f\x82\xa9 word\x80\x1b\r\n";
        TMemo memo;
        memo.SetText(text);
        QVERIFY(!memo.CharacterOffsets().Complete());
        QCoreApplication::processEvents();  // one slice, or a few
        memo.SetSelection(text.size() / 2 + 1, text.size() / 2 + 1);
        QTest::keyClick(&memo, Qt::Key_X);
        QTRY_VERIFY(memo.CharacterOffsets().Complete());
        const std::string edited = memo.Text();
        QCOMPARE(memo.CharacterOffsets().Count(), velloran::cp932::DecodeLines(edited).size());
        memo.SetText(text + "\x81");
        QTRY_VERIFY(memo.CharacterOffsets().Complete());
        QCOMPARE(memo.CharacterOffsets().Count(), velloran::cp932::DecodeLines(text).size() + 1);
    }

    // With a screen reader listening, a file is loaded with its character
    // marks, made by the parallel walk for a large one: they reach the end
    // before the event loop turns once, and the count and the offsets are
    // the text's. Without one, a load makes none.
    void aLoadMakesTheMarks_data() {
        QTest::addColumn<std::string>("bytes");
        std::string large;
        while (large.size() < velloran::cells::CharacterOffsets::kSharedWalk + (1u << 20))
            large += "\x88\x9f\x82\xa9 word\x80\r\x1b\n\x81";
        QTest::newRow("empty") << std::string();
        QTest::newRow("large") << large;
    }
    void aLoadMakesTheMarks() {
        QFETCH(std::string, bytes);
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("a.txt")).toStdString();
        std::ofstream(path, std::ios::binary) << bytes;
        TMemo memo;
        memo.Lines().LoadFromFile(path);
        QVERIFY(memo.CharacterOffsets().Complete());
        const std::string loaded = memo.Text();
        QCOMPARE(memo.CharacterOffsets().Count(), velloran::cp932::DecodeLines(loaded).size());
        const std::size_t middle = std::min(loaded.find("\r\n", loaded.size() / 2), loaded.size());
        QCOMPARE(memo.CharacterOffsets().OffsetOf(middle),
                 velloran::cp932::DecodeLines(loaded.substr(0, middle)).size());

        velloran::SetAnnouncementListener({});
        memo.Lines().LoadFromFile(path);
        QCOMPARE(memo.CharacterOffsets().Complete(), bytes.empty());
    }

    // Without a screen reader nothing is made ahead: the marks wait for a
    // question.
    void nothingIsMadeAheadWithoutAScreenReader() {
        velloran::SetAnnouncementListener({});
        QVERIFY(!velloran::Announcing());
        TMemo memo;
        memo.SetText(std::string(4u << 20, 'a'));
        QTest::qWait(100);
        QVERIFY(!memo.CharacterOffsets().Complete());
    }

    // A line longer than the longest piece is read a piece at a time.
    void longLinesAreReadInPieces() {
        const int piece = velloran::MemoAccessible::kLongestLine;
        ShownMemo m(std::string(piece * 2 + 10, 'a') + "\r\nb");
        QAccessibleTextInterface* text =
            QAccessible::queryAccessibleInterface(&m.memo)->textInterface();
        int start = -1, end = -1;
        QCOMPARE(text->textAtOffset(piece + 5, QAccessible::LineBoundary, &start, &end).size(),
                 piece);
        QCOMPARE(start, piece);
        QCOMPARE(end, 2 * piece);
        text->textAfterOffset(piece + 5, QAccessible::LineBoundary, &start, &end);
        QCOMPARE(start, 2 * piece);
        QCOMPARE(end, 2 * piece + 10);
        QCOMPARE(text->textAfterOffset(2 * piece, QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("b"));
        text->textBeforeOffset(piece, QAccessible::LineBoundary, &start, &end);
        QCOMPARE(start, 0);
        QCOMPARE(end, piece);
    }
};

QTEST_MAIN(MemoAccessibleTest)
#include "test_memoaccessible.moc"
