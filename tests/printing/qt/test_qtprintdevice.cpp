// The QPrinter device: font mapping, and real listings printed to PDF and
// read back with poppler's pdftotext.
#include <QFile>
#include <QFontDatabase>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <string>

#include "platform/error.h"
#include "printing/printchannel.h"
#include "printing/qt/qtprintdevice.h"

using velloran::PrinterTextChannel;
using velloran::QtPrintDevice;

namespace {

// Latin-1, except that 0xFF stands for a byte without a character, shown as a
// private-use code point the way the memo's codec shows such bytes.
std::u16string TestDecode(std::string_view bytes) {
    // Each byte gives exactly one UTF-16 unit, so positions in the bytes and in the text agree.
    std::u16string text;
    for (char b : bytes) {
        // Where char is signed, a byte such as 0x82 is negative; the cast brings it back to
        // 0..255, so the test against 0xFF and the widening both see the real byte value.
        const auto u = static_cast<unsigned char>(b);
        text.push_back(u == 0xFF ? char16_t{0xF7FF} : char16_t{u});
    }
    return text;
}

// Sized in pixels, not points: the tests pass 96 dpi along with it, which makes it a 9 pt font on
// paper.
QFont MemoFont() {
    QFont font(QStringLiteral("IPAGothic"));
    font.setPixelSize(12);
    return font;
}

// Pages of a PDF: its page objects, not the page tree ("/Pages").
int PageCount(const QString& path) {
    QFile file(path);
    // -1 sets an unreadable file apart from a PDF in which no page object is found.
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray data = file.readAll();
    // The lookahead turns down "/Pages" and longer names. Reading the file as Latin-1 maps every
    // byte to one character, so binary streams in the PDF cannot upset the search.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![s\\w])"));
    int n = 0;
    for (auto it = page.globalMatch(QString::fromLatin1(data)); it.hasNext(); it.next()) ++n;
    return n;
}

// pdftotext of the given pages (0 = all), or a null string without poppler.
QString PdfText(const QString& path, int page = 0, const QStringList& extra = {}) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty()) return QString();
    QStringList args = extra;
    // First and last page get the same number, which limits the output to that page.
    if (page > 0) args << "-f" << QString::number(page) << "-l" << QString::number(page);
    // The final "-" sends the text to standard output, where it is collected below.
    args << path << "-";
    QProcess process;
    process.start(tool, args);
    // A tool that does not start, needs over 30 seconds or reports an error also gives the null
    // string. The wait comes first because the exit code means nothing until the process has
    // ended.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A6 is 105 x 148 mm, so with 10 mm margins a page fills after few lines. The corner test computes
// its expected position from this margin and must change with it.
void SetUpPdf(QPrinter& printer, const QString& path) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A6));
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
}

// For i = 0 and "row0" the line is two spaces, "      0", three spaces and "row0"; the listing
// test looks for the number and the text with only white space between them.
std::string BodyLine(int i, const std::string& text) {
    return "  " + velloran::RightAlignNumber(7, i) + "   " + text + "\r\n";
}

}  // namespace

