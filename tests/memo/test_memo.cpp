// The memo widget over its byte document: caret, selection, typing, input
// methods, clipboard, undo, drawing of bytes that are no character, context
// menu and screen reader, all through real events.
#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QtTest>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codepage/cp932codec.h"
#include "memo/cellglyphs.h"
#include "memo/memo.h"
#include "memo/memoline.h"
#include "memo/memoview.h"
#include "tests/support/glibccp932.h"
#include "tests/support/shownmemo.h"

using velloran::TMemo;

namespace {

using velloran::testutil::Shown;

// The shown memo, with keys and typing.
struct ShownMemo : velloran::testutil::ShownMemo {
    using velloran::testutil::ShownMemo::ShownMemo;
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(&memo, key, mods);
    }
    // Types text one character at a time, as a keyboard with those keys would.
    void Type(const QString& text) {
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype n = text.at(i).isHighSurrogate() ? 2 : 1;
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text.mid(i, n));
            QCoreApplication::sendEvent(&memo, &press);
            i += n;
        }
    }
};

// The viewport's pixels of the cell [pos, end) of a shown memo, a line high.
QImage CellImage(ShownMemo& m, const QImage& viewport, std::size_t pos, std::size_t end) {
    m.Caret(pos);
    const QRect from = m.memo.CaretRect();
    m.Caret(end);
    const QRect to = m.memo.CaretRect();
    return viewport.copy(QRect(from.x(), from.top(), to.x() - from.x(), from.height()));
}

// Whether a cell image starts with the frame of a hex box: near its top and
// its bottom a dark row as wide as a box, near its left edge and a box's
// width to the right of it a dark column nearly a line high.
bool StartsWithHexBox(const QImage& image, int boxWidth) {
    const auto dark = [&](int x, int y) {
        return x < image.width() && y < image.height() && qGray(image.pixel(x, y)) < 160;
    };
    const auto row = [&](int y) {
        int n = 0;
        for (int x = 3; x < boxWidth - 3; ++x) n += dark(x, y);
        return n >= boxWidth - 6;
    };
    const auto column = [&](int x) {
        int n = 0;
        for (int y = 3; y < image.height() - 3; ++y) n += dark(x, y);
        return n >= image.height() - 6;
    };
    const auto any = [](int from, int to, auto test) {
        for (int i = from; i <= to; ++i) {
            if (test(i)) return true;
        }
        return false;
    };
    const int h = image.height();
    return any(0, 3, row) && any(h - 4, h - 1, row) && any(0, 3, column) &&
           any(boxWidth - 4, boxWidth + 1, column);
}

// A line laid out from an older layout measures as line line of doc laid
// out afresh: width and every caret x, where a point finds its offset again.
void ExpectMeasuredAsFresh(const velloran::MemoLine& laid, const velloran::ByteDocument& doc,
                           std::size_t line, const velloran::MemoMetrics& metrics,
                           const QString& what) {
    const velloran::MemoLine fresh(doc, line, metrics);
    const std::string bytes = doc.Line(line);
    QCOMPARE(laid.Size(), bytes.size());
    QVERIFY2(std::abs(laid.Width() - fresh.Width()) < 1e-3, qPrintable(what));
    for (std::size_t i = 0; i <= bytes.size();) {
        QVERIFY2(std::abs(laid.XAt(i) - fresh.XAt(i)) < 1e-3,
                 qPrintable(QStringLiteral("%1, offset %2").arg(what).arg(i)));
        if (i == bytes.size()) break;
        i += velloran::cp932::CellAt(bytes, i).length;
    }
    // A point on a boundary finds it; one past the end, the end.
    for (std::size_t i = 0; i <= bytes.size();) {
        QVERIFY2(laid.OffsetAt(laid.XAt(i)) == i,
                 qPrintable(QStringLiteral("%1, x of offset %2").arg(what).arg(i)));
        if (i == bytes.size()) break;
        i += velloran::cp932::CellAt(bytes, i).length;
    }
    QCOMPARE(laid.OffsetAt(fresh.Width() + 20), bytes.size());
}

}  // namespace

