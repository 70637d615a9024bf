// The print command end to end: listings printed by the print button to PDF
// files, as a user would choose a PDF file in the print dialog, and read back
// with poppler's tools.
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <string>

#include "app/MainForm.h"
#include "conv/sjisconv.h"
#include "printing/printchannel.h"
#include "printing/qt/printer.h"
#include "printing/qt/qtprintdevice.h"
#include "tests/app/test_print_pdf.h"
#include "tests/support/guitest.h"

using guitest::WriteFile;
using printtest::PdfPages;
using printtest::PdfText;
using printtest::PrintScript;

namespace {

QString Utf8(const std::string& s) { return QString::fromStdString(s); }

// Memo text of count numbered lines "line <i>".
std::string NumberedLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

// Printed lines a page of the listing holds: every line is the printer
// font's cell height plus two pixels high, and one such line stays empty at
// the foot of each page.
int LinesPerPage(TOrvanForm& form, QPrinter& printer) {
    const QFont font = velloran::QtPrintDevice::MapFont(form.Memo->font(), form.Memo->logicalDpiY(),
                                                        printer.logicalDpiY());
    const int line = QFontMetrics(font, &printer).height() + 2;
    return printer.height() / line - 1;
}

}  // namespace

class PrintTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString Pdf(const char* name) const { return dir_.path() + "/" + name + ".pdf"; }
    std::string Path(const char* name) const { return (dir_.path() + "/" + name).toStdString(); }

public:
    // No print server takes part: the listings go to PDF files only, and no
    // printer of the machine is touched. libcups reads the server once, so
    // this is set before the application starts.
    static void initMain() { qputenv("CUPS_SERVER", "/nonexistent/velloran-test/cups.sock"); }