// Qt Test runs the private slots: initTestCase first, and mapFont once for each row of
// mapFont_data. The font tests need no print job; the later ones send text through a
// PrinterTextChannel into a PDF in a temporary folder and examine the result.
class TestQtPrintDevice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A failure here keeps the other slots from running. With a substituted font the glyph and
        // size checks would depend on the machine.
        QVERIFY2(QFontDatabase::families().contains(QStringLiteral("IPAGothic")),
                 "the IPA Gothic font (fonts-ipafont) is needed");
    }

    // Expected sizes come from two steps: font pixels to whole points, then points * printerDpi /
    // 72 to printer pixels. The first row gives 12 * 72 / 96 = 9 pt and 9 * 1200 / 72 = 150.
    void mapFont_data() {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<int>("fontDpi");
        QTest::addColumn<int>("printerDpi");
        QTest::addColumn<int>("pixels");
        QFont px12;
        px12.setPixelSize(12);
        QFont px16;
        px16.setPixelSize(16);
        QFont pt10;
        pt10.setPointSize(10);
        // 12 px at 96 dpi is 9 pt.
        QTest::newRow("memo font at 1200 dpi") << px12 << 96 << 1200 << 150;
        // 9 * 300 / 72 = 37.5, which must become 38.
        QTest::newRow("half pixel rounds up") << px12 << 96 << 300 << 38;
        QTest::newRow("memo font at 72 dpi") << px12 << 96 << 72 << 9;
        QTest::newRow("16 px is 12 pt") << px16 << 96 << 600 << 100;
        // 12 px at 120 dpi is 7.2 pt, printed as 7 pt.
        QTest::newRow("whole points first") << px12 << 120 << 600 << 58;
        // 10 pt at 96 dpi is a 13 px font, 9.75 pt, printed as 10 pt.
        QTest::newRow("point-size font") << pt10 << 96 << 720 << 100;
    }

    void mapFont() {
        QFETCH(QFont, font);
        QFETCH(int, fontDpi);
        QFETCH(int, printerDpi);
        QFETCH(int, pixels);
        // pixelSize() is -1 for a font sized in points, so this also requires the mapped font to
        // be sized in pixels.
        QCOMPARE(QtPrintDevice::MapFont(font, fontDpi, printerDpi).pixelSize(), pixels);
    }

    void mapFontKeepsFaceAndStyle() {
        QFont font(QStringLiteral("IPAGothic"));
        font.setPixelSize(12);
        font.setItalic(true);
        font.setWeight(QFont::Bold);
        font.setFixedPitch(true);
        font.setUnderline(true);
        const QFont mapped = QtPrintDevice::MapFont(font, 96, 600);
        QCOMPARE(mapped.family(), font.family());
        QVERIFY(mapped.italic());
        QCOMPARE(mapped.weight(), QFont::Bold);
        QVERIFY(mapped.fixedPitch());
        QVERIFY(mapped.underline());
    }

    void metricsComeFromThePrinterFont() {
        QPrinter printer(QPrinter::HighResolution);
        QtPrintDevice device(printer, TestDecode);
        device.SetFont(MemoFont(), 96, Qt::black);
        // Computed from the printer's own resolution, because the value behind HighResolution is
        // not fixed by this test.
        QCOMPARE(device.Font().pixelSize(), qRound(9.0 * printer.logicalDpiY() / 72));
        // Passing the printer makes Qt measure at its resolution instead of the screen's.
        const QFontMetrics metrics(device.Font(), &printer);
        QCOMPARE(device.CharHeight(), metrics.height());
        QCOMPARE(device.AverageCharWidth(), metrics.averageCharWidth());
        const velloran::TextExtent extent = device.MeasureText("abc");
        QCOMPARE(extent.width, metrics.horizontalAdvance(QStringLiteral("abc")));
        QCOMPARE(extent.height, metrics.height());
    }

    void fontFollowsTheResolutionOfTheJob() {
        QTemporaryDir dir;
        QPrinter printer(QPrinter::HighResolution);
        SetUpPdf(printer, dir.filePath(QStringLiteral("res.pdf")));
        printer.setResolution(300);
        QtPrintDevice device(printer, TestDecode);
        device.SetFont(MemoFont(), 96, Qt::black);
        QCOMPARE(device.Font().pixelSize(), 38);
        // The resolution changes after SetFont, so Open has to map the font again, and from the
        // original: 9 * 600 / 72 = 75, whereas doubling the already rounded 38 would give 76.
        printer.setResolution(600);
        PrinterTextChannel channel(device);
        channel.Open();
        QCOMPARE(device.Font().pixelSize(), 75);
        channel.Close();
    }

    void bytesWithoutGlyphPrintAsReplacement() {
        QPrinter printer(QPrinter::HighResolution);
        QtPrintDevice device(printer, TestDecode);
        device.SetFont(MemoFont(), 96, Qt::black);
        const QFontMetrics metrics(device.Font(), &printer);
        // Precondition of the checks below: if the font had this glyph, no replacement would be
        // called for.
        QVERIFY(!metrics.inFont(QChar(0xF7FF)));
        // The literal is split because a hex escape swallows all hex digits after it, and "b" is
        // one.
        QCOMPARE(device.Printable("a\xFF"
                                  "b"),
                 QStringLiteral("a\uFFFD"
                                "b"));
        // Measured as drawn: the byte takes the replacement's room.
        QCOMPARE(device.MeasureText("\xFF").width, metrics.horizontalAdvance(QChar(0xFFFD)));
    }

    void listingToPdf() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pdf = dir.filePath(QStringLiteral("listing.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        SetUpPdf(printer, pdf);
        // The device works on the printer and the channel on the device, so they are declared in
        // this order and destroyed in reverse.
        QtPrintDevice device(printer, TestDecode);
        PrinterTextChannel channel(device);
        int pages_turned = 0;
        channel.SetBetweenPages([&] { ++pages_turned; });

        channel.Open();
        device.SetFont(MemoFont(), 96, Qt::black);
        // A page holds floor(height / (h + 2)) - 1 lines; three more than
        // that spill onto a second page.
        const int per_page = device.PageHeight() / (device.CharHeight() + 2) - 1;
        // More than five lines leave room for row0 and row1 below the four heading lines on page
        // one.
        QVERIFY2(per_page > 5, qPrintable(QString::number(per_page)));
        // The seemingly blank lines hold a space, so they are printed lines of height h + 2; truly
        // empty ones would be lower and upset the line count.
        channel.Write(" \r\n               sample.txt\r\n \r\n \r\n");
        // Four heading lines plus these rows make per_page + 3 lines, so the last three rows land
        // on page two.
        const int body = per_page + 3 - 4;
        for (int i = 0; i < body; ++i) {
            channel.Write(BodyLine(i, "row" + std::to_string(i) + (i == 1 ? " \xFF" : "")));
        }
        QCOMPARE(channel.PageNumber(), 2);
        channel.Close();
        QCOMPARE(pages_turned, 1);

        // Checked before the possible skip, since counting pages needs no poppler.
        QCOMPARE(PageCount(pdf), 2);
        const QString first = PdfText(pdf, 1, {QStringLiteral("-layout")});
        if (first.isNull()) QSKIP("pdftotext is not installed");
        QVERIFY2(first.contains(QStringLiteral("sample.txt")), qPrintable(first));
        QVERIFY2(first.contains(QRegularExpression(QStringLiteral("\\b0\\s+row0\\b"))),
                 qPrintable(first));
        QVERIFY2(first.contains(QStringLiteral("row1 \uFFFD")), qPrintable(first));
        // The highest row number is not the beginning of another one, so a plain search cannot hit
        // the wrong row.
        const QString last = QStringLiteral("row%1").arg(body - 1);
        const QString second = PdfText(pdf, 2, {QStringLiteral("-layout")});
        QVERIFY2(second.contains(last), qPrintable(second));
        QVERIFY2(!first.contains(last), qPrintable(first));
        QVERIFY2(!second.contains(QStringLiteral("row0")), qPrintable(second));
    }

    void textStandsBelowTheTopLeftCorner() {
        // The first line is drawn with its cell's top at the top of the
        // printable area, not with its baseline there.
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("corner.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        SetUpPdf(printer, pdf);
        QtPrintDevice device(printer, TestDecode);
        device.SetFont(MemoFont(), 96, Qt::black);
        PrinterTextChannel channel(device);
        channel.Open();
        channel.Write("Corner\r\n");
        channel.Close();

        const QString boxes = PdfText(pdf, 1, {QStringLiteral("-bbox")});
        if (boxes.isNull()) QSKIP("pdftotext is not installed");
        // Captures the left, top and bottom edges of the word's box, in points measured from the
        // top left of the page.
        static const QRegularExpression word(
            QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" "
                           "yMax=\"([\\d.]+)\">Corner"));
        const QRegularExpressionMatch m = word.match(boxes);
        QVERIFY2(m.hasMatch(), qPrintable(boxes));
        const double margin = 10 * 72 / 25.4;  // 10 mm in points
        const double cell = 9 * 1.6;           // generous height of a 9 pt cell
        // The half point allows for rounding. The margin is about 28.3 pt, so the box must start
        // there and end by about 42.7 pt; a baseline at the top would push its upper edge into the
        // margin.
        QVERIFY2(m.captured(1).toDouble() >= margin - 0.5, qPrintable(boxes));
        QVERIFY2(m.captured(2).toDouble() >= margin - 0.5, qPrintable(boxes));
        QVERIFY2(m.captured(3).toDouble() <= margin + cell, qPrintable(boxes));
    }

    void failedStartLeavesNoJobAndALaterJobPrints() {
        QTemporaryDir dir;
        QPrinter printer(QPrinter::HighResolution);
        SetUpPdf(printer, dir.filePath(QStringLiteral("missing/folder/out.pdf")));
        QtPrintDevice device(printer, TestDecode);
        PrinterTextChannel channel(device);
        // Must be registered before Open, and the test fails if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, "QPainter::begin(): Returned false");
        try {
            channel.Open();
            QFAIL("a job began on an unwritable output");
        } catch (const velloran::Error& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("選択したﾌﾟﾘﾝﾀは有効ではありません"));
        }
        QVERIFY(!channel.IsOpen());

        // A job dropped half-way leaves the device ready for the next one.
        printer.setOutputFileName(dir.filePath(QStringLiteral("dropped.pdf")));
        channel.Open();
        // The form feed makes the channel draw the pending text and turn the page, so the job is
        // dropped with output already under way.
        channel.Write("dropped\f");
        channel.Abort();
        QVERIFY(!channel.IsOpen());

        const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
        printer.setOutputFileName(pdf);
        channel.Open();
        device.SetFont(MemoFont(), 96, Qt::black);
        channel.Write("after\r\n");
        channel.Close();
        QCOMPARE(PageCount(pdf), 1);
        const QString text = PdfText(pdf);
        if (text.isNull()) QSKIP("pdftotext is not installed");
        QVERIFY2(text.contains(QStringLiteral("after")), qPrintable(text));
    }
};

QTEST_MAIN(TestQtPrintDevice)
#include "test_qtprintdevice.moc"