class MemoTest : public QObject {
    Q_OBJECT

private slots:
    // Right steps once over each character, whatever its bytes, and Left
    // comes back the same way.
    void caretStepsByCharacter_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<int>>("stops");
        QTest::newRow("double-byte") << QByteArray(
                                            "a\x88\x9f"
                                            "b")
                                     << QList<int>{0, 1, 3, 4};
        QTest::newRow("control bytes") << QByteArray("\x1b$\x0e\x7f") << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("no characters")
            << QByteArray("\x80\xa0\xfd\xff") << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("lone lead byte at line end")
            << QByteArray("\x81\r\nx") << QList<int>{0, 1, 3, 4};
        QTest::newRow("bad pair") << QByteArray("\x85\x40\x82\xa0") << QList<int>{0, 1, 2, 4};
        // Codes that share their character with another code: 纊 黑 ≒ Ⅰ.
        QTest::newRow("twins") << QByteArray("\xed\x40\xee\xec\x87\x90\xfa\x4a")
                               << QList<int>{0, 2, 4, 6, 8};
        QTest::newRow("CR LF is one step, lone CR and LF are not breaks")
            << QByteArray("\r\n\r\r\n\n") << QList<int>{0, 2, 3, 5, 6};
    }
    void caretStepsByCharacter() {
        QFETCH(QByteArray, text);
        QFETCH(QList<int>, stops);
        ShownMemo m(text.toStdString());
        for (int i = 1; i < stops.size(); ++i) {
            m.Key(Qt::Key_Right);
            QCOMPARE(m.memo.CaretPos(), std::size_t(stops[i]));
        }
        m.Key(Qt::Key_Right);  // the end stays
        QCOMPARE(m.memo.CaretPos(), std::size_t(stops.back()));
        for (int i = stops.size() - 2; i >= 0; --i) {
            m.Key(Qt::Key_Left);
            QCOMPARE(m.memo.CaretPos(), std::size_t(stops[i]));
        }
    }

    // Up and Down keep the pixel column across lines of half- and full-width
    // characters and across a short line; Home, End, Ctrl+Home, Ctrl+End.
    void caretMovesByLines() {
        const std::string text = "abcdef\r\n\x88\x9f\x88\x9f\x88\x9f\r\nab\r\nabcdefgh";
        ShownMemo m(text);
        m.Caret(4);  // after "abcd"
        struct Row {
            Qt::Key key;
            Qt::KeyboardModifiers mods;
            std::size_t caret;
        } rows[] = {
            {Qt::Key_Down, Qt::NoModifier, 12},  // after two kanji: the same x
            {Qt::Key_Down, Qt::NoModifier, 18},  // the short line's end
            {Qt::Key_Down, Qt::NoModifier, 24},  // the column again: after "abcd"
            {Qt::Key_Up, Qt::NoModifier, 18},
            {Qt::Key_Up, Qt::NoModifier, 12},
            {Qt::Key_Home, Qt::NoModifier, 8},
            {Qt::Key_End, Qt::NoModifier, 14},
            {Qt::Key_End, Qt::ControlModifier, text.size()},
            {Qt::Key_Home, Qt::ControlModifier, 0},
            {Qt::Key_Right, Qt::ControlModifier, 6},  // past the word
            {Qt::Key_Right, Qt::ControlModifier, 8},  // the line break
        };
        for (const Row& row : rows) {
            m.Key(row.key, row.mods);
            QCOMPARE(m.memo.CaretPos(), row.caret);
        }
    }

    // A line edited in place (only the chunks around the edit walked again,
    // only the blocks that held them made anew) measures as the same line
    // laid out afresh: width and every caret x, where a point finds its
    // offset again.
    void lineEditedInPlaceMeasuresAsLaidOutAfresh() {
        QFont font(QStringLiteral("IPAMincho"));
        font.setPixelSize(12);
        const velloran::MemoMetrics metrics(font);
        const auto expectSame = [&](const velloran::MemoLine& edited,
                                    const velloran::ByteDocument& doc, const char* what) {
            ExpectMeasuredAsFresh(edited, doc, 0, metrics, what);
        };
        const auto edit = [](velloran::ByteDocument& doc, velloran::MemoLine& line,
                             std::size_t offset, std::size_t removed, const std::string& inserted) {
            doc.Insert(offset + removed, inserted);
            doc.Erase(offset, removed);
            line.Edit(offset, removed, inserted.size());
        };
        // Edits that join or part a lead and a trail byte across the end of a
        // chunk of kChunkCells cells, or shift every pair behind them; that
        // cut a line's first block from the next; that take a tab, and with
        // it the tab stops of every block behind.
        const std::string full(velloran::MemoLine::kChunkCells - 1, 'a');
        const std::size_t block =
            velloran::MemoLine::kChunkCells * velloran::MemoLine::kBlockChunks;
        const std::string tabs = std::string(block - 3, 'a') + "\tb\x88\x9f\tc" +
                                 std::string(2 * block, 'd') + "\t" + std::string(block, 'e');
        struct Row {
            const char* what;
            std::string line;
            std::size_t offset, removed;
            std::string inserted;
        } rows[] = {
            {"trail inserted behind a chunk's last lead byte",
             full + "\x88"
                    "b",
             256, 0, "\x9f"},
            {"byte removed between lead and trail",
             full + "\x88"
                    "X\x9f"
                    "c",
             256, 1, ""},
            {"pair parted",
             full + "\x88\x9f"
                    "c",
             256, 0, "Y"},
            {"lead byte in front of many pairs", std::string(600, '\x81'), 0, 0, "\x81"},
            {"lead byte in front of blocks of pairs", std::string(3 * block, '\x81'), 0, 0, "\x81"},
            {"first tab removed", tabs, block - 3, 1, ""},
            {"narrow cell in front of the tabs", tabs, 5, 1, "\x88\x9f"},
            {"blocks removed across a tab", tabs, block / 2, 2 * block, "x"},
            {"blocks inserted", tabs, block + 7, 0, std::string(2 * block, '\t')},
            {"the end removed", tabs, block, tabs.size() - block, ""},
        };
        for (const Row& row : rows) {
            velloran::ByteDocument doc;
            doc.Assign(std::string(row.line));
            velloran::MemoLine edited(doc, 0, metrics);
            edit(doc, edited, row.offset, row.removed, row.inserted);
            expectSame(edited, doc, row.what);
        }

        std::mt19937 rng(256);
        const std::string alphabet =
            "\x81\x81\x88\x9f\x82\xa0\x40"
            "ab \t\x80\x1b";
        const auto randomBytes = [&](std::size_t n) {
            std::string bytes(n, ' ');
            for (char& c : bytes) c = alphabet[rng() % alphabet.size()];
            return bytes;
        };
        // A chunk ends at every tab here: a line of several blocks.
        velloran::ByteDocument doc;
        doc.Assign(randomBytes(6000));
        velloran::MemoLine edited(doc, 0, metrics);
        for (int round = 0; round < 60; ++round) {
            const std::size_t size = doc.Size();
            const std::size_t offset = rng() % (size + 1);
            const std::size_t removed =
                std::min<std::size_t>(rng() % 4 ? rng() % 3 : rng() % 2000, size - offset);
            edit(doc, edited, offset, removed, randomBytes(rng() % 3 ? rng() % 3 : rng() % 1500));
            expectSame(edited, doc, qPrintable(QStringLiteral("round %1").arg(round)));
        }
    }

    // A line break made inside a laid-out line cuts its layout in two, one
    // gone joins two; undone and done again, by Enter, Backspace, Delete and
    // a paste of lines, every line then measures as laid out afresh, those
    // behind it too, numbered anew.
    void lineBreaksMadeAndGoneMeasureAsLaidOutAfresh() {
        const std::size_t block =
            velloran::MemoLine::kChunkCells * velloran::MemoLine::kBlockChunks;
        const std::string tabs = std::string(block - 3, 'a') + "\tb\x88\x9f\tc" +
                                 std::string(block, 'd') + "\t" + std::string(block / 2, 'e');
        std::string mixed;
        std::mt19937 rng(17);
        const std::string pieces[] = {"\x8a\xbf", "ab ", "\t", "\x80", "\x82\xa9x", "\x1b"};
        while (mixed.size() < 2 * block) mixed += pieces[rng() % 6];
        const std::string above = "above\r\n";
        const std::string below = "\r\nbelow\r\n\tlast";
        struct Row {
            const char* what;
            std::string text;
            std::size_t cut;  // where a line break is made, or stands
        } rows[] = {
            {"at a block's edge", std::string(3 * block, 'a'), block},
            {"inside a chunk", mixed, block + 101},
            {"in front of a tab", tabs, block - 3},
            {"behind a tab", tabs, block - 2},
            {"at the very start", mixed, 0},
            {"at the very end", mixed, mixed.size()},
            {"in a line of one block",
             "ab\tc\x88\x9f"
             "d",
             3},
            {"between lines above and below", above + mixed + below, above.size() + block / 2},
            {"a lead byte that the join pairs with the next line's first byte",
             std::string(block - 1, 'a') + "\x88\r\n\x9f" + std::string(block, 'b'), block},
        };
        for (const Row& row : rows) {
            ShownMemo m(row.text);
            const velloran::MemoView& view = m.memo.View();
            const velloran::ByteDocument& doc = m.memo.Document();
            const velloran::MemoMetrics metrics(m.memo.font());
            const std::size_t line = doc.LineOf(row.cut);
            const auto check = [&](const char* step) {
                for (std::size_t l = 0; l < doc.LineCount(); ++l) {
                    ExpectMeasuredAsFresh(view.LineAt(l), doc, l, metrics,
                                          QStringLiteral("%1, %2, line %3")
                                              .arg(QLatin1String(row.what), QLatin1String(step))
                                              .arg(l));
                }
            };
            const auto undo = [&] { m.Key(Qt::Key_Z, Qt::ControlModifier); };
            const auto redo = [&] { m.Key(Qt::Key_Y, Qt::ControlModifier); };
            const auto enter = [&] {
                m.Caret(row.cut);
                m.Key(Qt::Key_Return);
            };
            struct Step {
                const char* what;
                std::function<void()> act;
            } steps[] = {
                {"backspace joining the line behind",
                 [&] {
                     if (doc.LineCount() == line + 1) return;
                     m.Caret(doc.LineStart(line + 1));
                     m.Key(Qt::Key_Backspace);
                 }},
                {"undo of that join", undo},
                {"enter", enter},
                {"undo of enter", undo},
                {"redo of enter", redo},
                {"backspace joining",
                 [&] {
                     m.Caret(doc.LineStart(line + 1));
                     m.Key(Qt::Key_Backspace);
                 }},
                {"undo of the join", undo},
                {"redo of the join", redo},
                {"enter again", enter},
                {"delete joining",
                 [&] {
                     m.Caret(doc.LineEnd(line));
                     m.Key(Qt::Key_Delete);
                 }},
                {"undo of the delete", undo},
                {"redo of the delete", redo},
                {"a paste of lines",
                 [&] {
                     QGuiApplication::clipboard()->setText(QStringLiteral("貼り\n\t付け\nた"));
                     m.Caret(row.cut);
                     m.Key(Qt::Key_V, Qt::ControlModifier);
                 }},
                {"undo of the paste", undo},
                {"redo of the paste", redo},
                {"a selection across the pasted lines deleted",
                 [&] {
                     m.memo.SetSelection(
                         doc.LineEnd(line) -
                             std::min<std::size_t>(3, doc.LineEnd(line) - doc.LineStart(line)),
                         doc.LineStart(line + 2) + 2);
                     m.Key(Qt::Key_Delete);
                 }},
                {"undo of the deletion", undo},
            };
            check("laid out");
            const std::size_t lines = doc.LineCount();
            for (const Step& step : steps) {
                step.act();
                m.memo.viewport()->repaint();
                check(step.what);
            }
            QCOMPARE(doc.LineCount(), lines + 2);  // the pasted lines are back
        }
    }

    // Keys, edits, their undo and redo and a click on a line of megabytes
    // read from the document only the cells around the caret and those in
    // view, never the line, and leave every line as wide, and the caret
    // where, a fresh walk measures them; so do edits across the short lines
    // below it, and line breaks made inside it and taken away again.
    void keysOnALongLineReadOnlyAroundTheCaret() {
        std::string text;
        const std::string pieces[] = {"\x8a\xbf", "ab ", "\t", "\x80", "\x82\xa9x"};
        std::mt19937 rng(900);
        while (text.size() < (std::size_t{4} << 20)) text += pieces[rng() % 5];
        const std::size_t middle = text.size() / 2;
        text += "\r\nshort\r\nlines\r\nbelow";
        ShownMemo m(text);
        const velloran::MemoView& view = m.memo.View();
        const velloran::ByteDocument& doc = m.memo.Document();
        m.memo.viewport()->repaint();
        QVERIFY(view.BytesRead() >= middle * 2);
        QGuiApplication::clipboard()->setText(QStringLiteral("貼り付け"));
        const auto click = [&] {
            QTest::mouseClick(m.memo.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 5));
        };
        const auto undo = [&] { m.Key(Qt::Key_Z, Qt::ControlModifier); };
        const auto redo = [&] { m.Key(Qt::Key_Y, Qt::ControlModifier); };
        const auto deleteSelection = [&](std::size_t from, std::size_t to) {
            m.memo.SetSelection(from, to);
            m.Key(Qt::Key_Delete);
        };
        // reverts: the step leaves the text as it was two steps before (an
        // undo, the edit before it; a redo, the undo before it).
        struct Step {
            const char* what;
            std::function<void()> act;
            bool reverts = false;
        } steps[] = {
            {"caret to the middle", [&] { m.Caret(middle); }},
            {"typing", [&] { m.Type(QStringLiteral("x")); }},
            {"typing a double-byte character", [&] { m.Type(QStringLiteral("漢")); }},
            {"backspace", [&] { m.Key(Qt::Key_Backspace); }},
            {"delete", [&] { m.Key(Qt::Key_Delete); }},
            {"left", [&] { m.Key(Qt::Key_Left); }},
            {"right", [&] { m.Key(Qt::Key_Right); }},
            {"end", [&] { m.Key(Qt::Key_End); }},
            {"typing at the end", [&] { m.Type(QStringLiteral("y")); }},
            {"home", [&] { m.Key(Qt::Key_Home); }},
            {"typing at the start", [&] { m.Type(QStringLiteral("z")); }},
            {"undo of a key", undo, true},
            {"redo of a key", redo, true},
            {"caret to the middle again", [&] { m.Caret(middle); }},
            {"a paste", [&] { m.Key(Qt::Key_V, Qt::ControlModifier); }},
            {"undo of a paste", undo, true},
            {"redo of a paste", redo, true},
            {"a selection deleted", [&] { deleteSelection(middle - 300, middle + 300); }},
            {"undo of a deleted selection", undo, true},
            {"redo of a deleted selection", redo, true},
            {"a selection across the lines below deleted",
             [&] { deleteSelection(doc.LineStart(1) + 2, doc.LineStart(3) + 1); }},
            {"undo across the lines below", undo, true},
            {"redo across the lines below", redo, true},
            {"enter in the middle",
             [&] {
                 m.Caret(middle);
                 m.Key(Qt::Key_Return);
             }},
            {"undo of enter", undo, true},
            {"redo of enter", redo, true},
            {"backspace joining the halves",
             [&] {
                 m.Caret(doc.LineStart(1));
                 m.Key(Qt::Key_Backspace);
             }},
            {"undo of the backspace", undo, true},
            {"redo of the backspace", redo, true},
            {"enter in the middle again",
             [&] {
                 m.Caret(middle);
                 m.Key(Qt::Key_Return);
             }},
            {"delete joining the halves",
             [&] {
                 m.Caret(doc.LineEnd(0));
                 m.Key(Qt::Key_Delete);
             }},
            {"undo of the delete", undo, true},
            {"redo of the delete", redo, true},
            {"a paste of lines",
             [&] {
                 QGuiApplication::clipboard()->setText(QStringLiteral("行\n\t行\n"));
                 m.Caret(middle);
                 m.Key(Qt::Key_V, Qt::ControlModifier);
             }},
            {"undo of the paste of lines", undo, true},
            {"redo of the paste of lines", redo, true},
            {"a click", click},
        };
        const velloran::MemoMetrics metrics(m.memo.font());
        std::vector<std::string> texts;  // after the last three steps
        for (const Step& step : steps) {
            const QString what = QLatin1String(step.what);
            const std::size_t before = view.BytesRead();
            step.act();
            m.memo.viewport()->repaint();
            const std::size_t read = view.BytesRead() - before;
            QVERIFY2(read < 64 * 1024,
                     qPrintable(QStringLiteral("%1: %2 bytes read").arg(what).arg(read)));
            texts.push_back(doc.Text());
            if (texts.size() > 3) texts.erase(texts.begin());
            if (step.reverts) {
                QVERIFY2(texts.size() > 2 && texts.back() == texts[texts.size() - 3] &&
                             texts.back() != texts[texts.size() - 2],
                         qPrintable(what));
            }
            for (std::size_t l = 0; l < doc.LineCount(); ++l) {
                const velloran::MemoLine fresh(doc, l, metrics);
                QVERIFY2(std::abs(view.LineAt(l).Width() - fresh.Width()) < 1e-3,
                         qPrintable(QStringLiteral("%1, line %2").arg(what).arg(l)));
            }
            const std::size_t line = doc.LineOf(m.memo.CaretPos());
            const velloran::MemoLine caretLine(doc, line, metrics);
            QVERIFY2(std::abs(view.CaretX() -
                              caretLine.XAt(m.memo.CaretPos() - doc.LineStart(line))) < 1e-3,
                     qPrintable(what));
        }
    }

    // The view follows the caret; PageDown moves view and caret by a page.
    void viewFollowsTheCaret() {
        std::string text;
        for (int i = 0; i < 1000; ++i) text += "line " + std::to_string(i) + "\r\n";
        text += std::string(5000, 'x');
        ShownMemo m(text);
        QScrollBar* vertical = m.memo.verticalScrollBar();
        QScrollBar* horizontal = m.memo.horizontalScrollBar();
        m.Key(Qt::Key_PageDown);
        QCOMPARE(vertical->value(), vertical->pageStep());
        QCOMPARE(m.memo.Document().LineOf(m.memo.CaretPos()), std::size_t(vertical->pageStep()));
        m.Key(Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(vertical->value(), vertical->maximum());
        QVERIFY(horizontal->value() > 0);
        QVERIFY(m.memo.viewport()->rect().contains(m.memo.CaretRect()));
        m.Key(Qt::Key_Home);
        QCOMPARE(horizontal->value(), 0);
        m.Key(Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(vertical->value(), 0);
        QVERIFY(m.memo.viewport()->rect().contains(m.memo.CaretRect()));

        // The wheel scrolls the view, not the caret.
        const QPointF at(10, 10);
        QWheelEvent wheel(at, m.memo.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m.memo.viewport(), &wheel);
        QCOMPARE(vertical->value(), QApplication::wheelScrollLines());
        QCOMPARE(m.memo.CaretPos(), std::size_t(0));
    }

    void selectionByKeysAndMouse() {
        const std::string text = "ab\x88\x9f\x88\xa0 cd\r\nxyz";
        ShownMemo m(text);
        m.Key(Qt::Key_Right);
        m.Key(Qt::Key_Right, Qt::ShiftModifier);
        m.Key(Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(m.memo.SelText(), std::string("b\x88\x9f"));
        m.Key(Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(m.memo.SelText(), std::string("b\x88\x9f\x88\xa0 cd"));
        m.Key(Qt::Key_Right, Qt::ShiftModifier);  // the line break is one step
        QCOMPARE(m.memo.SelText(), text.substr(1, 10));
        m.Key(Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(m.memo.SelText(), text);

        // Press on "a" and drag to between "x" and "y" on the next line.
        const QPoint from = m.At(0);
        const QPoint to = m.At(12);
        const QPoint third = m.At(2);
        m.Caret(0);
        QTest::mousePress(m.memo.viewport(), Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, to, m.memo.viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m.memo.viewport(), &move);
        QTest::mouseRelease(m.memo.viewport(), Qt::LeftButton, Qt::NoModifier, to);
        QCOMPARE(m.memo.SelText(), text.substr(0, 12));
        // Shift+click extends from the anchor.
        QTest::mouseClick(m.memo.viewport(), Qt::LeftButton, Qt::ShiftModifier, third);
        QCOMPARE(m.memo.SelText(), std::string("ab"));

        // A double-click selects the word under the pointer: the two kanji.
        QTest::mouseDClick(m.memo.viewport(), Qt::LeftButton, Qt::NoModifier, m.At(4));
        QCOMPARE(m.memo.SelText(), std::string("\x88\x9f\x88\xa0"));
    }

    // Keys against the text they leave; the caret starts at the '|' of before.
    void typingAndDeletingBytes_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QByteArray>("after");
        // keys: text to type, with <BS>, <DEL>, <RET>, <S-RET> for the keys
        QTest::newRow("typed kanji")
            << QByteArray("a|") << QStringLiteral("日本") << QByteArray("a\x93\xfa\x96\x7b|");
        QTest::newRow("unrepresentable")
            << QByteArray("|") << QString::fromUtf8("\xF0\x9F\x98\x80한") << QByteArray("??|");
        QTest::newRow("backspace takes a pair")
            << QByteArray("a\x88\x9f|b") << QStringLiteral("<BS>") << QByteArray("a|b");
        QTest::newRow("delete takes a pair") << QByteArray(
                                                    "a|\x88\x9f"
                                                    "b")
                                             << QStringLiteral("<DEL>") << QByteArray("a|b");
        QTest::newRow("backspace joins lines")
            << QByteArray("a\r\n|b") << QStringLiteral("<BS>") << QByteArray("a|b");
        QTest::newRow("delete joins lines")
            << QByteArray("a|\r\nb") << QStringLiteral("<DEL>") << QByteArray("a|b");
        QTest::newRow("backspace takes a byte that is no character")
            << QByteArray("\x80\xfd|") << QStringLiteral("<BS>") << QByteArray("\x80|");
        QTest::newRow("enter and shift+enter")
            << QByteArray("a|b") << QStringLiteral("<RET>x<S-RET>") << QByteArray("a\r\nx\r\n|b");
        QTest::newRow("typing replaces the selection")
            << QByteArray("a[\x88\x9f\x80]b") << QStringLiteral("z") << QByteArray("az|b");
        QTest::newRow("backspace removes the selection")
            << QByteArray("a[\r\n]b") << QStringLiteral("<BS>") << QByteArray("a|b");
    }
    void typingAndDeletingBytes() {
        QFETCH(QByteArray, before);
        QFETCH(QString, keys);
        QFETCH(QByteArray, after);
        // "|" marks the caret, "[...]" a selection.
        std::string text = before.toStdString();
        std::size_t anchor = text.find('[');
        std::size_t caret = text.find('|');
        if (anchor != std::string::npos) {
            text.erase(anchor, 1);
            caret = text.find(']');
            text.erase(caret, 1);
        } else {
            text.erase(caret, 1);
            anchor = caret;
        }
        ShownMemo m(text);
        m.memo.SetSelection(anchor, caret);
        static const std::pair<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> kKeys[] = {
            {QStringLiteral("<BS>"), {Qt::Key_Backspace, Qt::NoModifier}},
            {QStringLiteral("<DEL>"), {Qt::Key_Delete, Qt::NoModifier}},
            {QStringLiteral("<RET>"), {Qt::Key_Return, Qt::NoModifier}},
            {QStringLiteral("<S-RET>"), {Qt::Key_Return, Qt::ShiftModifier}},
        };
        for (qsizetype i = 0; i < keys.size();) {
            bool named = false;
            for (const auto& [name, key] : kKeys) {
                if (keys.mid(i).startsWith(name)) {
                    m.Key(key.first, key.second);
                    i += name.size();
                    named = true;
                }
            }
            if (named) continue;
            const qsizetype n = keys.at(i).isHighSurrogate() ? 2 : 1;
            m.Type(keys.mid(i, n));
            i += n;
        }
        std::string expected = after.toStdString();
        const std::size_t expectedCaret = expected.find('|');
        expected.erase(expectedCaret, 1);
        QCOMPARE(QByteArray::fromStdString(m.memo.Text()), QByteArray::fromStdString(expected));
        QCOMPARE(m.memo.CaretPos(), expectedCaret);
    }

    // A CR pasted next to an LF (or an LF next to a CR), with the exact bytes
    // of the memo's own clipboard format, makes a line break that Count, the
    // lines and the text all see.
    void crPastedNextToLfIsALineBreak_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QByteArray>("pasted");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("CR before an LF") << QByteArray("a\nb") << 1 << QByteArray("\r")
                                         << QByteArray("a\r\nb") << QList<QByteArray>{"a", "b"};
        QTest::newRow("LF after a CR") << QByteArray("a\rb") << 2 << QByteArray("\n")
                                       << QByteArray("a\r\nb") << QList<QByteArray>{"a", "b"};
        QTest::newRow("LF before a CR") << QByteArray("a\rb") << 1 << QByteArray("\n")
                                        << QByteArray("a\n\rb") << QList<QByteArray>{"a\n\rb"};
        QTest::newRow("both, then text") << QByteArray("ab") << 1 << QByteArray("\r\nx")
                                         << QByteArray("a\r\nxb") << QList<QByteArray>{"a", "xb"};
    }
    void crPastedNextToLfIsALineBreak() {
        QFETCH(QByteArray, text);
        QFETCH(int, caret);
        QFETCH(QByteArray, pasted);
        QFETCH(QByteArray, after);
        QFETCH(QList<QByteArray>, lines);
        ShownMemo m(text.toStdString());
        m.Caret(std::size_t(caret));
        auto* mime = new QMimeData;
        mime->setData(QString::fromLatin1(TMemo::kBytesMimeType), pasted);
        QGuiApplication::clipboard()->setMimeData(mime);
        m.Key(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(QByteArray::fromStdString(m.memo.Text()), after);
        QCOMPARE(m.memo.Lines().Count(), lines.size());
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(QByteArray::fromStdString(m.memo.Lines()[i]), lines[i]);
        QCOMPARE(m.memo.Document().LineCount(), std::size_t(lines.size()));
    }

    void inputMethodPreeditAndCommit() {
        ShownMemo m("ab\r\ncd");
        m.memo.setFocus();
        m.Caret(1);
        const QImage before = m.memo.viewport()->grab().toImage();
        const QRect caretBefore = m.memo.CaretRect();

        QList<QInputMethodEvent::Attribute> attributes;
        attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 2, 1);
        QInputMethodEvent preedit(QStringLiteral("にほ"), attributes);
        QCoreApplication::sendEvent(&m.memo, &preedit);
        // Shown at the caret, with the caret inside it, but not in the text.
        QCOMPARE(m.memo.Text(), std::string("ab\r\ncd"));
        QVERIFY(m.memo.viewport()->grab().toImage() != before);
        QVERIFY(m.memo.CaretRect().x() > caretBefore.x() + 10);
        const QRect cursor = m.memo.inputMethodQuery(Qt::ImCursorRectangle).toRect();
        QCOMPARE(cursor, m.memo.CaretRect().translated(m.memo.viewport()->pos()));
        QCOMPARE(m.memo.inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("ab"));
        QCOMPARE(m.memo.inputMethodQuery(Qt::ImCursorPosition).toInt(), 1);
        QVERIFY(m.memo.inputMethodQuery(Qt::ImEnabled).toBool());
        QCOMPARE(m.memo.inputMethodQuery(Qt::ImFont).value<QFont>(), m.memo.font());

        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("日本"));
        QCoreApplication::sendEvent(&m.memo, &commit);
        QCOMPARE(m.memo.Text(), std::string("a\x93\xfa\x96\x7b"
                                            "b\r\ncd"));
        QCOMPARE(m.memo.CaretPos(), std::size_t(5));
        QCOMPARE(m.memo.viewport()->grab().toImage().isNull(), false);

        // A commit that replaces the character before the caret.
        QInputMethodEvent replace;
        replace.setCommitString(QStringLiteral("語"), -1, 1);
        QCoreApplication::sendEvent(&m.memo, &replace);
        QCOMPARE(m.memo.Text(), std::string("a\x93\xfa\x8c\xea"
                                            "b\r\ncd"));
        QCOMPARE(m.memo.inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
    }

    // Copy and paste within the memo carries every byte value exactly;
    // other programs get the text as shown, and text from them is encoded.
    void clipboardCarriesExactBytes() {
        std::string all;
        for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
        all += "\r\n\x88\x9f";
        ShownMemo m(all);
        m.Key(Qt::Key_A, Qt::ControlModifier);
        m.Key(Qt::Key_C, Qt::ControlModifier);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data->hasFormat(QString::fromLatin1(TMemo::kBytesMimeType)));
        QCOMPARE(data->data(QString::fromLatin1(TMemo::kBytesMimeType)).toStdString(), all);
        QCOMPARE(data->text(), Shown(all));
        QVERIFY(data->text().endsWith(QStringLiteral("\n\u4E9C")));

        m.Key(Qt::Key_End, Qt::ControlModifier);
        m.Key(Qt::Key_Insert, Qt::ShiftModifier);
        QCOMPARE(m.memo.Text(), all + all);
        m.Key(Qt::Key_A, Qt::ControlModifier);
        m.Key(Qt::Key_Delete, Qt::ShiftModifier);  // cut
        QVERIFY(m.memo.Text().empty());
        m.Key(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(m.memo.Text(), all + all);
        m.Key(Qt::Key_Home, Qt::ControlModifier);
        m.Key(Qt::Key_Right, Qt::ShiftModifier);
        m.Key(Qt::Key_Insert, Qt::ControlModifier);  // copy
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(
                     QString::fromLatin1(TMemo::kBytesMimeType)),
                 QByteArray(1, '\0'));

        // From another program: any line break becomes CR LF.
        QGuiApplication::clipboard()->setText(QStringLiteral("a\r\nb\rc\nd\u301C\U0001F600"));
        m.memo.SetText("");
        m.Key(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(m.memo.Text(), std::string("a\r\nb\r\nc\r\nd\x81\x60?"));
    }

    // The clipboard holds the copied bytes once and gives other programs
    // their text only when they ask, as UTF-8 of the text shown, keeping
    // none of it: each request builds its own. A copy of the same bytes
    // again shares the bytes held; a copy of other bytes holds those.
    void clipboardHoldsTheBytesOnceAndTextOnlyWhenAsked() {
        const QString bytesType = QString::fromLatin1(TMemo::kBytesMimeType);
        std::string all = "\x8a\xbf\x8e\x9a\r\nkana \xb1\xb2 \x80\xfd\x1b";
        for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
        ShownMemo m(all + all);
        m.memo.SetSelection(0, all.size());
        m.Key(Qt::Key_C, Qt::ControlModifier);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        const QByteArray bytes = data->data(bytesType);
        QCOMPARE(bytes.toStdString(), all);
        QCOMPARE(data->data(bytesType).constData(), bytes.constData());

        const QByteArray utf8 = data->data(QStringLiteral("text/plain"));
        QCOMPARE(utf8, Shown(all).toUtf8());
        QCOMPARE(data->text(), Shown(all));
        QVERIFY(data->data(QStringLiteral("text/plain")).constData() != utf8.constData());

        // The second half holds the same bytes: copied, they are the bytes held.
        m.memo.SetSelection(all.size(), 2 * all.size());
        m.Key(Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(bytesType).constData(),
                 bytes.constData());
        m.memo.SetSelection(4, all.size());
        m.Key(Qt::Key_C, Qt::ControlModifier);
        const QByteArray other = QGuiApplication::clipboard()->mimeData()->data(bytesType);
        QCOMPARE(other.toStdString(), all.substr(4));
        QVERIFY(other.constData() != bytes.constData());
    }

    // Another program's text never brings a 0 byte into the memo, where it
    // would cut its line for the converter and the text for the loader: it
    // becomes "?" like any character code page 932 cannot hold.
    void zeroFromAnotherProgramBecomesQuestionMark() {
        ShownMemo m;
        QGuiApplication::clipboard()->setText(QString::fromUtf8("a\0b\0c tail\nline2", 16));
        m.Key(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(m.memo.Text(), std::string("a?b?c tail\r\nline2"));
        QCOMPARE(m.memo.Lines().Count(), 2);

        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8("x\0", 2));
        QCoreApplication::sendEvent(&m.memo, &commit);
        QCOMPARE(m.memo.Text(), std::string("a?b?c tail\r\nline2x?"));
    }

    // In another program's text the control pictures and the private-use
    // characters that the memo shows in place of bytes are characters of
    // their own, which code page 932 cannot hold: "?", never the bytes they
    // stand for in the memo. Exact bytes come only with the memo's own format.
    void picturesAndByteEscapesFromAnotherProgramAreText() {
        ShownMemo m("\x1b$B\x0e\x80\xed");
        m.Key(Qt::Key_A, Qt::ControlModifier);
        m.Key(Qt::Key_C, Qt::ControlModifier);
        const QString copied = QGuiApplication::clipboard()->mimeData()->text();
        QCOMPARE(copied, QStringLiteral("\u241B$B\u240E\uF780\uF7ED"));

        QGuiApplication::clipboard()->setText(copied);  // as another program hands it back
        m.memo.SetText("");
        m.Key(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(m.memo.Text(), std::string("?$B???"));
        QGuiApplication::clipboard()->setText(QStringLiteral("\uF7FF\u2400\u2421"));
        m.Key(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(m.memo.Text(), std::string("?$B??????"));
    }

    // Text is composed before it is encoded: a character and its combining
    // marks become the one character code page 932 holds. A character
    // without marks keeps its code, where a full NFC would change it.
    void textIsComposedBeforeItIsEncoded_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        const QString ga = QStringLiteral("\u304B\u3099");  // か + combining voiced mark
        QTest::newRow("pasted が") << "paste" << ga << QByteArray("\x82\xaa");
        QTest::newRow("committed が") << "commit" << ga << QByteArray("\x82\xaa");
        QTest::newRow("typed が") << "type" << ga << QByteArray("\x82\xaa");
        QTest::newRow("パ and text around it") << "paste" << QStringLiteral("a\u30CF\u309Ab")
                                               << QByteArray(
                                                      "a\x83\x70"
                                                      "b");
        QTest::newRow("é is one character code page 932 lacks")
            << "paste" << QStringLiteral("e\u0301!") << QByteArray("?!");
        QTest::newRow("a compatibility ideograph and the Angstrom sign keep their codes")
            << "paste" << QStringLiteral("\uFA10\u212B") << QByteArray("\xfa\x9c\x81\xf0");
        QTest::newRow("half-width voiced mark is a character of its own")
            << "paste" << QStringLiteral("\uFF76\uFF9E") << QByteArray("\xb6\xde");
        QTest::newRow("a mark with nothing before it")
            << "paste" << QStringLiteral("\u3099\u304B") << QByteArray("?\x82\xa9");
    }
    void textIsComposedBeforeItIsEncoded() {
        QFETCH(QString, how);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        ShownMemo m;
        if (how == QLatin1String("paste")) {
            QGuiApplication::clipboard()->setText(text);
            m.Key(Qt::Key_V, Qt::ControlModifier);
        } else if (how == QLatin1String("commit")) {
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QCoreApplication::sendEvent(&m.memo, &commit);
        } else {
            // One key whose text is the whole sequence, as a compose key gives it.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
            QCoreApplication::sendEvent(&m.memo, &press);
        }
        QCOMPARE(QByteArray::fromStdString(m.memo.Text()), bytes);
    }

    void undoAndRedoTypedRuns() {
        ShownMemo m("x");
        m.Caret(1);
        m.Type(QStringLiteral("abc"));
        m.Key(Qt::Key_Backspace);
        m.Key(Qt::Key_Left);  // a caret move ends the run
        m.Type(QStringLiteral("Z"));
        QCOMPARE(m.memo.Text(), std::string("xaZb"));
        struct Row {
            Qt::Key key;
            Qt::KeyboardModifiers mods;
            const char* text;
        } rows[] = {
            {Qt::Key_Z, Qt::ControlModifier, "xab"},   // the typed Z
            {Qt::Key_Z, Qt::ControlModifier, "xabc"},  // the Backspace
            {Qt::Key_Z, Qt::ControlModifier, "x"},     // "abc" typed in a run, at once
            {Qt::Key_Z, Qt::ControlModifier, "x"},     // nothing more
            {Qt::Key_Y, Qt::ControlModifier, "xabc"},
            {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "xab"},
            {Qt::Key_Y, Qt::ControlModifier, "xaZb"},
            {Qt::Key_Y, Qt::ControlModifier, "xaZb"},  // nothing more
        };
        for (const Row& row : rows) {
            m.Key(row.key, row.mods);
            QVERIFY2(m.memo.Text() == row.text,
                     (m.memo.Text() + " instead of " + row.text).c_str());
        }
        QVERIFY(m.memo.CanUndo());
        m.memo.SetText("new");  // a new text starts a fresh history
        QVERIFY(!m.memo.CanUndo());
        QVERIFY(!m.memo.CanRedo());
    }

    // A byte that is no character is drawn as its hex value in a box: the
    // box holds drawn digits (no empty missing-glyph box), and different
    // bytes show different digits.
    void byteThatIsNoCharacterIsDrawnBoxed() {
        const auto cell = [](const std::string& text) {
            ShownMemo m(text);
            const int x1 = m.At(0).x() - 1;
            const QRect rect = m.memo.CaretRect();
            m.Caret(1);
            const QRect box(x1, rect.top(), m.memo.CaretRect().x() - x1, rect.height());
            QImage image =
                m.memo.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            return image.copy(box);
        };
        // Dark pixels strictly inside the box, away from its border.
        const auto inked = [](const QImage& image) {
            int count = 0;
            for (int y = 3; y < image.height() - 3; ++y)
                for (int x = 3; x < image.width() - 3; ++x) count += qGray(image.pixel(x, y)) < 128;
            return count;
        };
        const QImage blank = cell(" ");
        const QImage x80 = cell("\x80");
        const QImage xfd = cell("\xfd");
        const QImage lone = cell("\x9f");  // a lead byte alone
        QVERIFY(x80.width() >= 8);
        QCOMPARE(inked(blank), 0);
        QVERIFY(inked(x80) > 4);
        QVERIFY(inked(xfd) > 4);
        QVERIFY(inked(lone) > 4);
        QVERIFY(x80 != xfd);
        QVERIFY(x80 != lone);
    }

    // The hex digits of a boxed byte are told apart at the memo's size: two
    // bytes that differ in one digit, in either place, draw differently,
    // 8 and B, 0 and D most of all; the two digits of every byte stand
    // apart, a blank column between them. Every control byte draws its own
    // picture, as tall as the digits. With VELLORAN_SCREENSHOTS set to a
    // folder, the memo holding the C0 controls, DEL, 0x80-0xA0 and
    // 0xFD-0xFF is saved there as drawn (at QT_SCALE_FACTOR).
    void drawnCellsTellTheirDigitsApart() {
        std::string text;
        for (int b = 0; b < 0x20; ++b) text += static_cast<char>(b);
        text += "\x7f\r\n";
        for (int b = 0x80; b <= 0xA0; ++b) text += std::string(1, static_cast<char>(b)) + " ";
        text += "\r\n\xfd \xfe \xff";
        ShownMemo m(text);
        m.memo.resize(700, 100);  // room for the longest line
        m.memo.clearFocus();      // no caret in the picture
        const QImage shown =
            m.memo.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (const QByteArray folder = qgetenv("VELLORAN_SCREENSHOTS"); !folder.isEmpty()) {
            shown.save(QString::fromLocal8Bit(folder) +
                       QStringLiteral("/cells-%1.png").arg(shown.devicePixelRatio()));
        }
        if (shown.devicePixelRatio() != 1) QSKIP("the pixel checks are for scale 1");

        // The cell of a byte as the memo draws it, and one drawn alone at
        // that size for bytes the memo shows as characters (B0, D0, 00).
        const QImage box80 = CellImage(m, shown, 35, 36);
        const auto cellOf = [&](unsigned char byte) {
            QImage image(box80.size(), QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            velloran::DrawByteCell(painter, QRectF(QPointF(0, 0), QSizeF(box80.size())), byte,
                                   Qt::black);
            return image;
        };
        QCOMPARE(cellOf(0x80), box80);
        const std::pair<unsigned char, unsigned char> differing[] = {
            {0x80, 0xB0}, {0x88, 0x8B}, {0xD0, 0x00}, {0x80, 0x8D},
            {0x8D, 0x8B}, {0x08, 0x0B}, {0xBD, 0x80}, {0xFD, 0xFE},
        };
        for (const auto& [a, b] : differing) {
            QVERIFY2(cellOf(a) != cellOf(b), qPrintable(QStringLiteral("%1 and %2 look alike")
                                                            .arg(a, 2, 16, QLatin1Char('0'))
                                                            .arg(b, 2, 16, QLatin1Char('0'))));
        }
        // Inside the frame: the columns with ink form two runs, one per digit.
        const auto dark = [](const QImage& image, int x, int y) {
            return qGray(image.pixel(x, y)) < 128;
        };
        for (int byte = 0; byte < 256; ++byte) {
            const QImage cell = cellOf(static_cast<unsigned char>(byte));
            int runs = 0;
            bool inRun = false;
            int inkedRows = 0;
            for (int x = 2; x < cell.width() - 2; ++x) {
                bool inked = false;
                for (int y = 2; y < cell.height() - 2; ++y) inked = inked || dark(cell, x, y);
                runs += inked && !inRun;
                inRun = inked;
            }
            for (int y = 2; y < cell.height() - 2; ++y) {
                bool inked = false;
                for (int x = 2; x < cell.width() - 2; ++x) inked = inked || dark(cell, x, y);
                inkedRows += inked;
            }
            QVERIFY2(runs == 2, qPrintable(QStringLiteral("byte %1: %2 runs of ink")
                                               .arg(byte, 2, 16, QLatin1Char('0'))
                                               .arg(runs)));
            QVERIFY2(inkedRows >= 5, qPrintable(QString::number(byte, 16)));
        }
        // The controls and DEL, each unlike every other, in cells wider
        // than a box, for their three letters.
        std::vector<QImage> controls;
        for (std::size_t pos = 0; pos <= 0x20; ++pos) {
            const QImage cell = CellImage(m, shown, pos, pos + 1);
            if (pos == 9) continue;  // TAB stays a tab
            QVERIFY2(cell.width() > box80.width(),
                     qPrintable(QStringLiteral("%1: %2").arg(pos).arg(cell.width())));
            for (const QImage& other : controls)
                QVERIFY2(cell != other, qPrintable(QString::number(pos)));
            controls.push_back(cell);
        }
    }

    // A control cell is as wide for the caret, the mouse and the chunks of
    // a long line as it is drawn: on a line of controls and boxed bytes
    // longer than a chunk, every control advances the caret by one width
    // and every box by another, and a click on a cell's left or right part
    // puts the caret in front of it or behind it.
    void controlCellsHaveOneWidthThroughout() {
        std::string line;
        for (int i = 0; i < 300; ++i) line += i % 3 == 2 ? '\x80' : '\x1b';
        ShownMemo m(line);
        m.memo.resize(2000, 100);
        const auto x = [&](std::size_t pos) {
            m.Caret(pos);
            return m.memo.CaretRect().x() + m.memo.horizontalScrollBar()->value();
        };
        const int control = x(1) - x(0);
        const int box = x(3) - x(2);
        QVERIFY(control > box);
        for (std::size_t pos = 0; pos < line.size(); ++pos) {
            QCOMPARE(x(pos + 1) - x(pos), line[pos] == '\x80' ? box : control);
        }
        m.Caret(0);
        QTest::mouseClick(m.memo.viewport(), Qt::LeftButton, {},
                          QPoint(x(3) + control / 4, m.memo.CaretRect().center().y()));
        QCOMPARE(m.memo.CaretPos(), std::size_t(3));
        m.Caret(0);
        QTest::mouseClick(m.memo.viewport(), Qt::LeftButton, {},
                          QPoint(x(3) + control * 3 / 4, m.memo.CaretRect().center().y()));
        QCOMPARE(m.memo.CaretPos(), std::size_t(4));
    }

    // Every double-byte code that code page 932's table decodes (glibc's
    // CP932, user-defined area and twins included) is one character: Right
    // and Left step over it at once; it is drawn as a character, never a hex
    // box, and a twin exactly as the code the table encodes its character
    // to; a copy gives other programs its character.
    void everyCharacterOfTheCodePageIsOneCharacter() {
        const std::vector<velloran::testutil::Cp932Character> all =
            velloran::testutil::DoubleByteCharacters();
        QVERIFY(all.size() > 9000);
        velloran::testutil::GlibcCp932 glibc;
        ShownMemo m;
        // Large enough that no glyph fills the frame of a box.
        QFont font = m.memo.font();
        font.setPixelSize(24);
        m.memo.setFont(font);
        m.memo.resize(16 * 24 + 40, 50 * 28);
        QVERIFY(QTest::qWaitForWindowExposed(&m.memo));

        // The frame test finds the box of a byte that is no character.
        m.memo.SetText("\x80\xed");
        m.memo.clearFocus();  // no caret in the picture
        const QImage boxes = m.memo.viewport()->grab().toImage();
        const int boxWidth = CellImage(m, boxes, 0, 1).width();
        QVERIFY(StartsWithHexBox(CellImage(m, boxes, 0, 1), boxWidth));
        QVERIFY(StartsWithHexBox(CellImage(m, boxes, 1, 2), boxWidth));

        // A memo at a time holds the codes of one lead byte, 16 to a line;
        // under each line, a line of the codes the table encodes their
        // characters to (the same codes but for twins). Empty lines between
        // them keep a glyph that reaches out of its line off the other.
        constexpr std::size_t kPerLine = 16;
        std::size_t checked = 0;
        int twins = 0;
        for (std::size_t first = 0; first < all.size();) {
            std::size_t last = first;
            while (last < all.size() && all[last].bytes[0] == all[first].bytes[0]) ++last;
            std::string text;
            QString expected;
            std::vector<std::size_t> lineStarts;
            for (std::size_t i = first; i < last; i += kPerLine) {
                const std::size_t n = std::min(kPerLine, last - i);
                std::string codes, encoded;
                QString characters;
                for (std::size_t k = i; k < i + n; ++k) {
                    codes += all[k].bytes;
                    const std::optional<std::string> usual = glibc.Encode(all[k].character);
                    QVERIFY(usual && usual->size() == 2);
                    twins += *usual != all[k].bytes;
                    encoded += *usual;
                    characters += QChar(static_cast<char16_t>(all[k].character));
                }
                if (!text.empty()) {
                    text += "\r\n\r\n";
                    expected += QStringLiteral("\n\n");
                }
                lineStarts.push_back(text.size());
                text += codes + "\r\n\r\n" + encoded;
                expected += characters + QStringLiteral("\n\n") + characters;
            }
            m.memo.SetText(text);
            m.memo.clearFocus();  // no caret in the picture
            const QImage shown =
                m.memo.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            for (const std::size_t start : lineStarts) {
                const std::size_t end = text.find('\r', start);
                const std::size_t below = end + 4;  // the line of the usual codes
                m.Caret(start);
                for (std::size_t pos = start; pos < end; pos += 2) {
                    m.Key(Qt::Key_Right);
                    QCOMPARE(m.memo.CaretPos(), pos + 2);
                }
                for (std::size_t pos = end; pos > start; pos -= 2) {
                    m.Key(Qt::Key_Left);
                    QCOMPARE(m.memo.CaretPos(), pos - 2);
                }
                for (std::size_t pos = start; pos < end; pos += 2) {
                    const QImage cell = CellImage(m, shown, pos, pos + 2);
                    const QByteArray code = QByteArray::fromStdString(text.substr(pos, 2)).toHex();
                    QVERIFY2(!StartsWithHexBox(cell, boxWidth), code.constData());
                    QVERIFY2(
                        cell == CellImage(m, shown, below + pos - start, below + pos - start + 2),
                        code.constData());
                    ++checked;
                }
            }
            m.Key(Qt::Key_A, Qt::ControlModifier);
            m.Key(Qt::Key_C, Qt::ControlModifier);
            QCOMPARE(QGuiApplication::clipboard()->mimeData()->text(), expected);
            first = last;
        }
        QCOMPARE(checked, all.size());
        QVERIFY(twins > 0);
    }

    void contextMenuOffersTheEditingCommands() {
        ShownMemo m("abc");
        const char* labels[] = {"&Undo",  "&Redo",  "Cu&t",      "&Copy",
                                "&Paste", "Delete", "Select All"};
        const auto actions = [&m] {
            std::unique_ptr<QMenu> menu(m.memo.CreateContextMenu());
            std::vector<std::pair<QString, bool>> seen;
            for (QAction* a : menu->actions()) {
                if (!a->isSeparator())
                    seen.emplace_back(a->text().section(QLatin1Char('\t'), 0, 0), a->isEnabled());
            }
            return seen;
        };
        auto seen = actions();
        QCOMPARE(seen.size(), std::size(labels));
        for (std::size_t i = 0; i < seen.size(); ++i)
            QCOMPARE(seen[i].first, QCoreApplication::translate("QWidgetTextControl", labels[i]));
        QGuiApplication::clipboard()->setText(QStringLiteral("p"));
        const std::vector<bool> fresh = {false, false, false, false, true, false, true};
        for (std::size_t i = 0; i < seen.size(); ++i) QCOMPARE(seen[i].second, bool(fresh[i]));

        m.Caret(3);
        m.Type(QStringLiteral("d"));
        m.memo.SetSelection(0, 2);
        seen = actions();
        const std::vector<bool> edited = {true, false, true, true, true, true, true};
        for (std::size_t i = 0; i < seen.size(); ++i) QCOMPARE(seen[i].second, bool(edited[i]));

        // The actions do what they say: Delete removes the selection.
        std::unique_ptr<QMenu> menu(m.memo.CreateContextMenu());
        menu->actions().at(6)->trigger();  // Delete, counting the separator after Redo
        QCOMPARE(m.memo.Text(), std::string("cd"));
    }

    // A screen reader reads the caret's line, with offsets in characters.
    void accessibleTextGivesTheCurrentLine() {
        ShownMemo m("one\r\n\x93\xf1\x8d\x73\x96\xda\x1b\r\nthree");
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&m.memo);
        QVERIFY(accessible);
        QAccessibleTextInterface* text = accessible->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), Shown(m.memo.Text()).size());
        m.Caret(9);  // in the second line, after two kanji
        QCOMPARE(text->cursorPosition(), 6);
        int start = -1, end = -1;
        QCOMPARE(
            text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end),
            QStringLiteral("二行目\u241B"));
        QCOMPARE(start, 4);
        QCOMPARE(end, 8);
        QCOMPARE(text->textAfterOffset(6, QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("three"));
        QCOMPARE(text->text(0, 3), QStringLiteral("one"));
        text->setSelection(0, 1, 5);
        QCOMPARE(m.memo.SelText(), std::string("ne\r\n\x93\xf1"));
        text->setCursorPosition(9);
        QCOMPARE(m.memo.CaretPos(), std::size_t(14));
    }
};

QTEST_MAIN(MemoTest)
#include "test_memo.moc"