private slots:
    void initTestCase() {
        QVERIFY2(QFontDatabase::families().contains(QStringLiteral("IPAMincho")),
                 "the IPA Mincho font (fonts-ipafont) is needed");
        const QStringList missing = printtest::MissingTools();
        QVERIFY2(missing.isEmpty(), qPrintable("poppler-utils is needed: " + missing.join(", ")));
        // The printer object as it stands once printing has been used: with
        // no print server it has no system printer, and the dialog picks the
        // PDF file.
        velloran::TPrinter::Instance().Printer();
    }

    void init() {
        sjisconv::KanjiMode = 0;
        sjisconv::KanaMode = 0;
    }

    // Before any load the header's second line is fifteen spaces and
    // nothing else; the body lines carry their index from 0, right-aligned
    // in seven characters between two and three spaces, in the memo's face
    // at 9 points.
    void listingLayoutBeforeAnyLoad() {
        guitest::ErrorBoxes boxes;
        PrintScript dialog;
        dialog.answers = {{true, Pdf("layout")}};
        TOrvanForm form;
        std::string text;
        for (int i = 0; i < 12; ++i)
            text += (i == 2 ? std::string() : "abc" + std::to_string(i)) + "\r\n";
        form.Memo->SetText(text);
        form.Button4->click();
        QVERIFY(boxes.shown.empty());
        QCOMPARE(dialog.requests.size(), std::size_t{1});

        QCOMPARE(PdfPages(Pdf("layout")), 1);
        QCOMPARE(printtest::PdfFonts(Pdf("layout")), QStringList{"IPAMincho 9"});

        const auto words = printtest::PdfWords(Pdf("layout"));
        QVERIFY(!words.empty());
        QCOMPARE(words.front().text, QStringLiteral("0"));  // nothing drawn above the body

        // Column arithmetic in the memo's fixed-pitch face: the index's last
        // digit stands in column 8, the text begins in column 12.
        const auto zero = printtest::FindWord(words, "0");
        const auto abc0 = printtest::FindWord(words, "abc0");
        const auto ten = printtest::FindWord(words, "10");
        QVERIFY(zero && abc0 && ten);
        const double column = (abc0->xMin - zero->xMin) / 4;
        QVERIFY(column > 0);
        const QRectF area = velloran::TPrinter::Instance().Printer().pageLayout().paintRectPoints();
        QVERIFY2(std::abs(zero->xMin - 8 * column - area.left()) < 0.5,
                 qPrintable(QStringLiteral("left edge %1, expected %2")
                                .arg(zero->xMin - 8 * column)
                                .arg(area.left())));
        QVERIFY(std::abs(ten->xMin - 7 * column - area.left()) < 0.5);

        // Four header lines above the body, then one line per memo line
        // (the empty one included).
        const auto abc1 = printtest::FindWord(words, "abc1");
        const auto abc11 = printtest::FindWord(words, "abc11");
        QVERIFY(abc1 && abc11);
        const double pitch = abc1->yMin - abc0->yMin;
        QVERIFY(pitch > 0);
        QVERIFY(std::abs(abc11->yMin - abc0->yMin - 11 * pitch) < 0.5);
        QVERIFY(!printtest::FindWord(words, "12"));
        const double top = abc0->yMin - 4 * pitch;  // the first header line's top
        QVERIFY(top >= area.top());
        QVERIFY(top < area.top() + pitch);
    }

    // With a file loaded the name follows the fifteen spaces on the second
    // line; its Japanese name and an EUC-JP text, converted, print as
    // Japanese text.
    void japaneseTextAfterConvert() {
        const std::string name = Path("日本語の文章.txt");
        WriteFile(name,
                  "\xb4\xc1\xbb\xfa EUC\n"                // 漢字 EUC
                  "\x8e\xb6\x8e\xc5 kana\n"               // ｶﾅ (SS2) kana
                  "\xa4\xd2\xa4\xe9\xa4\xac\xa4\xca\n");  // ひらがな
        guitest::ErrorBoxes boxes;
        guitest::DialogScript files;
        files.answers = {name};
        PrintScript dialog;
        dialog.answers = {{true, Pdf("japanese")}};
        TOrvanForm form;
        form.Button1->click();
        form.Button2->click();
        form.Button4->click();
        QVERIFY(boxes.shown.empty());

        const QStringList lines = printtest::Lines(PdfText(Pdf("japanese")));
        QCOMPARE(lines, (QStringList{Utf8(name), "0 漢字 EUC", "1 ｶﾅ kana", "2 ひらがな"}));

        const auto words = printtest::PdfWords(Pdf("japanese"));
        const auto file = printtest::FindWord(words, Utf8(name));
        const auto zero = printtest::FindWord(words, "0");
        const auto one = printtest::FindWord(words, "1");
        QVERIFY(file && zero && one);
        const double pitch = one->yMin - zero->yMin;
        const double column = zero->xMax - zero->xMin;
        // Second of four header lines, after fifteen spaces.
        QVERIFY(std::abs(zero->yMin - file->yMin - 3 * pitch) < 0.5);
        QVERIFY(std::abs(file->xMin - (zero->xMin - 8 * column) - 15 * column) < 0.5);
    }

    // The header prints the loaded file's name: a Shift_JIS name shows its
    // kanji through code page 932, a UTF-8 name its characters; control
    // bytes print as "?" and never break the header.
    void headerShowsTheNameOfAnyEncoding_data() {
        QTest::addColumn<QByteArray>("namePart");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Shift_JIS")
            << QByteArray("sjis_\x8a\xbf\x8e\x9a.txt") << QStringLiteral("sjis_漢字.txt");
        QTest::newRow("Shift_JIS 5C")
            << QByteArray("sjis5c_\x95\x5c.txt") << QStringLiteral("sjis5c_表.txt");
        QTest::newRow("UTF-8") << QByteArray("utf8_漢字.txt") << QStringLiteral("utf8_漢字.txt");
        QTest::newRow("control bytes") << QByteArray("a\tb\x0c.txt") << QStringLiteral("a?b?.txt");
    }
    void headerShowsTheNameOfAnyEncoding() {
        QFETCH(QByteArray, namePart);
        QFETCH(QString, shown);
        const std::string name = Path("") + namePart.toStdString();
        WriteFile(name, "x\n");
        guitest::ErrorBoxes boxes;
        guitest::DialogScript files;
        files.answers = {name};
        PrintScript dialog;
        dialog.answers = {{true, Pdf("named")}};
        TOrvanForm form;
        form.Button1->click();
        form.Button4->click();
        QVERIFY(boxes.shown.empty());
        const QStringList lines = printtest::Lines(PdfText(Pdf("named")));
        QCOMPARE(lines, (QStringList{Utf8(Path("")) + shown, "0 x"}));
    }

    void emptyMemoPrintsTheHeaderOnly() {
        WriteFile(Path("empty.txt"), "");
        guitest::ErrorBoxes boxes;
        guitest::DialogScript files;
        files.answers = {Path("empty.txt")};
        PrintScript dialog;
        dialog.answers = {{true, Pdf("empty")}};
        TOrvanForm form;
        form.Button1->click();
        form.Button4->click();
        QVERIFY(boxes.shown.empty());
        QCOMPARE(PdfPages(Pdf("empty")), 1);
        QCOMPARE(printtest::Lines(PdfText(Pdf("empty"))), QStringList{Utf8(Path("empty.txt"))});
    }

    // A page holds the lines that fit less one; a listing whose last line
    // fills its page ends with an empty page.
    void pagesOfALongListing_data() {
        QTest::addColumn<int>("fullPages");
        QTest::addColumn<int>("extra");
        QTest::newRow("one line on the last page") << 2 << 1;
        QTest::newRow("last page full") << 2 << 0;
        QTest::newRow("last page one line short") << 2 << -1;
    }

    void pagesOfALongListing() {
        QFETCH(int, fullPages);
        QFETCH(int, extra);
        guitest::ErrorBoxes boxes;
        PrintScript dialog;
        dialog.answers = {{true, Pdf("long")}};
        TOrvanForm form;

        // The printer as the dialog will leave it, to count the lines a page
        // holds.
        QPrinter& printer = velloran::TPrinter::Instance().Printer();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageMargins(QMarginsF(20, 15, 20, 15), QPageLayout::Millimeter);
        const int perPage = LinesPerPage(form, printer);
        QVERIFY(perPage > 10);

        const int printed = fullPages * perPage + extra;  // four header lines included
        const int count = printed - 4;
        form.Memo->SetText(NumberedLines(count));
        form.Button4->click();
        QVERIFY(boxes.shown.empty());

        const int pages = printed / perPage + 1;
        QCOMPARE(PdfPages(Pdf("long")), pages);
        // Page 1: the header and the body up to index perPage - 5; page 2
        // begins with the next index.
        const QStringList first = printtest::Lines(PdfText(Pdf("long"), 1, 1));
        const QStringList second = printtest::Lines(PdfText(Pdf("long"), 2, 2));
        QCOMPARE(first.size(), perPage - 4);  // the header holds spaces only
        QCOMPARE(first.last(), QStringLiteral("%1 line %1").arg(perPage - 5));
        QCOMPARE(second.first(), QStringLiteral("%1 line %1").arg(perPage - 4));
        const QStringList last = printtest::Lines(PdfText(Pdf("long"), pages, pages));
        if (printed % perPage == 0) {
            QVERIFY(last.isEmpty());
            QCOMPARE(printtest::Lines(PdfText(Pdf("long"), pages - 1, pages - 1)).last(),
                     QStringLiteral("%1 line %1").arg(count - 1));
        } else {
            QCOMPARE(last.last(), QStringLiteral("%1 line %1").arg(count - 1));
        }
    }

    // A second request while the listing prints (the window handles its
    // events between pages) shows its dialog; confirming it is refused with
    // "印刷中" and the listing goes on as if nothing had happened, on the
    // printer it began with.
    void secondRequestWhilePrinting_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }

    void secondRequestWhilePrinting() {
        QFETCH(bool, confirm);
        guitest::ErrorBoxes boxes;
        PrintScript dialog;
        TOrvanForm form;
        form.Memo->SetText(NumberedLines(150));  // three pages

        dialog.answers = {{true, Pdf("alone")}};
        form.Button4->click();
        QCOMPARE(PdfPages(Pdf("alone")), 3);

        // The second dialog would point the printer at another file.
        dialog.answers = {{true, Pdf("first")}, {confirm, Pdf("second")}};
        bool firstDone = false;
        bool secondDuringFirst = false;
        QTimer::singleShot(0, &form, [&] {
            secondDuringFirst = !firstDone;
            form.Button4->click();
        });
        form.Button4->click();
        firstDone = true;

        QVERIFY(secondDuringFirst);
        QCOMPARE(dialog.requests.size(), std::size_t{3});
        if (confirm) {
            QCOMPARE(boxes.shown.size(), std::size_t{1});
            QCOMPARE(boxes.shown[0].text, QStringLiteral("印刷中."));
        } else {
            QVERIFY(boxes.shown.empty());
        }
        QVERIFY(!QFileInfo::exists(Pdf("second")));
        QCOMPARE(velloran::TPrinter::Instance().Printer().outputFileName(), Pdf("first"));
        QVERIFY(!velloran::TPrinter::Instance().Printing);
        QCOMPARE(PdfPages(Pdf("first")), 3);
        QCOMPARE(PdfText(Pdf("first")), PdfText(Pdf("alone")));

        // And the next request prints again.
        boxes.shown.clear();
        dialog.answers = {{true, Pdf("after")}};
        form.Button4->click();
        QVERIFY(boxes.shown.empty());
        QCOMPARE(PdfText(Pdf("after")), PdfText(Pdf("alone")));
    }

    // The memo changed while the listing prints: the count of lines stays as
    // it was read at the start, the lines not yet printed show the new text,
    // and indices past the new end print without text.
    void memoEditedWhilePrinting() {
        guitest::ErrorBoxes boxes;
        PrintScript dialog;
        dialog.answers = {{true, Pdf("edited")}};
        TOrvanForm form;
        form.Memo->SetText(NumberedLines(150));
        QTimer::singleShot(0, &form, [&] { form.Memo->SetText("short 0\r\nshort 1\r\n"); });
        form.Button4->click();
        QVERIFY(boxes.shown.empty());

        QCOMPARE(PdfPages(Pdf("edited")), 3);
        const QStringList first = printtest::Lines(PdfText(Pdf("edited"), 1, 1));
        const QStringList rest = printtest::Lines(PdfText(Pdf("edited"), 2, 3));
        QVERIFY(first.size() > 2 && !rest.isEmpty());
        const int lastOnFirst = first.last().section(' ', 0, 0).toInt();
        QCOMPARE(first.last(), QStringLiteral("%1 line %1").arg(lastOnFirst));
        for (int i = 0; i < rest.size(); ++i)
            QCOMPARE(rest[i], QString::number(lastOnFirst + 1 + i));
        QCOMPARE(rest.last(), QStringLiteral("149"));
    }

    // Closing the window while a listing prints (here as the first page
    // ends) stops the listing there: the job ends at once with the pages
    // laid out, the first whole and the second just begun, and the print
    // command returns so that the program's loop can end.
    void closingTheWindowEndsTheListing() {
        guitest::ErrorBoxes boxes;
        PrintScript dialog;
        dialog.answers = {{true, Pdf("closed")}};
        TOrvanForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.Memo->SetText(NumberedLines(3000));  // some fifty pages
        QTimer::singleShot(0, &form, [&] { form.close(); });
        form.Button4->click();
        QVERIFY(boxes.shown.empty());
        QVERIFY(!form.isVisible());
        QVERIFY(!velloran::TPrinter::Instance().Printing);

        QCOMPARE(PdfPages(Pdf("closed")), 2);
        const int perPage = LinesPerPage(form, velloran::TPrinter::Instance().Printer());
        const QStringList first = printtest::Lines(PdfText(Pdf("closed"), 1, 1));
        QCOMPARE(first.size(), perPage - 4);
        QCOMPARE(first.last(), QStringLiteral("%1 line %1").arg(perPage - 5));
        QVERIFY(printtest::Lines(PdfText(Pdf("closed"), 2, 2)).isEmpty());
    }

    // A job that cannot begin (its PDF file cannot be created) shows its
    // message and leaves no job open; the choice stays in force.
    void jobThatCannotBegin() {
        guitest::ErrorBoxes boxes;
        PrintScript dialog;
        TOrvanForm form;
        form.Memo->SetText("abc\r\n");
        const QString missing = dir_.path() + "/no such folder/out.pdf";
        dialog.answers = {{true, missing}};
        form.Button4->click();
        QCOMPARE(boxes.shown.size(), std::size_t{1});
        QCOMPARE(boxes.shown[0].text, QStringLiteral("選択したﾌﾟﾘﾝﾀは有効ではありません."));
        QCOMPARE(velloran::TPrinter::Instance().Printer().outputFileName(), missing);
        QVERIFY(!velloran::TPrinter::Instance().Printing);

        boxes.shown.clear();
        dialog.answers = {{true, Pdf("recovered")}};
        form.Button4->click();
        QVERIFY(boxes.shown.empty());
        QCOMPARE(printtest::Lines(PdfText(Pdf("recovered"))), QStringList{"0 abc"});
    }

    // A cancelled dialog prints nothing and changes nothing; the copies
    // confirmed land in the printer's settings and the listing is sent once.
    void cancelAndCopies() {
        guitest::ErrorBoxes boxes;
        PrintScript dialog;
        TOrvanForm form;
        form.Memo->SetText("abc\r\n");
        dialog.answers = {{true, Pdf("copies"), 3}};
        form.Button4->click();
        QVERIFY(boxes.shown.empty());
        QPrinter& printer = velloran::TPrinter::Instance().Printer();
        QCOMPARE(printer.copyCount(), 3);
        QCOMPARE(PdfPages(Pdf("copies")), 1);
        QCOMPARE(printtest::Lines(PdfText(Pdf("copies"))), QStringList{"0 abc"});

        QVERIFY(QFile::remove(Pdf("copies")));
        dialog.answers = {{false, Pdf("cancelled"), 5}};
        form.Button4->click();
        QVERIFY(boxes.shown.empty());
        QCOMPARE(dialog.requests.size(), std::size_t{2});
        QVERIFY(!QFileInfo::exists(Pdf("copies")));
        QVERIFY(!QFileInfo::exists(Pdf("cancelled")));
        QCOMPARE(printer.copyCount(), 3);
        QCOMPARE(printer.outputFileName(), Pdf("copies"));
        printer.setCopyCount(1);
    }
};

QTEST_MAIN(PrintTest)
#include "test_print.moc"
